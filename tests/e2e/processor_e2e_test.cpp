// External command lines as the shell hands them to the real trelk-cmd:
// pipelines, redirections, wildcards, batch files and background starts.

#include "support/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelk {
namespace {

// Puts two small scripts in front of PATH: args shows where one argument ends and the next begins,
// and tostderr writes a line to each stream, so a test can see where each one went.
class ThroughTheShell : public test::ShellSession {
  protected:
    void SetUp() override {
        ShellSession::SetUp();
        dir.write("bin/args", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n", 0755);
        dir.write("bin/tostderr", "#!/bin/sh\necho \"out:$1\"; echo \"err:$1\" >&2\n", 0755);
        options.env["PATH"] = dir.file("bin") + ":" + options.env["PATH"];
    }

    // Unless a test passes its own list, the shell runs with --amp_start-; the test of background
    // starts passes an empty one.
    test::RunResult shell(const std::string &input,
                          const std::vector<std::string> &extra = {"--amp_start-"}) {
        return ShellSession::shell(input, extra);
    }

    // Waits (bounded) for a file that a background command writes.
    bool appears(const std::string &name) {
        return test::waitFor([&] {
            struct stat st;
            // A redirection creates its file before the program writes to it, so the file must
            // also have some content.
            return stat(dir.file(name).c_str(), &st) == 0 && st.st_size > 0;
        });
    }
};

TEST_F(ThroughTheShell, PipelinesAndConditionalCommands) {
    struct Case {
        std::string line, out;
    } cases[] = {
        {"ECHO b a c | tr \" \" \"\\n\" | sort", "a\nb\nc\n"},
        {"tostderr x |& sort", "err:x\nout:x\n"},
        {"false && ECHO no", ""},
        {"false || ECHO yes", "yes\n"},
        {"true && ECHO one & ECHO two", "one\ntwo\n"},
    };
    for (const Case &c : cases) {
        test::RunResult r = shell(c.line + "\n");
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

// tar, cp -a and rsync -t put a directory's modification time back after
// filling it: a command file that came in so is found all the same, where
// the directory was known to hold no program names before.
TEST_F(ThroughTheShell, AProgramBehindAModificationTimePutBackIsFound) {
    dir.write("tools/readme.txt", "");
    const std::string tools = dir.file("tools");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tools.c_str(), old, 0), 0);
    options.env["PATH"] = tools + ":" + options.env["PATH"];
    options.env["XDG_RUNTIME_DIR"] = runtimeDir.path();
    test::RunResult before = test::run({test::trelkCmdPath(), "/C", "hello"}, options);
    EXPECT_NE(before.err.find("hello"), std::string::npos);
    dir.write("tools/hello.cmd", "@echo hello ran\n");
    ASSERT_EQ(utimensat(AT_FDCWD, tools.c_str(), old, 0), 0);
    for (const std::string how : {"by the processor", "through the shell"}) {
        test::RunResult after = how == "by the processor"
                                    ? test::run({test::trelkCmdPath(), "/C", "hello"}, options)
                                    : shell("hello\n");
        EXPECT_EQ(after.out, "hello ran\n") << how << ": " << after.err;
    }
}

TEST_F(ThroughTheShell, EveryRedirectionForm) {
    dir.write("in.txt", "from a file\n");
    test::RunResult r = shell("tostderr 1 >o1\ntostderr 2 2>e2\ntostderr 3 >&b3\n"
                              "tostderr 4 >a4\ntostderr 5 >>a4\ncat <in.txt\n"
                              "tostderr 6 2>&1 | sort >s6\n");
    // Only the second tostderr leaves its standard output alone, and cat adds the file's line. The
    // error lines of 1, 4 and 5 stay on standard error; those of 2, 3 and 6 are redirected.
    EXPECT_EQ(r.out, "out:2\nfrom a file\n");
    EXPECT_EQ(r.err, "err:1\nerr:4\nerr:5\n");
    EXPECT_EQ(test::readFile(dir.file("o1")), "out:1\n");
    EXPECT_EQ(test::readFile(dir.file("e2")), "err:2\n");
    EXPECT_EQ(test::readFile(dir.file("b3")), "out:3\nerr:3\n");
    EXPECT_EQ(test::readFile(dir.file("a4")), "out:4\nout:5\n");
    EXPECT_EQ(test::readFile(dir.file("s6")), "err:6\nout:6\n");
}

TEST_F(ThroughTheShell, WildcardsAreSortedKeptWithoutMatchAndNotExpandedInQuotes) {
    dir.write("w/b.c", "");
    dir.write("w/a.c", "");
    dir.write("w/.h.c", "");
    options.cwd = dir.file("w");
    test::RunResult r = shell("args *.c\nargs *.none\nargs \"*.c\"\n");
    // b.c was created first but comes second, the hidden .h.c isn't matched, and a pattern without
    // a match is passed on as typed.
    EXPECT_EQ(r.out, "[a.c]\n[b.c]\n[*.none]\n[*.c]\n");
}

TEST_F(ThroughTheShell, BatchFilesTakeArgumentsGotoAndIf) {
    dir.write("job.cmd", "@ECHO OFF\r\n"
                         "ECHO first %1 all %*\r\n"
                         "IF EXIST job.cmd ECHO found\r\n"
                         "IF NOT \"%2\"==\"\" GOTO two\r\n"
                         "ECHO one argument\r\n"
                         "GOTO end\r\n"
                         ":two\r\n"
                         "SHIFT\r\n"
                         "ECHO shifted %1\r\n"
                         ":end\r\n"
                         "EXIT 3\r\n");
    test::RunResult r = shell("job.cmd a\njob.cmd a b\n");
    // With one argument %2 is empty, so the GOTO is not taken. With "a b" the jump goes to :two,
    // where SHIFT makes b the new %1. The second job runs at all because EXIT 3 ends the batch
    // file, not the shell.
    EXPECT_EQ(r.out, "first a all a\nfound\none argument\n"
                     "first a all a b\nfound\nshifted b\n");
    EXPECT_EQ(shell("", {"-c", "job", "x"}).status, 3);
}

TEST_F(ThroughTheShell, DriveLettersNameTheSameFilesAsInTheShell) {
    dir.write("d/tools/args", "#!/bin/sh\necho \"[$1]\"\n", 0755);
    dir.write("d/job.cmd", "@ECHO job %1\r\n");
    dir.write("d/in.txt", "typed\n");
    // With C as the root directory, "c:" in front of an absolute path names the same file as the
    // path alone.
    options.env["TRELKDRIVES"] = "C=/:D=" + dir.file("d");
    struct Case {
        std::string line, out;
    } cases[] = {
        {"d:/tools/args x", "[x]\n"},
        {"d:\\tools\\args y", "[y]\n"},
        {"d:\\job a", "job a\n"},
        {"TYPE d:/in.txt", "typed\n"},
        {"d:\nargs z >c:" + dir.file("out.txt") + "\nTYPE c:" + dir.file("out.txt"), "[z]\n"},
        {"ECHO to-d >d:/o.txt\nTYPE d:\\o.txt", "to-d\n"},
    };
    for (const Case &c : cases) {
        test::RunResult r = shell(c.line + "\n");
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
    }
}

TEST_F(ThroughTheShell, StartReturnsAtOnceAndDetachNamesItsProcess) {
    // Writes its first argument only once the file named by the second
    // exists: the shell can only have returned without waiting for it.
    dir.write("bin/slow",
              "#!/bin/sh\nn=0\nwhile [ ! -e \"$2\" ] && [ $n -lt 600 ]; do sleep 0.05; "
              "n=$((n+1)); done\necho done >\"$1\"\n",
              0755);
    options.keepBackground = true;
    // slow gives up only after 600 rounds of 0.05 seconds, about 30 in all, so a shell that waited
    // for it would run into this limit of 20.
    options.timeoutSeconds = 20;
    test::RunResult r = shell("slow started.txt go &\nECHO back\n", {});
    EXPECT_EQ(r.out, "back\n");
    EXPECT_FALSE(r.timedOut) << "the shell waited for the started program";
    struct stat st;
    // The file go doesn't exist yet, so the program must still be waiting here; creating go then
    // releases it.
    EXPECT_NE(stat(dir.file("started.txt").c_str(), &st), 0) << "the program did not wait";
    dir.write("go", "");
    EXPECT_TRUE(appears("started.txt")) << "the started program goes on";

    // go exists by now, so this program writes its file without waiting.
    r = shell("detach slow detached.txt go\n");
    // The process number differs from run to run, so only the start of the line is compared.
    EXPECT_EQ(r.out.rfind("The Process Identification Number is ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(appears("detached.txt"));
}

TEST_F(ThroughTheShell, ProgramKilledByInterruptGives130) {
    dir.write("bin/selfint", "#!/bin/sh\nkill -INT $$\nsleep 5\n", 0755);
    // 130 is 128 plus 2, the number of SIGINT. The script interrupts itself, so its sleep is not
    // reached.
    EXPECT_EQ(shell("", {"-c", "selfint"}).status, 130);
}

} // namespace
} // namespace trelk
