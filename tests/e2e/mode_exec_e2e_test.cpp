// mode and exec as a user sees them: lines piped into the shell.

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace trelk
