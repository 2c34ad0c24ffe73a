// A line that is one plain command naming a program is started by the shell
// itself; it must give what the processor gives: the same output, arguments,
// exit code and messages. Every other line still goes to the processor.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using trelk::test::readFile;
using trelk::test::RunResult;

class DirectStart : public trelk::test::ShellSession {
  protected:
    std::string work;

    void SetUp() override {
        ShellSession::SetUp();
        if (IsSkipped())
            return;
        dir.write("bin/rec", "#!/bin/sh\nprintf '[%s]' \"$@\"; echo\nexit ${REC_STATUS:-0}\n",
                  0755);
        // Sends its argument back to the shell through the command link.
        dir.write("bin/back", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$PIPE2TRELK\"\n", 0755);
        dir.write("bin/job.cmd", "@ECHO batch %1\n");
        dir.write("work/here", "#!/bin/sh\necho here \"$@\"\n", 0755);
        dir.write("work/a.txt", "");
        dir.write("work/b.txt", "");
        work = dir.path() + "/work";
        options.cwd = work;
        options.env["REC_STATUS"] = "3";
    }

    std::string processorDir() const {
        std::string processor = trelk::test::trelkCmdPath();
        return processor.substr(0, processor.rfind('/'));
    }
};

struct Case {
    std::string line;
    std::string out, err;
    int status;
    bool direct; // started by the shell, not through the processor
    std::string pathOnly = "";
};

const Case cases[] = {
    {"printf [%s] a \"b c\" d^\"e \"x\"\"y\"", "[a][b c][d\"e][x\"y]", "", 0, true},
    {"printf [%s] a\"\"b \"\" ^\"a b^\"", "[ab][][\"a][b\"]", "", 0, true},
    {"  rec 1   2  ", "[1][2]\n", "", 3, true},
    {"here a", "here a\n", "", 0, true},
    {"/bin/sh -c \"kill -TERM $$\"", "", "", 143, true},
    {"back \"ECHO from the link\"", "from the link\n", "", 0, true},
    // the same bytes quoted or after a caret still go to the processor
    {"printf [%s] \"a&b\" a^|b", "[a&b][a|b]", "", 0, false},
    {"printf [%s] \"(a)\"", "[(a)]", "", 0, false},
    {"printf [%s] *.txt", "[a.txt][b.txt]", "", 0, false},
    {"printf [%s] x 1>&2", "", "[x]", 0, false},
    {"printf x && printf y", "xy", "", 0, false},
    {"job x", "batch x\n", "", 0, false},
    {"Echo. x", " x\n", "", 0, false},
    {"Set REC_STATUS", "REC_STATUS=3\n", "", 0, false},
    {"nothere a", "", "trelk-cmd: nothere: command not found\n", 127, false},
    {"here a", "", "trelk-cmd: here: command not found\n", 127, false, "1"},
};

TEST_F(DirectStart, SameResultAsThroughTheProcessor) {
    // The built shell with its processor; then a copy of the shell beside a
    // processor that notes each start and then runs the real one.
    std::string runs = dir.file("processor-runs");
    std::string copy = dir.write("app/trelk", readFile(trelk::test::trelkPath()), 0755);
    dir.write("app/trelk-cmd",
              "#!/bin/sh\necho run >> '" + runs + "'\nexec '" + trelk::test::trelkCmdPath() +
                  "' \"$@\"\n",
              0755);
    for (const Case &c : cases)
        for (bool noted : {false, true}) {
            std::string shellPath = noted ? copy : trelk::test::trelkPath();
            options.env["PATH"] =
                (noted ? "" : processorDir() + ":") + dir.path() + "/bin:/usr/bin:/bin";
            if (c.pathOnly.empty())
                options.env.erase("TRELKPATHONLY");
            else
                options.env["TRELKPATHONLY"] = c.pathOnly;
            std::remove(runs.c_str());
            RunResult r = launch({shellPath, "-f", "-c", c.line}, "");
            std::string where = c.line + (noted ? " (noted)" : "");
            EXPECT_EQ(r.out, c.out) << where;
            EXPECT_EQ(r.err, c.err) << where;
            EXPECT_EQ(r.status, c.status) << where;
            if (noted) {
                EXPECT_EQ(readFile(runs), c.direct ? "" : "run\n") << where;
            }
        }
}

TEST_F(DirectStart, AnotherProcessorGetsEveryLine) {
    // Found first along PATH, it is not the file beside the shell.
    dir.write("other/trelk-cmd", "#!/bin/sh\nprintf 'other:%s|' \"$@\"; echo\nexit 5\n", 0755);
    options.env["PATH"] = dir.path() + "/other:" + dir.path() + "/bin:/usr/bin:/bin";
    for (const char *line : {"printf [%s] a", "rec 1"}) {
        RunResult r = launch({trelk::test::trelkPath(), "-f", "-c", line}, "");
        EXPECT_EQ(r.out.compare(0, 9, "other:/C|"), 0) << line << ": " << r.out;
        EXPECT_EQ(r.status, 5) << line;
    }
}

TEST_F(DirectStart, PipedLinesOneAfterAnother) {
    // The command link is read back after each program, before the next line.
    std::string script = "back \"ECHO one\"\nprintf [%s] a\nback \"ECHO two\"\nrec b\n";
    options.env["PATH"] = processorDir() + ":" + dir.path() + "/bin:/usr/bin:/bin";
    RunResult r = launch({trelk::test::trelkPath(), "-f", "--prompt_even_piped-"}, script);
    EXPECT_EQ(r.out, "one\n[a]two\n[b]\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
