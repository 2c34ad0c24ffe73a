// Completion as a user sees it on a terminal: the common part, the listing
// on a second TAB, quoting, and the menu stepped, cancelled and fixed.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

const std::string TAB = "\t", ALT_ENTER = "\x1b\r", ESC = "\x1b", ENTER = "\r", CTRL_U = "\x15";

class CompletionAtTheTerminal : public trelk::test::ShellTerminal {
  protected:
    void SetUp() override {
        ShellTerminal::SetUp();
        if (IsSkipped())
            return;
        for (const char *name : {"alpha.txt", "alpine.txt", "my file.txt", "zeta/.keep"})
            dir.write(name, "");
        start();
    }
};

TEST_F(CompletionAtTheTerminal, CommonPartThenTheListingOnTheSecondTab) {
    expectAfter("rem al" + TAB, "> rem alp", 9);
    term->type(TAB);
    EXPECT_TRUE(term->waitUntil([&] {
        for (int r = 0; r < 24; ++r)
            if (term->row(r).find("alpha.txt") != std::string::npos &&
                term->row(r).find("alpine.txt") != std::string::npos)
                return true;
        return false;
    })) << term->dump();
    // The line comes back below the listing, as it was.
    EXPECT_TRUE(term->waitUntil([&] { return term->shows("> rem alp", 9); })) << term->dump();
}

TEST_F(CompletionAtTheTerminal, NamesThatNeedItAreQuotedAndDirectoriesGetTheirSeparator) {
    // A finished file name is followed by a blank; a directory is not.
    expectAfter("rem my" + TAB, "> rem \"my file.txt\"", 20);
    expectAfter(CTRL_U + "rem ze" + TAB, "> rem zeta/", 11);
}

TEST_F(CompletionAtTheTerminal, MenuStepsCancelsAndFixes) {
    expectAfter("rem al" + ALT_ENTER, "> rem alpha.txt", 15);
    expectAfter(TAB, "> rem alpine.txt", 16);
    expectAfter(ESC, "> rem al", 8);
    expectAfter(ALT_ENTER, "> rem alpha.txt", 15);
    expectAfter(TAB + TAB, "> rem alpha.txt", 15); // wraps round
    expectAfter(ENTER, "> rem alpha.txt", 15);     // fixed, not run
}

} // namespace
