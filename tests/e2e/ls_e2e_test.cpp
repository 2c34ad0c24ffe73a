// ls in the running shell: redirection, pipes that close early, the host's
// lister for unknown options, LS_COLORS messages.

#include "support/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using trelk::test::RunOptions;
using trelk::test::RunResult;

class LsShell : public trelk::test::ShellSession {
  protected:
    // Runs the input with one more environment variable and, when path is not empty, with that
    // directory ahead of the rest of PATH. The options are copied first and put back afterwards,
    // so a later shell() in the same test does not inherit the change.
    RunResult shellWith(const std::string &input, const std::string &name, const std::string &value,
                        const std::string &path = "") {
        RunOptions saved = options;
        options.env[name] = value;
        if (!path.empty())
            options.env["PATH"] = path + ":" + options.env["PATH"];
        RunResult r = shell(input);
        options = saved;
        return r;
    }
};

TEST_F(LsShell, ListsTheCurrentDirectoryAndReportsMissingNames) {
    dir.write("b.txt", "");
    dir.write("a.txt", "");
    dir.write("sub/inner", "");
    // The first ls runs before the redirection creates listing, so that name is missing from its
    // expected output.
    RunResult r = shell("ls\nls nosuch || ECHO failed\nls sub > listing\nECHO done\n");
    EXPECT_EQ(r.out, "a.txt\nb.txt\nsub\nfailed\ndone\n");
    EXPECT_EQ(r.err, "nosuch: No such file or directory.\n");
    EXPECT_EQ(trelk::test::readFile(dir.file("listing")), "inner\n");

    r = shell("ls --bogus || ECHO failed\n");
    // Empty output means the right side of || did not run: ls refuses the long option with a
    // message but does not count as failed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ls: --bogus: Unknown Option.\n");
}

TEST_F(LsShell, UnknownLetterHandsTheWholeCommandToTheHostLister) {
    // A recording lister first on PATH: one argument a line.
    dir.write("bin/ls", "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done\nexit 4\n", 0755);
    dir.write("one.c", "");
    dir.write("two.c", "");
    // X=1 is only filler for the required variable; the test needs the PATH entry. The lister's
    // exit 4 must come back through ls for || to print status.
    RunResult r = shellWith("ls -lq \"a b\" *.c -- > out.txt || ECHO status\nls -x\n", "X", "1",
                            dir.file("bin"));
    EXPECT_EQ(trelk::test::readFile(dir.file("out.txt")),
              "arg:-lq\narg:a b\narg:one.c\narg:two.c\narg:--\n");
    EXPECT_EQ(r.out, "status\narg:-x\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(LsShell, PipeClosedEarlyEndsARecursiveListingQuietly) {
    // Far more listing than a pipe holds: the reader is gone long before
    // the end.
    const std::string name(100, 'n');
    // 8 * 8 * 40 = 2560 files with names over 100 characters give more than 256000 bytes of
    // listing.
    for (int top = 0; top < 8; ++top)
        for (int below = 0; below < 8; ++below)
            for (int file = 0; file < 40; ++file)
                dir.write("tree/d" + std::to_string(top) + "/e" + std::to_string(below) + "/" +
                              name + std::to_string(file),
                          "");
    auto start = std::chrono::steady_clock::now();
    RunResult r = shell("ls -R tree | head -1\nECHO after\n");
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.out, "d0\nafter\n");
    EXPECT_EQ(r.err, "");
    // A wide limit, meant to catch a listing that carries on or hangs once head has gone.
    EXPECT_LT(seconds, 20.0);
}

TEST_F(LsShell, UnknownColourCodeIsReportedOnStandardOutput) {
    dir.write("file", "");
    RunResult r = shellWith("ls\n", "LS_COLORS", "zz=1");
    // The message comes before the listing, which still appears.
    EXPECT_EQ(r.out, "LS_COLORS: zz: Bad code name\nfile\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
