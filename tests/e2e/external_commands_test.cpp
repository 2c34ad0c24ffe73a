// External commands run by the real processor, found beside the shell.

#include "support/support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using trelk::test::RunResult;

// Session with a directory layout of its own: greet in bin, and work as the current directory, so
// files named in a test's lines land in work. Tests call the shell() declared here, which passes
// `-f` unless they give other arguments.
class External : public trelk::test::ShellSession {
  protected:
    std::string work;

    void SetUp() override {
        ShellSession::SetUp();
        // A skip in the base set-up ends only that function, so it has to be checked here before
        // anything is prepared.
        if (IsSkipped())
            return;
        // greet repeats its arguments after `greet:` and exits with GREET_STATUS, or 0 when that
        // is unset. Quotes removed on the way are visible: `a "b c"` prints as `a b c`.
        dir.write("bin/greet", "#!/bin/sh\necho \"greet:$*\"\nexit ${GREET_STATUS:-0}\n", 0755);
        dir.write("work/.keep", "");
        work = dir.path() + "/work";
        // The processor is not on PATH: the shell finds the one beside it.
        options.cwd = work;
        // This assigns the whole map, so nothing from the base environment remains. With
        // GREET_STATUS at 3, greet fails by default, which the && and || cases and the exit code
        // test rely on.
        options.env = {{"PATH", dir.path() + "/bin:/usr/bin:/bin"},
                       {"HOME", dir.path()},
                       {"GREET_STATUS", "3"}};
        options.timeoutSeconds = 30;
        arguments = {"--prompt_even_piped-"};
    }

    // Hides the base version to supply a default argument list. Passing args replaces `-f`, so
    // tests that want both repeat it.
    RunResult shell(const std::string &input, const std::vector<std::string> &args = {"-f"}) {
        return ShellSession::shell(input, args);
    }
};

TEST_F(External, LinesRunThroughTheProcessor) {
    struct Case {
        std::string line;
        std::string out;
    } cases[] = {
        {"ECHO hello world", "hello world\n"},
        {"greet a \"b c\"", "greet:a b c\n"},
        {"let x=1 &; ECHO after", "after\n"},
        {"greet && ECHO not run", "greet:\n"},
        {"greet || ECHO fallback", "greet:\nfallback\n"},
    };
    for (const Case &c : cases) {
        RunResult r = shell(c.line + "\n", {"-f", "--amp_start-"});
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
    }
}

TEST_F(External, BuiltinOutputPipedIntoAProgram) {
    RunResult r = shell("option | sort\n");
    ASSERT_GE(r.out.size(), 11u);
    // `+amp_start` and its newline are 11 characters. Sorted output has to begin with them.
    EXPECT_EQ(r.out.substr(0, 11), "+amp_start\n");
    // The + character sorts before - when bytes are compared, and the fixture's environment sets
    // no locale to change that. So the last option that is on stands directly before the first
    // that is off.
    EXPECT_NE(r.out.find("\n+vio\n-amp_detach\n"), std::string::npos) << r.out;
}

TEST_F(External, VersionOfTheShellThenOfTheProcessor) {
    RunResult r = shell("ver\n");
    std::string shellPart = "Trelk Shell is 1.62++\ncompiled on Aug 20 2000\n";
    // An ASSERT is needed because the compare below starts at shellPart.size() and would throw on
    // shorter output.
    ASSERT_EQ(r.out.substr(0, shellPart.size()), shellPart);
    // The processor's line starts a line of its own.
    EXPECT_EQ(r.out.compare(shellPart.size(), 9, "trelk-cmd"), 0) << r.out;
}

TEST_F(External, ExitCodeOfACommandLineIsTheProcessorsResult) {
    // The words after -c form the command, and its result becomes the shell's own exit status: 3
    // from greet here, 0 from ECHO, and 127 for a program that isn't found.
    EXPECT_EQ(shell("", {"-f", "-c", "greet", "x"}).status, 3);
    EXPECT_EQ(shell("", {"-f", "-c", "ECHO", "x"}).status, 0);
    RunResult r = shell("", {"-f", "-c", "no-such-program"});
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.err, "trelk-cmd: no-such-program: command not found\n");
}

TEST_F(External, RedirectionsReachTheProgramAndNoclobberGuardsThem) {
    // The order matters: the first two lines run before noclobber is set and fill f. After that, a
    // plain > onto the existing file is refused, while >! still overwrites it, so only "four" is
    // left at the end.
    RunResult r = shell("ECHO one >f\nECHO two >>f\noption noclobber\nECHO three >f\n"
                        "ECHO four >!f\n");
    EXPECT_EQ(r.err, "File exists.\n");
    EXPECT_EQ(trelk::test::readFile(dir.file("work/f")), "four\n");
}

TEST_F(External, LinesTooLongForOneArgumentStillReachTheProcessor) {
    // The host takes less than 128 KiB in one argument.
    std::string word(1 << 20, 'w');
    struct Case {
        std::string line;
        std::string out;
    } cases[] = {
        {"ECHO " + word, word + "\n"},
        // the rest of a line after a built-in
        {"let a=1 & ECHO " + word, word + "\n"},
        // the consumer of a built-in's output
        {"let a=1 & let a | ECHO " + word, word + "\n"},
    };
    for (const Case &c : cases) {
        RunResult r = shell(c.line + "\n");
        EXPECT_EQ(r.err, "") << c.line.substr(0, 30);
        // Sizes are compared first and the contents through EXPECT_TRUE, so a failure does not
        // print a megabyte of text. The labels are cut to 30 characters for the same reason.
        EXPECT_EQ(r.out.size(), c.out.size()) << c.line.substr(0, 30);
        EXPECT_TRUE(r.out == c.out) << c.line.substr(0, 30);
    }
}

TEST_F(External, ClosedStandardStreamsAreNotTakenOverByFiles) {
    // Lies in HOME, where the second case, started without `-f`, reads it.
    dir.write(".trelk", "ECHO from the start-up file\n");
    struct Case {
        std::string script; // run by sh with the shell as $0, in the work directory
        std::string file;   // must not hold the output
    } cases[] = {
        {"exec \"$0\" -f -c ECHO hi \"2>errf\" >&-", "errf"},
        // the start-up file is open while its lines run
        {"echo ECHO two | exec \"$0\" >&-", ""},
    };
    for (const Case &c : cases) {
        options.env = {{"PATH", dir.path() + "/bin:/usr/bin:/bin"}, {"HOME", dir.path()}};
        // sh takes the argument after the script as $0. With `>&-` it closes standard output
        // before trelk starts, and the next file opened gets the lowest free descriptor, which
        // could then be 1. Output would end up in that file.
        RunResult r = launch({"/bin/sh", "-c", c.script, trelk::test::trelkPath()}, "");
        EXPECT_EQ(r.status, 0) << c.script;
        EXPECT_EQ(r.err, "") << c.script;
        // The second case names no file, so only its status and its empty error stream are
        // checked.
        if (!c.file.empty()) {
            EXPECT_EQ(trelk::test::readFile(dir.file("work/" + c.file)), "") << c.script;
        }
    }
}

TEST_F(External, EchoOptionShowsTheLineBeforeItsOutput) {
    RunResult r = shell("option echo\ngreet hi\n");
    EXPECT_EQ(r.out.substr(0, 8), "greet hi");
    // The first check covers the 8 characters of the line shown. This one starts at the first
    // newline, so anything between the two is accepted, but greet's output must follow exactly.
    EXPECT_EQ(r.out.substr(r.out.find('\n')), "\ngreet:hi\n");
}

} // namespace
