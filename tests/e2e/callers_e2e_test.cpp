// Programs that run commands through the user's shell with `$SHELL -c`:
// vim's :r !cmd and filters, script -c, and callers that append file names
// as words of their own (xargs, find -exec). Each is skipped where the
// program is not installed.

#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelk::test {
namespace {

std::string installed(const char *name) {
    for (const char *dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

class Callers : public ShellSession {
  protected:
    void SetUp() override {
        ShellSession::SetUp();
        options.env["SHELL"] = trelkPath();
    }
};

TEST_F(Callers, VimReadsCommandOutputAndFiltersLinesThroughTheShell) {
    std::string vim = installed("vim");
    if (vim.empty())
        GTEST_SKIP() << "vim is not installed";
    // In Ex mode the cursor starts on the last line, and :r puts the lines
    // it reads after it. shellredir is what vim sets for a POSIX shell, and
    // with shelltemp vim writes `(cmd)>tmp 2>&1` and `(cmd) < in>out 2>&1`.
    struct Case {
        const char *command;
        const char *content;
    } cases[] = {
        {"r !echo x", "b\na\nc\nx\n"},
        {"r !echo a b & echo (c)", "b\na\nc\na b\n(c)\n"},
        {"r !nosuch", "b\na\nc\ntrelk-cmd: nosuch: command not found\n"},
        {"%!sort", "a\nb\nc\n"},
        {"%!sort -r | tr a-z A-Z", "C\nB\nA\n"},
        {"2,3!sort", "b\na\nc\n"},
    };
    for (const Case &c : cases) {
        dir.write("in.txt", "b\na\nc\n");
        std::string script = "set shell=" + trelkPath() +
                             "\nset shelltemp shellredir=>%s\\ 2>&1\n" + c.command +
                             "\nw! out.txt\nq!\n";
        RunResult r = launch({vim, "-u", "NONE", "-i", "NONE", "-es", "in.txt"}, script);
        EXPECT_EQ(r.status, 0) << c.command << "\n" << r.out << r.err;
        EXPECT_EQ(readFile(dir.file("out.txt")), c.content) << c.command;
    }
}

TEST_F(Callers, ScriptRunsItsCommandThroughTheShell) {
    std::string script = installed("script");
    if (script.empty())
        GTEST_SKIP() << "script is not installed";
    struct Case {
        const char *command;
        const char *out;
        int status;
    } cases[] = {
        {"echo hi there | sort", "hi there\r\n", 0},
        {"exit 3", "", 3},
        {"(echo a & echo b) | sort -r", "b\r\na\r\n", 0},
    };
    for (const Case &c : cases) {
        RunResult r = launch({script, "-q", "-e", "-c", c.command, "/dev/null"}, "");
        EXPECT_EQ(r.out, c.out) << c.command << "\n" << r.err;
        EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    }
}

// Words that a caller appends after -c NAME are data, whatever they hold:
// the program gets each as it was given, and none of them runs a command,
// redirects, pipes or reads a variable.
TEST_F(Callers, AppendedWordsReachTheProgramAsGiven) {
    dir.write("show", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho\n", 0755);
    const std::vector<std::string> words = {
        "a&touch P1", "x|touch P2", "c>P3", "q\"q",    "%HOME%",        "b`touch P4`b", ";touch P5",
        "(x)",        "y^z",        "100%", "semi;co", "two\ntouch P6", "w!x",          "\"",
    };
    std::string expected;
    for (const std::string &w : words)
        expected += "[" + w + "]";
    expected += "\n";

    std::vector<std::string> argv = {trelkPath(), "-f", "-c", "show"};
    argv.insert(argv.end(), words.begin(), words.end());
    RunResult r = launch(argv, "");
    EXPECT_EQ(r.out, expected) << r.err;
    EXPECT_EQ(r.status, 0);

    std::string find = installed("find");
    if (!find.empty()) {
        dir.write("names/x|touch P7", "");
        dir.write("names/q\"q", "");
        RunResult f = launch({find, "names", "-type", "f", "-name", "*q*", "-exec", trelkPath(),
                              "-f", "-c", "show", "{}", ";"},
                             "");
        EXPECT_EQ(f.out, "[names/q\"q]\n") << f.err;
        RunResult g = launch({find, "names", "-type", "f", "-name", "x*", "-exec", trelkPath(),
                              "-f", "-c", "show", "{}", "+"},
                             "");
        EXPECT_EQ(g.out, "[names/x|touch P7]\n") << g.err;
    }
    for (const char *made : {"P1", "P2", "P3", "P4", "P5", "P6", "P7"}) {
        struct stat st;
        EXPECT_NE(stat(dir.file(made).c_str(), &st), 0) << made;
    }
}

// A word that is an operator alone, as the caller wrote it, stays one.
TEST_F(Callers, OperatorWordsAfterDashCJoinTheLine) {
    RunResult r = launch({trelkPath(), "-f", "-c", "echo", "b", "&", "echo", "a", "|", "sort"}, "");
    EXPECT_EQ(r.out, "b\na\n") << r.err;
    RunResult s = launch({trelkPath(), "-f", "-c", "echo", "x", ">", "out.txt"}, "");
    EXPECT_EQ(readFile(dir.file("out.txt")), "x\n") << s.err;
}

} // namespace
} // namespace trelk::test
