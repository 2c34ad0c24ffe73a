// A line that is one plain command naming a program, or plain programs
// joined by pipes, is started by the shell itself; it must give what the
// processor gives: the same output, arguments, exit code and messages.
// Every other line still goes to the processor.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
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
        dir.write("bin/err", "#!/bin/sh\necho oops >&2\n", 0755);
        dir.write("work/plain", "not a program\n");
        // Found first along SCRIPTPATH, though the processor looks along PATH.
        dir.write("scripts/rec", "echo not this one\n", 0755);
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
    bool scriptPath = false; // SCRIPTPATH names a directory that PATH does not
};

const Case cases[] = {
    {"printf [%s] a \"b c\" d^\"e \"x\"\"y\"", "[a][b c][d\"e][x\"y]", "", 0, true},
    {"printf [%s] a\"\"b \"\" ^\"a b^\"", "[ab][][\"a][b\"]", "", 0, true},
    {"  rec 1   2  ", "[1][2]\n", "", 3, true},
    {"here a", "here a\n", "", 0, true},
    {"/bin/sh -c \"kill -TERM $$\"", "", "", 143, true},
    // terminators and redirections quoted or after a caret are data
    {"printf [%s] \"a&b\" a^|b", "[a&b][a|b]", "", 0, true},
    {"printf [%s] \"<a>\" a^>b a^<b a^&b \"|\"", "[<a>][a>b][a<b][a&b][|]", "", 0, true},
    // groups and wildcards still go to the processor, even quoted
    {"printf [%s] \"(a)\"", "[(a)]", "", 0, false},
    {"printf [%s] *.txt", "[a.txt][b.txt]", "", 0, false},
    {"printf [%s] x 1>&2", "", "[x]", 0, false},
    {"printf x && printf y", "xy", "", 0, false},
    {"job x", "batch x\n", "", 0, false},
    {"Echo. x", " x\n", "", 0, false},
    {"Set REC_STATUS", "REC_STATUS=3\n", "", 0, false},
    {"nothere a", "", "trelk-cmd: nothere: command not found\n", 127, false},
    {"here a", "", "trelk-cmd: here: command not found\n", 127, false, "1"},
    // the program the processor would find along PATH, not the launch pass's
    {"rec 1 2", "[1][2]\n", "", 3, true, "", true},
    {"rec 1 | rec 2", "[2]\n", "", 3, true, "", true},
    // pipelines: the result is the last program's, 130 after Ctrl+C in any
    {"rec \"a&b|c\" a^|b \"50%\" \"<i>\" ^\"q a^^b | tr a-z A-Z",
     "[A&B|C][A|B][50%][<I>][\"Q][A^B]\n", "", 0, true},
    {"rec 1 | tr 0-9 a-j", "[b]\n", "", 0, true},
    {"printf x | rec 2", "[2]\n", "", 3, true},
    {"rec 1 | rec 2 | rec 3 | tr 0-9 a-j", "[d]\n", "", 0, true},
    {"/bin/sh -c \"kill -INT $$\" | rec x", "[x]\n", "", 130, true},
    {"rec x | /bin/sh -c \"kill -TERM $$\"", "", "", 143, true},
    // error output into the pipe, or where the output goes
    {"err |& tr a-z A-Z", "OOPS\n", "", 0, true},
    {"err 2>&1 | tr a-z A-Z", "OOPS\n", "", 0, true},
    {"rec a | err 2>&1", "oops\n", "", 0, true},
    {"err | tr a-z A-Z", "", "oops\n", 0, true},
    // a program of a pipeline that does not start
    {"rec a | plain | rec b", "[b]\n", "trelk-cmd: plain: Permission denied\n", 3, true},
    {"rec a | plain", "", "trelk-cmd: plain: Permission denied\n", 126, true},
    {"rec a | nothere | rec b", "[b]\n", "trelk-cmd: nothere: command not found\n", 3, false},
    {"Echo x | tr a-z A-Z", "X\n", "", 0, false},
    {"job x | tr a-z A-Z", "BATCH X\n", "", 0, false},
    {"err 1>&2 | tr a-z A-Z", "", "oops\n", 0, false},
    {"printf x | tr x y > out", "", "", 0, false},
    {"err 2>&1", "oops\n", "", 0, false},
    {"rec a | rec b || rec c", "[b]\n[c]\n", "", 3, false},
    {"rec a |", "", "trelk-cmd: syntax error: pipe without a command\n", 1, false},
    {"rec a | | rec b", "", "trelk-cmd: syntax error: pipe without a command\n", 1, false},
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
            if (c.scriptPath)
                options.env["SCRIPTPATH"] = dir.path() + "/scripts";
            else
                options.env.erase("SCRIPTPATH");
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

// The last work of -c, when it is such a program, takes the shell's place:
// its parent is the shell's, it sees no command link (none is made, and no
// shell would be left to read it), and what the shell wrote first comes
// first.
TEST_F(DirectStart, TheLastProgramOfCTakesTheShellsPlace) {
    if (readFile("/proc/self/comm").empty())
        GTEST_SKIP() << "no /proc";
    dir.write(
        "bin/whose",
        "#!/bin/sh\nprintf '%s[%s]' \"$(cat /proc/$PPID/comm)\" \"${PIPE2TRELK-none}\"; echo\n",
        0755);
    options.env["PATH"] = processorDir() + ":" + dir.path() + "/bin:/usr/bin:/bin";
    std::string parent = readFile("/proc/self/comm");
    parent.erase(parent.find('\n'));
    struct Last {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-c", "whose"}, parent + "[none]\n"},
        {{"-c", "  whose  "}, parent + "[none]\n"},
        // after the built-ins of its line
        {{"-c", "echo first && whose"}, "first\n" + parent + "[none]\n"},
        // the last of several lines
        {{"-c", "echo first\nwhose\n\n"}, "first\n" + parent + "[none]\n"},
        // what the shell still holds to write goes first
        {{"--debug+", "-c", "whose"},
         "PASS-0:{whose}\nPASS-1:{whose}\nPASS-2:{whose}\n"
         "PASS-3:{whose }\nPASS-4:{whose }\nPASS-5:{whose }\n" +
             parent + "[none]\n"},
    };
    for (const Last &c : cases) {
        std::vector<std::string> argv = {trelk::test::trelkPath(), "-f"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = launch(argv, "");
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "") << c.args.back();
        EXPECT_EQ(r.status, 0) << c.args.back();
    }
    // Nothing of the shell's is left behind: no pipe was made.
    std::string pipes;
    if (DIR *d = opendir((runtimeDir.path() + "/trelk").c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name).rfind("TRELK.", 0) == 0)
                pipes += e->d_name;
        closedir(d);
    }
    EXPECT_EQ(pipes, "");
}

// Every other program runs as the shell's child: the lines it sends back
// through the command link run after it, before the shell goes on or ends.
TEST_F(DirectStart, ProgramsThatAreNotTheLastWorkKeepTheLink) {
    dir.write("bin/whose", "#!/bin/sh\nprintf '%s\\n' \"$(cat /proc/$PPID/comm)\"\n", 0755);
    options.env["PATH"] = processorDir() + ":" + dir.path() + "/bin:/usr/bin:/bin";
    struct NotLast {
        std::vector<std::string> args;
        std::string input, out;
    } cases[] = {
        {{"-c", "back \"ECHO from the link\"\nrem"}, "", "from the link\n"},
        {{"-c", "back \"ECHO one\"\nback \"ECHO two\""}, "", "one\ntwo\n"},
        {{"-k", "back \"ECHO kept\""}, "", "kept\n"},
        {{"-c", "(back \"ECHO grouped\")"}, "", "grouped\n"},
        {{"-c", "back \"ECHO piped\" | rec x\nrem"}, "", "[x]\npiped\n"},
        {{}, "whose\n", "trelk\n"},
    };
    for (const NotLast &c : cases) {
        std::vector<std::string> argv = {trelk::test::trelkPath(), "-f", "--prompt_even_piped-"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = launch(argv, c.input);
        std::string where = c.args.empty() ? c.input : c.args.back();
        EXPECT_EQ(r.out, c.out) << where;
        EXPECT_EQ(r.err, "") << where;
        EXPECT_EQ(r.status, 0) << where;
    }
}

// In the shell's place the program has its standard input as it came, and
// its end is the shell's: its exit status, or the signal that ended it.
TEST_F(DirectStart, TheLastProgramHasTheShellsInputAndEnd) {
    dir.write("bin/stop", "#!/bin/sh\nkill -INT $$\nsleep 5\n", 0755);
    options.env["PATH"] = processorDir() + ":" + dir.path() + "/bin:/usr/bin:/bin";
    struct End {
        std::string line, input, out;
        int status;
    } cases[] = {
        {"cat", "one\ntwo\n", "one\ntwo\n", 0},
        {"rec x", "", "[x]\n", 3},
        {"stop", "", "", 130},
        {"/bin/sh -c \"exit 300\"", "", "", 44},
    };
    for (const End &c : cases) {
        RunResult r = launch({trelk::test::trelkPath(), "-f", "-c", c.line}, c.input);
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.status, c.status) << c.line;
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
