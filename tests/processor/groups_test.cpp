// Groups on trelk-cmd's command lines: `( ... )` as one command for the
// terminator and the redirections after it, nested, piped, and refused
// whole when it does not close.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using trelk::test::readFile;
using trelk::test::RunOptions;
using trelk::test::RunResult;
using trelk::test::TempDir;

// Each case is one command line given to a new trelk-cmd process with /C, and is judged by its
// output, its error text and its exit status. Variables and the working directory do not carry
// over between runs, but files do within one test.
class Groups : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test's body from running, so cmd is never called with
        // an empty program path.
        if (trelk::test::trelkCmdPath().empty())
            GTEST_SKIP() << "trelk-cmd is not part of this build";
        // Out of order on purpose, so that sorted output proves that the sort ran on this input.
        dir.write("in", "b\na\n");
        dir.write("sub/keep", "");
    }

    RunResult cmd(const std::string &text) const {
        RunOptions o;
        o.cwd = dir.path();
        // LC_ALL=C fixes the sorting order and the language of messages, which are compared word
        // for word.
        o.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path()}, {"LC_ALL", "C"}};
        o.timeoutSeconds = 30;
        return trelk::test::run({trelk::test::trelkCmdPath(), "/C", text}, o);
    }

    TempDir dir;
};

// The cases share one directory, so each output file has its own name. In "echo ^(x & echo y)" the
// caret makes the parenthesis ordinary: no group opens, the & splits the line, and the two
// commands print "(x" and "y)". In "rem ( & echo no" the remark takes the rest of the line, &
// included, while in "(rem x) & echo after" it ends with its group.
TEST_F(Groups, GroupIsOneCommandForItsTerminatorRedirectionsAndPipe) {
    struct Case {
        const char *text;
        const char *out;
        int status;
    } cases[] = {
        {"(echo a & echo b) >f1 & type f1", "a\nb\n", 0},
        {"(/bin/echo a & /bin/echo b) >f2 & type f2", "a\nb\n", 0},
        {"(echo a) >f3 & (echo b) >>f3 & type f3", "a\nb\n", 0},
        {"(sort) < in > f4 2>&1 & type f4", "a\nb\n", 0},
        {"(sort) < in>f10 2>&1 & type f10", "a\nb\n", 0},
        {"(sort)<in>f11 &type f11", "a\nb\n", 0},
        {"(echo a)>f12&x & type \"f12&x\"", "a\n", 0}, // the name runs to a blank
        {"(nosuch) > f5 2>&1 & type f5", "trelk-cmd: nosuch: command not found\n", 0},
        {"(echo o & nosuch) 2>f6 & type f6", "o\ntrelk-cmd: nosuch: command not found\n", 0},
        {"(echo a & echo b) | sort -r", "b\na\n", 0},
        {"(echo a & echo b) |& sort -r", "b\na\n", 0},
        {"echo x | (sort) | (tr x y)", "y\n", 0},
        {"(/bin/false || echo b) && echo c", "b\nc\n", 0},
        {"(/bin/false && echo b) || echo c", "c\n", 0},
        {"(/bin/true) && echo yes", "yes\n", 0},
        {"(/bin/false)", "", 1},
        {"(echo a & /bin/false)", "a\n", 1},
        {"((echo a) & (echo b)) > f7 & type f7", "a\nb\n", 0},
        {"(((echo deep)))", "deep\n", 0},
        {"( echo spaced )", "spaced\n", 0},
        {"(echo x>f8) & type f8", "x\n", 0},
        {"(echo read by vim)>f9 2>&1 & type f9", "read by vim\n", 0},
        {"()", "", 0},
        {"(rem x) & echo after", "after\n", 0},
        // Parentheses anywhere else are ordinary.
        {"echo (x)", "(x)\n", 0},
        {"(echo (x))", "(x)\n", 0},
        {"echo a)", "a)\n", 0},
        {"echo \"a (b)\"", "\"a (b)\"\n", 0},
        {"echo ^(x & echo y)", "(x\ny)\n", 0},
        {"/bin/echo ( \")\" ^)", "( ) )\n", 0},
        {"rem ( & echo no", "", 0},
        {"\"(echo\" x", "", 127},
        {"^(echo x", "", 127},
    };
    for (const Case &c : cases) {
        RunResult r = cmd(c.text);
        EXPECT_EQ(r.out, c.out) << c.text << "\nstderr: " << r.err;
        // A group's status is that of the last command run in it: "(echo a & /bin/false)" gives 1.
        // The two lines with 127 have a quoted or escaped parenthesis, which becomes part of a
        // command name that is not found.
        EXPECT_EQ(r.status, c.status) << c.text << "\nstderr: " << r.err;
    }
}

TEST_F(Groups, InternalCommandsInAGroupActAsOutside) {
    // The redirection opens f in the starting directory, before the group changes to sub. The
    // change outlasts the group, so the last cd prints the same path that the group wrote into f.
    RunResult r = cmd("(cd sub & cd) > f & cd");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("f")), r.out);
    // Only the last five characters, "/sub\n", are compared, since what comes before them depends
    // on the temporary directory.
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "/sub\n") << r.out;
    r = cmd("(set GROUPED=1) & set GROUPED");
    EXPECT_EQ(r.out, "GROUPED=1\n");
    // exit inside a group ends the whole shell, not just the group: nothing after it runs, and 4
    // becomes the status of the process.
    r = cmd("(exit 4) & echo not here");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 4);
}

TEST_F(Groups, BadGroupsAreSyntaxErrorsAndNothingRuns) {
    // 300 levels are refused and the 50 at the end of this test are accepted, so the limit lies
    // somewhere between.
    std::string deep = std::string(300, '(') + "echo x" + std::string(300, ')');
    struct Case {
        std::string text;
        const char *err;
    } cases[] = {
        {"(echo a", "trelk-cmd: ( without ): syntax error\n"},
        {"echo ran & (echo a & (echo b)", "trelk-cmd: ( without ): syntax error\n"},
        {"echo ran & (echo \")\"", "trelk-cmd: ( without ): syntax error\n"},
        {"echo ran & (echo ^)", "trelk-cmd: ( without ): syntax error\n"},
        {")", "trelk-cmd: ) without (: syntax error\n"},
        {"echo ran & )", "trelk-cmd: ) without (: syntax error\n"},
        {"echo ran && ) echo", "trelk-cmd: ) without (: syntax error\n"},
        {"echo ran & (echo a))", "trelk-cmd: text after the ) of a group: syntax error\n"},
        {"echo ran & (echo a) b", "trelk-cmd: text after the ) of a group: syntax error\n"},
        {"(echo a) >", "trelk-cmd: syntax error: redirection without a file name\n"},
        {deep, "trelk-cmd: groups nested too deeply: syntax error\n"},
    };
    for (const Case &c : cases) {
        RunResult r = cmd(c.text);
        EXPECT_EQ(r.err, c.err) << c.text;
        // Many lines begin with a sound "echo ran". Empty output shows that the whole line is
        // checked before its first command starts. A quoted or escaped ")" closes nothing, so
        // those groups count as open.
        EXPECT_EQ(r.out, "") << c.text;
        EXPECT_EQ(r.status, 1) << c.text;
    }
    std::string fifty = std::string(50, '(') + "echo x" + std::string(50, ')');
    EXPECT_EQ(cmd(fifty).out, "x\n");
}

} // namespace
