// source and call: command files with their arguments, history and message
// files, nesting, and REXX programs that talk back to the shell.

#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace trelk::test {
namespace {

using Source = ShellSession;

// The failure branch after || runs only when source reports failure, so the listing checks the
// result separately from the message. The exact match on failed="yes" also means that no other
// alias is listed in a fresh session.
TEST_F(Source, ErrorsNameTheCommandOrTheFileAndFail) {
    // Writing a file below sub makes sub a directory, so "source sub" tests a name that exists but
    // cannot be read as a command file. It gets the same message as a missing one.
    dir.write("sub/keep", "");
    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"source", "source: Too few arguments.\n"},
        {"source -x f", "source: Unknown Option.\n"},
        {"source -h", "source -h: Too few arguments.\n"},
        {"source -e", "source -h: Too few arguments.\n"},
        {"source nothere", "nothere: No such file.\n"},
        {"source sub", "sub: No such file.\n"},
        {"source -h nothere", "nothere: No such file.\n"},
    };
    for (const Case &c : cases) {
        RunResult r = shell(std::string(c.line) + " || alias failed=yes\nalias\n");
        EXPECT_EQ(r.err, c.message) << c.line;
        EXPECT_EQ(r.out, "failed=\"yes\"\n") << c.line;
    }
}

// %1 keeps "a&b c" in one piece, and the ampersand does not split the line once it is put into the
// file's command. %* joins the arguments with a space and without their quotes, %0 is the name as
// typed, without .cmd, and a parameter that was not given, such as %9, becomes empty.
TEST_F(Source, CommandFileRunsItsLinesWithItsArgumentsAsWritten) {
    // A last line without its newline runs too.
    dir.write("args.cmd", "alias one=%1\nalias all=%*\nalias me=%0\nalias none=[%9]");
    RunResult r = shell("source args \"a&b c\" x\nalias\n");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("one=\"a&b c\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all=\"a&b c x\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("me=\"args\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("none=\"[]\"\n"), std::string::npos) << r.out;
}

// A word has been through the rewriting passes on the source line: the
// file's line does not rewrite it again, in quotes or out of them.
TEST_F(Source, ArgumentsAreNotRewrittenAgainInTheFile) {
    // The three forms cover a parameter outside quotes, one inside quotes and the joined list,
    // because rewriting could treat quoted and unquoted text differently.
    dir.write("show.cmd", "echo [%1] \"[%1]\" [%*]\n");
    // On the call line z%%HOME%%x becomes z%HOME%x, and a``b becomes a`b. A second pass inside the
    // file would expand HOME or take the lone backquote as the start of a command substitution, so
    // both would show up in the output.
    RunResult r = shell("call show z%%HOME%%x\ncall show a``b c\n");
    EXPECT_EQ(r.out, "[z%HOME%x] [z%HOME%x] [z%HOME%x]\n[a`b] [a`b] [a`b c]\n");
    EXPECT_EQ(r.err, "");
}

// Here exit stops the rest of f.cmd, so b is never set, but the shell that called the file goes on
// to set c. The file runs in that same shell, since a is still listed afterwards.
TEST_F(Source, ExitEndsTheFileOnlyAndCallIsTheSameCommand) {
    dir.write("f.cmd", "alias a=1\nexit\nalias b=2\n");
    RunResult r = shell("call f.cmd\nalias c=3\nalias\n");
    EXPECT_EQ(r.out.find("b=\"2\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a=\"1\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("c=\"3\""), std::string::npos) << r.out;
}

// The two files differ by a single failing line, which pins the limit exactly. With seven failures
// the alias after them is still reached; with eight the file is given up before its last line and
// the reason is reported.
TEST_F(Source, SevenFailingLinesRunToTheEndAndTheEighthStopsTheFile) {
    std::string seven, eight;
    for (int i = 0; i < 7; ++i)
        seven += "unalias nothing\n";
    eight = seven + "unalias nothing\n";
    dir.write("seven.cmd", seven + "alias done7=yes\n");
    dir.write("eight.cmd", eight + "alias done8=yes\n");
    RunResult r = shell("source seven\nsource eight\nalias\n");
    EXPECT_NE(r.out.find("done7=\"yes\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("done8=\"yes\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("source: Too Many Errors.\n"), std::string::npos) << r.err;
}

// Each file sets its own alias before it sources the next, so the listing shows how deep the chain
// got. n6 runs and sets level6, but its request for n7 is refused before the first line of n7 is
// read.
TEST_F(Source, SixLevelsNestAndTheSeventhIsRefused) {
    // Each level sources the next; level 7 would be one too many.
    for (int i = 1; i <= 7; ++i)
        dir.write("n" + std::to_string(i) + ".cmd", "alias level" + std::to_string(i) +
                                                        "=in\nsource n" + std::to_string(i + 1) +
                                                        "\n");
    // This gives n7 a real file to source, so without the limit the chain would end normally and
    // not with a missing-file message.
    dir.write("n8.cmd", "alias level8=in\n");
    RunResult r = shell("source n1\nalias\n");
    EXPECT_NE(r.out.find("level6=\"in\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("level7=\"in\""), std::string::npos) << r.out;
    // The exact match shows that the refusal is reported once and not again by each of the six
    // files as they finish.
    EXPECT_EQ(r.err, "source: Too many nesting.\n");
}

TEST_F(Source, HostileFileContentIsRefusedOrReadWhole) {
    // A NUL would shorten the command: that line does not run; the others do.
    dir.write("nul.cmd", std::string("alias a=1\nalias b=2\0&alias c=3\n", 31) + "alias d=4\r\n");
    // One mebibyte, 1048576 characters, goes on a single line, so a fixed line buffer would cut
    // the value or spill its tail into the next command.
    std::string longValue(1 << 20, 'v');
    dir.write("long.cmd", "alias long=" + longValue + "\nalias after=ok\n");
    RunResult r = shell("source nul\nsource long\nalias\n");
    EXPECT_NE(r.err.find("source: nul: Bad parameter"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("a=\"1\""), std::string::npos);
    // Neither half of the line with the NUL may take effect: b would mean that the command ran cut
    // short, c that the text after the NUL ran on its own.
    EXPECT_EQ(r.out.find("b=\"2\""), std::string::npos);
    EXPECT_EQ(r.out.find("c=\"3\""), std::string::npos);
    EXPECT_NE(r.out.find("d=\"4\"\n"), std::string::npos) << "CR LF reads as one line end";
    EXPECT_NE(r.out.find("long=\"" + longValue + "\""), std::string::npos);
    EXPECT_NE(r.out.find("after=\"ok\""), std::string::npos);
}

// Text attached to the option, as in -hfoo, is accepted like plain -h. Loading the file a second
// time adds its entries again, so duplicates are kept and not merged.
TEST_F(Source, HistoryFileLoadsTwiceInARow) {
    dir.write("hist", "   1 : alias h1=x\n   2 : alias h2=y\n");
    RunResult r = shell("source -hfoo hist\nsource -h hist\nhistory\n");
    EXPECT_EQ(r.err, "");
    size_t first = r.out.find("alias h1=x");
    ASSERT_NE(first, std::string::npos) << r.out;
    // The search starts one character past the first match, so it can only succeed on a second
    // entry.
    EXPECT_NE(r.out.find("alias h1=x", first + 1), std::string::npos) << r.out;
}

TEST_F(Source, RexxProgramCommandsTheShellAndReturnsItsCode) {
    dir.write("sub/keep", "");
    // The opening comment marks the file as REXX, by the OS/2 convention for command files. A line
    // that is only a quoted string is an expression whose value REXX sends to the shell as a
    // command, while say writes directly to the output.
    dir.write("prog.cmd", "/* a program */\n"
                          "say 'first' arg(1)\n"
                          "'cd sub'\n"
                          "'alias ll=ls -l'\n"
                          "say 'last'\n"
                          "exit 3\n");
    RunResult r = shell("source prog hello || alias failed=yes\nalias\nhistory\n");
    EXPECT_EQ(r.err, "");
    // Position 0 requires the two say lines to open the output with nothing between them, so the
    // cd and alias commands run quietly and the order is kept.
    EXPECT_EQ(r.out.find("first hello\nlast\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("ll=\"ls -l\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("failed=\"yes\""), std::string::npos) << "exit 3 is a failure";
    EXPECT_NE(r.out.find("cd sub"), std::string::npos) << "commands enter the history";
}

// A program run as a command gets what follows its name as one string, as
// from a command line, however many words that is.
TEST_F(Source, RexxProgramGetsItsArgumentsAsOneString) {
    // arg() counts argument strings, not words: it is 0 with no arguments and 1 otherwise. parse
    // arg a b then puts the first word in a and the whole remainder in b, so "one two three" gives
    // "one" and "two three".
    dir.write("r3.cmd", "/* */\nparse arg a b\nsay arg() '[' || a || '] [' || b || ']'\n");
    struct Case {
        const char *line;
        const char *out;
    } cases[] = {
        {"source r3", "0 [] []\n"},
        {"source r3 a", "1 [a] []\n"},
        {"source r3 a b", "1 [a] [b]\n"},
        {"call r3 one two three", "1 [one] [two three]\n"},
    };
    for (const Case &c : cases) {
        // A program that ends without exit counts as a success, or "failed" would appear in the
        // output.
        RunResult r = shell(std::string(c.line) + " || echo failed\n");
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
    }
}

// The interpreter sets environment variables itself: each command it sends,
// and the shell after it, sees them as they are at that moment.
TEST_F(Source, VariablesARexxProgramSetsReachItsCommandsAndTheShell) {
    // TRELK_T changes between two commands, so a copy of the environment taken once at the start
    // would print the same value twice. TRELK_U is set after the last command, so it reaches the
    // shell only if the environment is also picked up when the program ends.
    dir.write("env.cmd", "/* */\n"
                         "call value 'TRELK_T','one','ENVIRONMENT'\n"
                         "'echo [%TRELK_T%]'\n"
                         "call value 'TRELK_T','two','ENVIRONMENT'\n"
                         "'echo [%TRELK_T%]'\n"
                         "call value 'TRELK_U','three','ENVIRONMENT'\n");
    RunResult r = shell("echo [%TRELK_T%]\nsource env\necho [%TRELK_T%] [%TRELK_U%]\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "[]\n[one]\n[two]\n[two] [three]\n");
}

TEST_F(Source, RexxSeesFailingCommandsAndSyntaxErrorsFailTheSource) {
    dir.write("fails.cmd", "/* */\nsignal on error\n'unalias nothing'\nsay 'not here'\nexit 0\n"
                           "error: say 'error at' sigl\nexit 5\n");
    // The unclosed parenthesis is a syntax error, so the program has no exit code of its own to
    // return, yet source must still fail and run the alias after ||.
    dir.write("broken.cmd", "/* */\nsay 'x' (\n");
    RunResult r = shell("source fails\nsource broken || alias broken=yes\nalias\n");
    EXPECT_NE(r.out.find("error at 3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not here"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("broken=\"yes\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Error"), std::string::npos) << "the interpreter says why: " << r.err;
}

// The first call takes "the answer" from the same piped input the shell reads its commands from,
// so the shell does not run that line later. The second call meets the end of input and returns an
// empty string. The prompt text does not appear in the output.
TEST_F(Source, TrelkLineinReadsTheShellsInputWithoutATerminal) {
    dir.write("ask.cmd", "/* */\nx = TrelkLinein('name? ')\nsay 'got' x\n"
                         "y = TrelkLinein()\nsay 'then [' || y || ']'\n");
    RunResult r = shell("source ask\nthe answer\n");
    EXPECT_EQ(r.out, "got the answer\nthen []\n");
}

TEST_F(Source, RexxStartupFileRunsBeforeTheFirstLine) {
    dir.write(".trelk", "/* start */\n'alias fromrexx=yes'\n");
    // The piped input only lists aliases, so fromrexx can come from nowhere but the startup file,
    // and it has to be set before that first line runs.
    RunResult r = launch({trelkPath(), "--prompt_even_piped-"}, "alias\n");
    EXPECT_NE(r.out.find("fromrexx=\"yes\""), std::string::npos) << r.out << r.err;
}

} // namespace
} // namespace trelk::test
