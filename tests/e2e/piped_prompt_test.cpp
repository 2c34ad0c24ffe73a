// The prompt written for every line of piped input (prompt_even_piped): it
// keeps its place before the line's own output, the output of the programs
// the line starts and the messages of the line, however many lines the
// input holds and however the shell writes them.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using trelk::test::RunOptions;
using trelk::test::RunResult;
using trelk::test::TempDir;

const char *const MISSING = "cd nosuchdir";
const char *const MISSING_MESSAGE = "nosuchdir: No such directory.\n";

struct Script {
    std::string input;
    std::string out;    // standard output alone
    std::string err;    // standard error alone
    std::string merged; // both in one place
};

// Lines of seven kinds in turn: a built-in's output, a program's output, a
// built-in's message, a built-in's output sent to standard error, a
// program's message, a built-in's output with standard error joined to it,
// and a line with no output at all.
Script script(int lines) {
    Script s;
    for (int i = 0; i < lines; ++i) {
        std::string n = std::to_string(i);
        std::string out, err;
        switch (i % 7) {
        case 0:
            s.input += "echo built-in " + n + "\n";
            out = "built-in " + n + "\n";
            break;
        case 1:
            s.input += "/bin/echo program " + n + "\n";
            out = "program " + n + "\n";
            break;
        case 2:
            s.input += std::string(MISSING) + "\n";
            err = MISSING_MESSAGE;
            break;
        case 3:
            s.input += "echo to error " + n + " >&2\n";
            err = "to error " + n + "\n";
            break;
        case 4:
            s.input += "/bin/sh -c \"echo program error " + n + " >&2\"\n";
            err = "program error " + n + "\n";
            break;
        case 5:
            s.input += "echo joined " + n + " 2>&1\n";
            out = "joined " + n + "\n";
            break;
        default:
            s.input += "rem " + n + "\n";
            break;
        }
        s.out += "P>" + out;
        s.err += err;
        s.merged += "P>" + out + err;
    }
    // The prompt for the line that never comes.
    s.out += "P>";
    s.merged += "P>";
    return s;
}

class PipedPrompt : public ::testing::Test {
  protected:
    TempDir tmp;

    void SetUp() override {
        if (trelk::test::trelkPath().empty() || trelk::test::trelkCmdPath().empty())
            GTEST_SKIP() << "the shell is not built";
    }

    RunResult run(const std::vector<std::string> &argv, const std::string &input) {
        RunOptions options = trelk::test::shellOptions(tmp);
        options.input = input;
        options.env["TRELKPROMPT"] = "P$g";
        RunResult r = trelk::test::run(argv, options);
        EXPECT_FALSE(r.timedOut);
        return r;
    }
};

TEST_F(PipedPrompt, EveryPromptComesBeforeItsLinesOutput) {
    // A few lines, and more than one read of the input buffer holds.
    for (int lines : {1, 5, 3000}) {
        Script s = script(lines);
        RunResult r = run({trelk::test::trelkPath(), "-f"}, s.input);
        EXPECT_EQ(r.out, s.out) << lines;
        EXPECT_EQ(r.err, s.err) << lines;
        EXPECT_EQ(r.status, 0) << lines;
    }
}

TEST_F(PipedPrompt, MessagesInTheSamePlaceComeAfterThePromptOfTheirLine) {
    for (int lines : {5, 3000}) {
        Script s = script(lines);
        tmp.write("input", s.input);
        // Standard error joined to standard output, as with 2>&1.
        RunResult r = run({"/bin/sh", "-c", "exec \"$0\" -f < \"$1\" 2>&1",
                           trelk::test::trelkPath(), tmp.file("input")},
                          "");
        EXPECT_EQ(r.out, s.merged) << lines;
        EXPECT_EQ(r.status, 0) << lines;
    }
}

TEST_F(PipedPrompt, DirectoryShownFollowsARenameByAProgram) {
    RunOptions options = trelk::test::shellOptions(tmp);
    options.input = "mkdir a\ncd a\nrem\nrem\n/bin/mv ../a ../b\nrem\n/bin/rmdir ../b\nrem\n";
    options.env["TRELKPROMPT"] = "[$p]";
    RunResult r = trelk::test::run({trelk::test::trelkPath(), "-f"}, options);
    char *real = realpath(tmp.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string top = real;
    std::free(real);
    std::string a = "[" + top + "/a]", b = "[" + top + "/b]";
    EXPECT_EQ(r.out, "[" + top + "][" + top + "]" + a + a + a + b + b + "[][]");
    EXPECT_EQ(r.err, "");
}

TEST_F(PipedPrompt, AFailedWriteIsReportedForTheCommandThatWroteOnly) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    tmp.write("input", "rem x\nhistory\nrem y\nlet a=1\n");
    RunResult r = run({"/bin/sh", "-c", "exec \"$0\" -f < \"$1\" >/dev/full",
                       trelk::test::trelkPath(), tmp.file("input")},
                      "");
    EXPECT_EQ(r.err, "history: No space left on device\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PipedPrompt, PromptIsOutBeforeTheShellWaitsForTheNextLine) {
    // The line arrives only once the prompt has been seen, as a program
    // that drives the shell sends it: a prompt kept back while the shell
    // waits for input would never be seen.
    tmp.write("drive",
              "#!/bin/sh\n"
              "fifo=\"$1\"\n"
              "mkfifo \"$fifo\" || exit 9\n"
              "\"$2\" -f < \"$fifo\" > \"$fifo.out\" &\n"
              "exec 3> \"$fifo\"\n"
              "i=0\n"
              "until [ -s \"$fifo.out\" ] || [ $i -ge 1000 ]; do\n"
              "    sleep 0.01; i=$((i+1))\n"
              "done\n"
              "[ -s \"$fifo.out\" ] || echo 'no prompt while the shell waits'\n"
              "echo 'echo second' >&3\n"
              "exec 3>&-\n"
              "wait\n"
              "cat \"$fifo.out\"\n",
              0755);
    RunResult r = run({tmp.file("drive"), tmp.file("lines"), trelk::test::trelkPath()}, "");
    EXPECT_EQ(r.out, "P>second\nP>");
    EXPECT_EQ(r.status, 0);
}

} // namespace
