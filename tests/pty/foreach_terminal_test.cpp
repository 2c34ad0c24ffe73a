// foreach typed at the terminal: the body is read with the line editor at
// the secondary prompt.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

class ForeachAtTheTerminal : public trelk::test::ShellTerminal {
  protected:
    bool waitFor(const std::string &row) {
        return term->waitUntil([&] { return term->hasRow(row); });
    }
};

TEST_F(ForeachAtTheTerminal, BodyLinesAreReadAtTheSecondaryPromptUpToEnd) {
    start();
    term->type("foreach f one two\r");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("? ", 2); })) << term->dump();
    term->type("echo [$f]\r");
    ASSERT_TRUE(waitFor("? echo [$f]")) << term->dump();
    term->type("end\r");
    EXPECT_TRUE(waitFor("[one]")) << term->dump();
    EXPECT_TRUE(waitFor("[two]")) << term->dump();
    EXPECT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
}

TEST_F(ForeachAtTheTerminal, TheSecondaryPromptIsExpandedAndCtrlCRunsNothing) {
    ScreenOptions options;
    options.env["TRELKPROMPT2"] = "loop$g ";
    start(options);
    term->type("foreach f one\r");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("loop> ", 6); })) << term->dump();
    term->type("echo ran $f\r");
    ASSERT_TRUE(waitFor("loop> echo ran $f")) << term->dump();
    // Ctrl+C goes to the editor once it shows the next secondary prompt,
    // not to the terminal driver between two lines.
    ASSERT_TRUE(term->waitUntil([&] { return term->cursorRow() == 2 && term->shows("loop> ", 6); }))
        << term->dump();
    term->type("\x03");
    EXPECT_TRUE(waitFor("^C")) << term->dump();
    EXPECT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
    EXPECT_FALSE(term->hasRow("ran one")) << term->dump();
}

} // namespace
