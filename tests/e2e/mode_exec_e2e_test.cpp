// mode and exec as a user sees them: lines piped into the shell.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "support/support.h"

namespace trelk {
namespace {

using Mode = test::ShellSession;

TEST_F(Mode, ConsoleSizeGoesIntoTheEnvironmentAndTheLineToTheProcessor) {
    const std::string refused = "trelk-cmd: MODE: only MODE COcols[,rows] is supported here\n";
    struct Case {
        const char *line;
        const char *shown; // COLUMNS= and LINES= lines of the shell
        const char *size;  // COLUMNS and LINES as programs see them afterwards
        bool processorRefuses;
    } cases[] = {
        {"mode co132,43", "COLUMNS=132\nLINES=43\n", "132 43", false},
        {"mode CO80", "COLUMNS=80\n", "80 unset", false},
        {"mode co0x64,50", "COLUMNS=100\nLINES=50\n", "100 50", false},
        {"mode co010", "COLUMNS=8\n", "8 unset", false},
        {"mode con rate=30 delay=1", "", "unset unset", true},
        {"mode 0,0", "", "unset unset", true},
        {"mode co0,0", "", "unset unset", true},
        {"mode co1,25", "", "unset unset", true},
        {"mode co100000,100000", "", "unset unset", true},
        {"mode co99999999999999999999", "", "unset unset", true},
    };
    for (const Case &c : cases) {
        // With option echo on, the text handed to the processor is shown.
        test::RunResult r = shell(std::string("option echo\n") + c.line +
                                  "\noption -echo\n"
                                  "sh -c \"echo ${COLUMNS:-unset} ${LINES:-unset}\"\n");
        EXPECT_EQ(test::trimLines(r.out), std::string(c.shown) + c.line + "\n" + c.size + "\n")
            << c.line;
        EXPECT_EQ(r.err, c.processorRefuses ? refused : "") << c.line;
        EXPECT_EQ(r.status, 0) << c.line;
    }
}

TEST_F(Mode, ResultIsSuccessWhateverTheProcessorSaid) {
    test::RunResult r = shell("mode con && echo went on\n");
    EXPECT_EQ(test::trimLines(r.out), "went on\n");
}

using Exec = test::ShellSession;

TEST_F(Exec, WithoutAProgramShowsTheUsageAndGoesOn) {
    test::RunResult r = shell("exec\nexec > usage\necho still here\n");
    EXPECT_EQ(test::trimLines(r.out), "exec: exec <command-name>\nstill here\n");
    EXPECT_EQ(test::readFile(dir.file("usage")), "exec: exec <command-name>\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Exec, ProgramThatIsNotThereIsReportedAndTheShellGoesOn) {
    dir.write("data", "not a program\n", 0644);
    test::RunResult r = shell("exec nosuchprogram || echo failed\n"
                              "exec ./data || echo failed\n"
                              "echo still here\n");
    EXPECT_EQ(test::trimLines(r.out), "failed\nfailed\nstill here\n");
    EXPECT_EQ(r.err, "trelk: exec: nosuchprogram: bad commandname.\n"
                     "trelk: exec: ./data: bad commandname.\n");
}

TEST_F(Exec, ProgramReplacesTheShell) {
    dir.write("tmp/.keep", "");
    dir.write("run/.keep", "");
    // It runs in the shell's process, so nothing of the shell's may be left
    // in the temporary directories it sees.
    dir.write("show",
              "#!/bin/sh\n"
              "printf '[%s]' \"$@\"; echo\n"
              "ls -A \"$TMPDIR\"; ls -A \"$XDG_RUNTIME_DIR/trelk\" 2>/dev/null\n"
              "exit 3\n",
              0755);
    options.env["TMPDIR"] = dir.file("tmp");
    options.env["XDG_RUNTIME_DIR"] = dir.file("run");
    test::RunResult r = shell("echo before\n"
                              "exec ./show a \"b  c\" d^&e\n"
                              "echo after\n");
    EXPECT_EQ(test::trimLines(r.out), "before\n[a][b  c][d&e]\n.keep\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 3);
}

TEST_F(Exec, ProgramReadsOnWhereTheShellStopped) {
    dir.write("script", "echo first\nexec cat\nline two\nline three\n");
    // Standard input is the file itself, as sh hands it over.
    test::RunResult r = launch(
        {"/bin/sh", "-c", "exec \"$0\" -f --prompt_even_piped- < script", test::trelkPath()}, "");
    EXPECT_EQ(test::trimLines(r.out), "first\nline two\nline three\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Exec, RedirectionsOfItsLineAreThePrograms) {
    dir.write("in", "from the file\n");
    dir.write("two", "#!/bin/sh\ncat\necho to error >&2\n", 0755);
    struct Case {
        const char *line;
        const char *out;    // what the file out holds afterwards
        const char *err;    // and the file err
        const char *shown;  // the shell's standard output after "before"
        const char *stderr; // the shell's standard error
    } cases[] = {
        {"exec ./two < in > out", "from the file\n", "<none>", "", "to error\n"},
        {"exec ./two < in > out 2> err", "from the file\n", "to error\n", "", ""},
        {"exec ./two < in >> out 2>&1", "old\nfrom the file\nto error\n", "<none>", "", ""},
        {"exec ./two < in >& out", "from the file\nto error\n", "<none>", "", ""},
        {"exec ./two < in 2>&1", "old\n", "<none>", "from the file\nto error\n", ""},
        {"exec ./two < in 2> err 1>&2", "old\n", "from the file\nto error\n", "", ""},
    };
    for (const Case &c : cases) {
        dir.write("out", "old\n");
        unlink(dir.file("err").c_str());
        test::RunResult r = shell(std::string("echo before\n") + c.line + "\necho after\n");
        EXPECT_EQ(test::readFile(dir.file("out")), c.out) << c.line;
        std::string err = access(dir.file("err").c_str(), F_OK) == 0
                              ? test::readFile(dir.file("err"))
                              : std::string("<none>");
        EXPECT_EQ(err, c.err) << c.line;
        EXPECT_EQ(test::trimLines(r.out), std::string("before\n") + c.shown) << c.line;
        EXPECT_EQ(r.err, c.stderr) << c.line;
        EXPECT_EQ(r.status, 0) << c.line;
    }
}

// A bar after the program: its output (and with |& its errors) goes to the
// rest of the line, which runs on after the shell is gone.
TEST_F(Exec, ProgramPipesIntoTheRestOfItsLine) {
    dir.write("in", "from the file\n");
    dir.write("two", "#!/bin/sh\ncat\necho to error >&2\n", 0755);
    dir.write("keep", "#!/bin/sh\nsed 's/^/> /' > \"$1.part\" && mv \"$1.part\" \"$1\"\n", 0755);
    struct Case {
        const char *line;
        const char *piped;  // what reached the rest of the line
        const char *stderr; // the shell's standard error
    } cases[] = {
        {"exec ./two < in | ./keep got", "> from the file\n", "to error\n"},
        {"exec ./two < in |& ./keep got", "> from the file\n> to error\n", ""},
    };
    for (const Case &c : cases) {
        unlink(dir.file("got").c_str());
        test::RunResult r = shell(std::string(c.line) + "\necho after\n");
        EXPECT_EQ(r.out, "") << c.line;
        EXPECT_EQ(r.err, c.stderr) << c.line;
        bool arrived = false;
        for (int i = 0; i < 1000 && !arrived; ++i) {
            arrived = access(dir.file("got").c_str(), F_OK) == 0;
            if (!arrived)
                usleep(10000);
        }
        ASSERT_TRUE(arrived) << c.line;
        EXPECT_EQ(test::readFile(dir.file("got")), c.piped) << c.line;
    }
    // A bar and an output file at once, or a bar with nothing after it.
    test::RunResult r = shell("exec ./two > out | ./keep got\nexec ./two |\necho after\n");
    EXPECT_EQ(test::trimLines(r.out), "after\n");
    EXPECT_EQ(r.err, "Ambiguous Output Redirect\nexec: Can't open output-redirect/pipe.\n");
}

TEST_F(Exec, RedirectionThatCannotBeOpenedKeepsTheShell) {
    dir.write("f", "kept\n");
    test::RunResult r = shell("exec cat > nodir/out || echo failed\n"
                              "exec cat < nofile || echo failed\n"
                              "option noclobber\n"
                              "exec echo replaced > f\n"
                              "echo still here\n");
    EXPECT_EQ(test::trimLines(r.out), "failed\nfailed\nstill here\n");
    EXPECT_EQ(r.err, "exec: Can't open output-redirect/pipe.\n"
                     "exec: nofile: No such file.\n"
                     "File exists.\n");
    EXPECT_EQ(test::readFile(dir.file("f")), "kept\n");
}

TEST_F(Exec, ProgramGetsWhatTheShellReadAheadFromAPipe) {
    // Far more than the shell's input buffer holds, so that some of it is
    // still in the pipe when the program starts.
    std::string rest;
    for (int i = 0; i < 20000; ++i)
        rest += "line " + std::to_string(i) + "\n";
    test::RunResult r = shell("echo first\nexec cat\n" + rest);
    EXPECT_EQ(test::trimLines(r.out), "first\n" + rest);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Exec, ProgramThatReadsNothingEndsWithItsInputStillComing) {
    test::RunResult r = shell("exec sh -c \"echo done; exit 4\"\nline two\nline three\n");
    EXPECT_EQ(test::trimLines(r.out), "done\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 4);
}

} // namespace
} // namespace trelk
