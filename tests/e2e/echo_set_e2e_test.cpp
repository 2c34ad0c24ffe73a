// echo, lecho and set as a user sees them: lines piped into the shell, the
// environment then seen by the programs it starts.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace trelk {
namespace {

using EchoSet = test::ShellSession;

// Every row goes through its own shell() call, so one row's `echo on` or `echo off` can't affect
// the next. A caret starts an escape: `^t` is a tab, `^c` drops the closing newline, `^101^102`
// are octal 65 and 66, hence "AB". In `a^&b & echo c` the first & is text and the second ends the
// command, which gives two lines.
TEST_F(EchoSet, EchoAsTheUserTypesIt) {
    struct Case {
        const char *line;
        const char *out;
    } cases[] = {
        {"echo", "\n"},
        {"echo on", ""},
        {"echo off", ""},
        {"echo a^tb", "a\tb\n"},
        {"echo abc^c", "abc"},
        {"echo ^101^102", "AB\n"},
        {"echo \"a > b\"", "a > b\n"},
        {"echo a^&b & echo c", "a&b\nc\n"},
    };
    for (const Case &c : cases) {
        test::RunResult r = shell(std::string(c.line) + "\n");
        // Standard output is compared after trimLines, the error stream exactly. The streamed
        // c.line tells which row failed.
        EXPECT_EQ(test::trimLines(r.out), c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
        EXPECT_EQ(r.status, 0) << c.line;
    }
}

TEST_F(EchoSet, EchoIntoAFileAndAPipe) {
    test::RunResult r = shell("echo a > f\necho b >> f\necho piped | tr a-z A-Z\n");
    EXPECT_EQ(test::trimLines(test::readFile(dir.file("f"))), "a\nb\n");
    EXPECT_EQ(test::trimLines(r.out), "PIPED\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(EchoSet, OnlyOnOrOffAloneIsTheSwitchForm) {
    // The variable is set as x and read back as X. After expansion the third echo reads `echo
    // onion`, which begins with "on" but is still plain text.
    test::RunResult r = shell("let x=onion\necho one\necho only you\necho %X%\n"
                              "echo onion > f\necho On > g\n");
    EXPECT_EQ(test::trimLines(r.out), "one\nonly you\nonion\n");
    EXPECT_EQ(test::trimLines(test::readFile(dir.file("f"))), "onion\n");
    // `On` is the switch form despite its capital and the redirection, so no text may reach g.
    // This check goes without trimLines, so even a lone newline would fail it.
    EXPECT_EQ(test::readFile(dir.file("g")), "");
    EXPECT_EQ(r.err, "");
}

TEST_F(EchoSet, LechoShowsTheWordsOnTheScreenWhateverTheRedirection) {
    test::RunResult r = shell("lecho a \"b c\" > f\n");
    // Quotes stay part of the word, a blank follows each bracket, and the redirection is not among
    // the words. The comparison is exact because that last blank before the newline belongs to the
    // format.
    EXPECT_EQ(r.out, "[lecho] [a] [\"b c\"] \n");
    EXPECT_EQ(r.err, "");
}

TEST_F(EchoSet, ProgramsStartedLaterSeeWhatSetChanged) {
    // The three set lines build on each other: a lower-case name reaches programs in upper case,
    // blanks around = are dropped and the quotes removed, and an empty value deletes the variable,
    // so that printenv fails and the || branch runs.
    test::RunResult r = shell("set trelkv=hello world\n"
                              "printenv TRELKV\n"
                              "set TRELKV = \"quoted  \"\n"
                              "printenv TRELKV | tr \" \" _\n"
                              "set TRELKV=\n"
                              "printenv TRELKV || echo removed\n");
    // tr turns the two blanks kept from inside the quotes into underscores, which makes trailing
    // blanks countable here.
    EXPECT_EQ(test::trimLines(r.out), "hello world\nquoted__\nremoved\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(EchoSet, FormsSetDoesNotHandleGoToTheProcessor) {
    test::RunResult r = shell("set TRELKV=1\nset TRELKV\nset > listing\nset\n");
    // Position 0 means that the output opens with the answer to `set TRELKV`; the assignment
    // before it prints nothing.
    EXPECT_EQ(r.out.find("TRELKV=1\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("\nPATH="), std::string::npos) << r.out;
    EXPECT_NE(test::readFile(dir.file("listing")).find("TRELKV=1\n"), std::string::npos);
}

TEST_F(EchoSet, ListAppendFindsProgramsInTheNewDirectoryFirst) {
    dir.write("bin/hello", "#!/bin/sh\necho new hello\n", 0755);
    dir.write("old/hello", "#!/bin/sh\necho old hello\n", 0755);
    // += puts its directories in front. The first line makes old the place where hello is found;
    // the second names bin and then old again, so bin has to win without old appearing twice.
    test::RunResult r = shell("set PATH+=" + dir.file("old") +
                              "\nhello\n"
                              "set PATH+=~/bin:" +
                              dir.file("old") +
                              "\nhello\n"
                              "printenv PATH\n");
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string first, second, path;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, path);
    EXPECT_EQ(first, "old hello");
    EXPECT_EQ(second, "new hello");
    // ~ expanded, old directory not repeated, the old PATH after.
    EXPECT_EQ(path.rfind(dir.file("bin") + ":" + dir.file("old") + ":", 0), 0u) << path;
    // The second search starts one character after the first hit, so npos proves that old occurs
    // just once.
    EXPECT_EQ(path.find(dir.file("old"), path.find(dir.file("old")) + 1), std::string::npos)
        << path;
}

TEST_F(EchoSet, MistakesAreReportedWithTheirResults) {
    test::RunResult r = shell("set x<y || echo refused 1\n"
                              "set a b=1 || echo refused 2\n"
                              "set =x || echo refused 3\n");
    EXPECT_EQ(test::trimLines(r.out), "refused 1\nrefused 2\nrefused 3\n");
    // Each refusal also counts as a failed command, which is what lets the || branches print. The
    // second message names the variable as A although it was typed as a.
    EXPECT_EQ(r.err, "set: Can't input-redirect on built-in commands.\n"
                     "A: Invalid variable name.\n"
                     "set: Invalid variable name.\n");
}

TEST_F(EchoSet, HugeValuesAreRefusedAndProgramsStillStart) {
    // 1 << 20 is 1,048,576 characters in a single value, while the list below comes to 68,890
    // characters in 10,000 short entries. The first has to be refused and the second accepted.
    std::string big(1 << 20, 'x');
    std::string list;
    for (int i = 0; i < 10000; ++i)
        list += "/e" + std::to_string(i) + ":";
    test::RunResult r = shell("set TRELKBIG=" + big +
                              "\n"
                              "printenv TRELKBIG || echo unset\n"
                              "set TRELKL+=" +
                              list +
                              "\n"
                              "printenv TRELKL | tr : \"\\n\" | wc -l\n");
    EXPECT_EQ(r.err, "set: TRELKBIG: Bad parameter\n");
    // `unset` shows that the refused value was not stored and that printenv could still start. The
    // count is 10000 because the list's closing colon is not kept: 9,999 separators turned into
    // newlines, plus the one printenv writes.
    EXPECT_EQ(test::trimLines(r.out), "unset\n10000\n");
}

} // namespace
} // namespace trelk
