// which, open and chcp as a user sees them: lines piped into the shell.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "support/support.h"

namespace trelk {
namespace {

// Common ground for the which and open tests. The test's own bin directory comes before the rest
// of PATH, so a program written there wins over one of the same name on the machine.
class Session : public test::ShellSession {
  protected:
    // The shell with a directory of its own programs first on PATH.
    test::RunResult shellWithBin(const std::string &input,
                                 std::map<std::string, std::string> extra = {}) {
        // The options belong to the fixture and outlive this call. Restoring them keeps a second
        // call in the same test from adding bin to PATH twice or inheriting the extra variables.
        test::RunOptions saved = options;
        options.env["PATH"] = dir.file("bin") + ":" + options.env["PATH"];
        for (auto &entry : extra)
            options.env[entry.first] = entry.second;
        test::RunResult r = shell(input);
        options = saved;
        return r;
    }
};

using Which = Session;

TEST_F(Which, WithoutANameShowsTheUsage) {
    test::RunResult r = shell("which\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "trelk: which: usage ...which command-name\n\n");
    EXPECT_EQ(r.status, 0);
}

// The names cover an alias, a built-in, a program on PATH and a script on SCRIPTPATH. CD is not
// found although cd is, so built-in names are matched with their case. data fails for lack of an
// execute bit, while hello needs none, because it is run through the interpreter and option on its
// #! line.
TEST_F(Which, TellsWhatTheShellDoesWithEachName) {
    dir.write("bin/prog", "#!/bin/sh\n", 0755);
    dir.write("bin/data", "not a program\n", 0644);
    dir.write("scripts/hello", "#!/bin/sh -e\necho hello\n", 0644);
    test::RunResult r = shellWithBin("alias ll=ls -l\n"
                                     "which ll cd CD prog data hello nosuch\n"
                                     "option -script\n"
                                     "which nosuch hello\n",
                                     {{"SCRIPTPATH", dir.file("scripts")}});
    // What it cannot run is reported on standard error, as programs do.
    EXPECT_EQ(r.err, "CD : not found in PATH and SCRIPTPATH.\n"
                     "data : not found in PATH and SCRIPTPATH.\n"
                     "nosuch : not found in PATH and SCRIPTPATH.\n"
                     "nosuch : not found in PATH.\n"
                     "hello : not found in PATH.\n");
    // Only names that resolved appear here. The second which adds nothing, since turning the
    // script option off also removes SCRIPTPATH from the search and from the message.
    EXPECT_EQ(r.out, "replaced to `ls -l'\n"
                     "cd: trelk built-in command\n" +
                         dir.file("bin/prog") +
                         "\n"
                         "replaced to `/bin/sh -e " +
                         dir.file("scripts/hello") + "'\n");
}

// One missing name is enough to make which fail, even though prog was found and its line written.
// The third command sends its message into the pipe, where wc counts it, so standard error holds
// only the message from the second.
TEST_F(Which, FailsForANameItCannotRunAndEveryLineFollowsTheRedirection) {
    dir.write("bin/prog", "#!/bin/sh\n", 0755);
    test::RunResult r = shellWithBin("alias ll=ls -l\n"
                                     "which prog cd ll >out && echo all found\n"
                                     "which prog nosuch >>out || echo failed\n"
                                     "which nosuch 2>&1 | wc -l\n");
    // The first command creates the file with three lines and the second appends one, while its
    // complaint about nosuch stays out of the file.
    EXPECT_EQ(test::readFile(dir.file("out")), dir.file("bin/prog") +
                                                   "\ncd: trelk built-in command\n"
                                                   "replaced to `ls -l'\n" +
                                                   dir.file("bin/prog") + "\n");
    EXPECT_EQ(r.out, "all found\nfailed\n1\n");
    EXPECT_EQ(r.err, "nosuch : not found in PATH and SCRIPTPATH.\n");
}

TEST_F(Which, ProgramLineFollowsTheRedirection) {
    dir.write("bin/prog", "#!/bin/sh\n", 0755);
    test::RunResult r = shellWithBin("which prog > found\nwhich prog | tr a-z A-Z\n");
    EXPECT_EQ(test::readFile(dir.file("found")), dir.file("bin/prog") + "\n");
    // The expected text is built from the real path because the temporary directory's name is not
    // known in advance. The cast to unsigned char matters: toupper is undefined for negative
    // values other than EOF.
    std::string upper = dir.file("bin/prog");
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(r.out, upper + "\n");
}

// A stand-in for the desktop's opener: each call writes its arguments,
// one a line, into a file of its own in $OPENED.
const char *const opener = "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > \"$OPENED/.$$\"\n"
                           "mv \"$OPENED/.$$\" \"$OPENED/$$\"\n";

// Replaces the desktop's opener with a recording script, so the tests can compare the exact
// arguments without starting a real program.
class Open : public Session {
  protected:
    // The base fixture has to be set up first because the files go into its directory. The opener
    // is installed under both names, xdg-open and open, so either one is recorded. The directory
    // with a space and the file called -x are awkward targets for the path test.
    void SetUp() override {
        Session::SetUp();
        dir.write("bin/xdg-open", opener, 0755);
        dir.write("bin/open", opener, 0755);
        dir.write("opened/.keep", "");
        dir.write("work/my dir/.keep", "");
        dir.write("-x", "");
    }
    test::RunResult run(const std::string &input) {
        return shellWithBin(
            input, {{"OPENED", dir.file("opened")}, {"XDG_DESKTOP_DIR", dir.file("Desktop")}});
    }
    // What the opener was given, one entry per call, sorted; waits at most
    // ten seconds for `count` calls.
    std::vector<std::string> opened(size_t count) {
        std::vector<std::string> calls;
        // The openers may still be running when the shell has ended, hence the polling: 1000
        // rounds of 10 ms make the ten seconds. After a timeout the calls seen so far are
        // returned, and the caller's comparison fails.
        for (int i = 0; i < 1000; ++i) {
            calls.clear();
            if (DIR *d = opendir(dir.file("opened").c_str())) {
                // Skipping names that begin with a dot leaves out the directory entries, .keep and
                // the opener's unfinished files. The opener renames its file only once it is
                // written, so a visible file is complete.
                while (struct dirent *e = readdir(d))
                    if (e->d_name[0] != '.')
                        calls.push_back(test::readFile(dir.file("opened/") + e->d_name));
                closedir(d);
            }
            if (calls.size() >= count)
                break;
            usleep(10000);
        }
        // Neither the directory order nor the order in which the openers finish is fixed, so
        // callers must compare with a sorted list.
        std::sort(calls.begin(), calls.end());
        return calls;
    }
};

// A bad option is reported and skipped, and the names after it are still opened. ./-x reaches the
// file that plain -x cannot, the quoted path stays one argument despite its space, and tree is
// taken as the value of -o and is not opened.
TEST_F(Open, PathsAndIdentifiersReachTheOpenerWhole) {
    std::string here = dir.path();
    test::RunResult r =
        run("open\n"
            "open -d \"work/my dir\" -x ./-x [wp_desktop] \"<wp_drives>\" -- -o tree .\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "open " + here + "\n" + "open " + here + "/work/my dir\n" +
                         "open: bad option `-x'\n" + "open " + here + "/-x\n" +
                         "open <WP_DESKTOP>\n" + "open <WP_DRIVES>\n" + "open: bad option `--'\n" +
                         "open " + here + "\n");
    // Six openings are expected from the two lines. The current directory occurs twice, once for
    // open without arguments and once for the dot, and the drives identifier opens the root
    // directory.
    std::vector<std::string> expected = {"/\n",          dir.file("Desktop") + "\n",
                                         here + "\n",    here + "\n",
                                         here + "/-x\n", here + "/work/my dir\n"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened(expected.size()), expected);
}

// The identifier is still echoed in capitals and the command counts as a success, so only the
// opener's records can show that nothing was started.
TEST_F(Open, UnknownIdentifiersOpenNothing) {
    test::RunResult r = run("open [wp_nosuch] && echo done\n");
    EXPECT_EQ(test::trimLines(r.out), "open <WP_NOSUCH>\ndone\n");
    EXPECT_EQ(r.err, "");
    // An opener started for it would have been started before this one.
    run("open /\n");
    EXPECT_EQ(opened(1), std::vector<std::string>{"/\n"});
}

using Chcp = test::ShellSession;

// Under page 850 the caret escapes the x and disappears; under 932 it belongs to the character
// before it and stays. A word that is not a number is accepted without effect, whereas an unknown
// or oversized number fails. The last chcp shows that none of the three changed the page.
TEST_F(Chcp, SwitchesTheShellAndWhatItStartsToTheNewPage) {
    // In code page 932, 0x83 0x5E is one character: the 0x5E (a caret) is
    // no escape then.
    test::RunResult r = shell("chcp\n"
                              "echo \x83^x\n"
                              "chcp 932\n"
                              "chcp\n"
                              "echo \x83^x\n"
                              "chcp abc && echo nothing\n"
                              "chcp 99999999999 || echo refused\n"
                              "chcp 12345 || echo refused\n"
                              "chcp\n");
    EXPECT_EQ(test::trimLines(r.out), "Active code page: 850\n"
                                      "\x83x\n"
                                      "Active code page: 932\n"
                                      "\x83^x\n"
                                      "nothing\n"
                                      "refused\n"
                                      "refused\n"
                                      "Active code page: 932\n");
    EXPECT_EQ(r.err, "trelk-cmd: CHCP: 99999999999: code page not known\n"
                     "trelk-cmd: CHCP: 12345: code page not known\n");
}

// The ampersand inside the quotes must not separate commands when chcp handles its argument. The
// leading number still takes effect, so the page becomes 932, and the exact output leaves no room
// for the echoed word.
TEST_F(Chcp, QuotedTextIsNeverRunAsACommand) {
    test::RunResult r = shell("chcp \"932 & echo injected\"\nchcp\n");
    EXPECT_EQ(r.out, "Active code page: 932\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
} // namespace trelk
