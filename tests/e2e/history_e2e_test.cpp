// History references and the history command as a user sees them: lines
// piped into the shell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace trelk {
namespace {

class HistorySession : public test::ShellSession {};

TEST_F(HistorySession, ListingIsNumberedAndEndsWithItself) {
    // A line is recorded before it runs, so history lists itself. Repeated lines are each kept,
    // but the blank one takes no number: the last history is 4, not 5.
    test::RunResult r = shell("history\nrem a\nrem a\n   \nhistory\n");
    EXPECT_EQ(r.out, "   1 : history\n"
                     "   1 : history\n   2 : rem a\n   3 : rem a\n   4 : history\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(HistorySession, ReferencesRunTheExpandedLineAndEchoIt) {
    // A reference at the start of a line is echoed in its expanded form, and that form is what
    // gets recorded. !-2 c takes the line two back, rem a, and adds c. !?cp?:0-1 finds the line
    // containing cp and keeps words 0 to 1, rem cp, with the redirection still attached.
    struct Case {
        const char *input;
        const char *out;
        const char *err;
        // Extra arguments for the shell. Two rows share the same input and differ only here, to
        // show what the option changes.
        std::vector<std::string> args;
    } cases[] = {
        {"rem first\n!!\nhistory\n",
         "rem first\n   1 : rem first\n   2 : rem first\n   3 : history\n",
         "",
         {}},
        {"rem a\nrem b\n!1\nhistory 2\n", "rem a\n   3 : rem a\n   4 : history 2\n", "", {}},
        {"rem a\nrem b\n!-2 c\nhistory 2\n", "rem a c\n   3 : rem a c\n   4 : history 2\n", "", {}},
        {"history 1\n!:0 2\n",
         "   1 : history 1\nhistory 2\n   1 : history 1\n   2 : history 2\n",
         "",
         {}},
        {"rem cp -r src dst\n!?cp?:0-1 >!out.txt\nhistory 1\n",
         "rem cp >!out.txt\n   3 : history 1\n",
         "",
         {}},
        // An embedded reference needs the option and is not echoed.
        {"rem one two\nrem x !$\nhistory 2\n",
         "   2 : rem x two\n   3 : history 2\n",
         "",
         {"--anywhere_history+"}},
        {"rem one two\nrem x !$\nhistory 2\n", "   2 : rem x !$\n   3 : history 2\n", "", {}},
        {"cd..\nhistory\n", "   1 : cd ..\n   2 : history\n", "", {}},
    };
    for (const Case &c : cases) {
        test::RunResult r = shell(c.input, c.args);
        EXPECT_EQ(r.out, c.out) << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}

TEST_F(HistorySession, MissingEventRunsNothing) {
    // The first three references meet an empty history, the last two one that holds a single line.
    // None of them is recorded, so rem a is still number 1 and history number 2.
    test::RunResult r = shell("!!\n!1\n!-1\nrem a\n!9\n!nosuch\nhistory\n");
    // Each failed reference is echoed as the empty line it left.
    EXPECT_EQ(r.out, "\n\n\n\n\n   1 : rem a\n   2 : history\n");
    EXPECT_EQ(r.err, "!: Event Not Found\n!1: Event Not Found\n!-1: Event Not Found\n"
                     "!9: Event Not Found\nnosuch: Event Not Found\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(HistorySession, ListingRedirectedToAFileIsRaw) {
    test::RunResult r = shell("rem \x1b[1m\nhistory >list.txt\n");
    EXPECT_EQ(r.out, "");
    // The escape byte must reach the file unchanged, and the history line is recorded with its
    // redirection.
    EXPECT_EQ(test::readFile(dir.file("list.txt")),
              "   1 : rem \x1b[1m\n   2 : history >list.txt\n");
}

} // namespace
} // namespace trelk
