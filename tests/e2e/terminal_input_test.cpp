// The shell with a terminal on standard input: the prompt loop proper, with
// exit values, the exit routine and ATEXIT. Output still goes to pipes, so
// the test reads exactly what the shell wrote: the prompt, the line as the
// editor echoes it, and what the line printed.

#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trelk::test::RunResult;

class Terminal : public trelk::test::ShellSession {
  protected:
    void SetUp() override {
        ShellSession::SetUp();
        if (IsSkipped())
            return;
        dir.write("bin/fail", "#!/bin/sh\nexit 3\n", 0755);
        // The processor is not on PATH: the shell finds the one beside it.
        options.env = {{"PATH", dir.path() + "/bin:/usr/bin:/bin"},
                       {"HOME", dir.path()},
                       {"TRELKPROMPT", "$g "}};
        options.terminal = true;
        options.timeoutSeconds = 30;
        // Ctrl+D ends the input; a conversion library on the machine would
        // add its own start-up lines.
        arguments = {"--icanna+", "--ctrl_d_eof"};
    }

    RunResult shell(const std::string &input, const std::vector<std::string> &args = {"-f", "-q"}) {
        return ShellSession::shell(input, args);
    }
};

TEST_F(Terminal, NonZeroResultsArePrintedWithPrintexitvalue) {
    RunResult r = shell("fail\noption bogus\nlet a=1\noption printexitvalue\nfail\n"
                        "option bogus\nlet a=1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "> fail\n> option bogus\nbogus : no such option.\n> let a=1\n"
                     "> option printexitvalue\n> fail\nExit 3\n> option bogus\n"
                     "bogus : no such option.\nExit 1\n> let a=1\n> \nGood bye!\n");
}

// Typed, a loop without its list says so at once, before a body is typed.
TEST_F(Terminal, ALoopWithoutItsListGivesTheUsageAtOnce) {
    RunResult r = shell("foreach -n f\nlet a=1\nlet a\n");
    EXPECT_EQ(r.out, "> foreach -n f\n> let a=1\n> let a\nA=1\n> \nGood bye!\n");
    EXPECT_EQ(r.err, "foreach [-ivn] var param1 param2 ... paramN\n");
}

TEST_F(Terminal, BatchFileExitCodeIsTheLinesResult) {
    dir.write("three.cmd", "@ECHO OFF\r\nIF \"%1\"==\"x\" GOTO out\r\nEXIT 1\r\n:out\r\n"
                           "EXIT 3\r\n");
    RunResult r = shell("option printexitvalue\nthree.cmd x\nthree.cmd y\n");
    EXPECT_EQ(r.out, "> option printexitvalue\n> three.cmd x\nExit 3\n> three.cmd y\nExit 1\n"
                     "> \nGood bye!\n");
}

TEST_F(Terminal, ExitAndEndOfInputRunTheExitRoutine) {
    struct Case {
        std::string input;
        std::string atexit;
        std::string out;
    } cases[] = {
        {"exit\nlet never\n", "", "> exit\n\nGood bye!\n"},
        {"", "", "> \nGood bye!\n"},
        {"  \nexit\n", "let bye=now & let bye", ">   \n> exit\nBYE=now\n"},
        {"let a=1 ; exit\n", "", "> let a=1 ; exit\n\nGood bye!\n"},
    };
    for (const Case &c : cases) {
        if (c.atexit.empty())
            options.env.erase("ATEXIT");
        else
            options.env["ATEXIT"] = c.atexit;
        RunResult r = shell(c.input, {"-f", "-q", "--amp_start-"});
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.out, c.out) << c.input;
    }
}

TEST_F(Terminal, CtrlCAtTheFirstPromptDoesNotEndTheShell) {
    options.atPrompt = "\x03";
    RunResult r = shell("let a=1\nlet a\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "> ^C\n> let a=1\n> let a\nA=1\n> \nGood bye!\n");
}

TEST_F(Terminal, CmdlikeCrlfAddsANewlineAfterEachCommand) {
    RunResult r = shell("option cmdlike_crlf\nlet a=1\n");
    EXPECT_EQ(r.out, "> option cmdlike_crlf\n\n> let a=1\n\n> \nGood bye!\n");
}

TEST_F(Terminal, BannerUnlessQuiet) {
    RunResult r = shell("", {"-f"});
    EXPECT_EQ(r.out.substr(0, 12), "\x1b[2J\x1b[1m  //");
    EXPECT_NE(r.out.find(" Ver.1.62++ compiled on Aug 20 2000\n\n\x1b[0m> "), std::string::npos);
    r = shell("", {"-f", "-x"});
    EXPECT_EQ(r.out.substr(0, 2), "  ") << "an unknown option keeps the screen";
    EXPECT_EQ(shell("", {"-f", "-q"}).out, "> \nGood bye!\n");
}

} // namespace
