#pragma once
// What most terminal tests share: a shell started on a screen in a temporary
// directory of the test's own (the test is skipped when the shell is not
// built), keys typed and the cursor's row waited for.

#include "pty/terminal_screen.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace trelk::test {

class ShellTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (trelkPath().empty() || trelkCmdPath().empty())
            GTEST_SKIP() << "the shell is not built";
    }

    // Starts the shell and waits for its first prompt.
    TerminalScreen &start(const ScreenOptions &options = {}) {
        term = startShell(options);
        return *term;
    }

    // A shell of its own in the same directory, for tests of several at once.
    std::unique_ptr<TerminalScreen> startShell(const ScreenOptions &options) {
        auto shell = std::make_unique<TerminalScreen>(dir.path(), options);
        EXPECT_TRUE(shell->started());
        EXPECT_TRUE(shell->waitUntil([&] { return shell->shows("> ", 2); })) << shell->dump();
        return shell;
    }

    // Types the keys and waits for the cursor's row to show the text with
    // the cursor at the column; what the shell wrote for them.
    std::string expectAfter(const std::string &keys, const std::string &text, int column) {
        std::size_t before = term->output().size();
        term->type(keys);
        EXPECT_TRUE(term->waitUntil([&] { return term->shows(text, column); }))
            << "after " << ::testing::PrintToString(keys) << ", cursor at " << term->cursorColumn()
            << "\n"
            << term->dump();
        return term->output().substr(before);
    }

    // Runs the line and waits for the prompt after it.
    void run(const std::string &line) {
        std::size_t before = term->output().size();
        term->type(line + "\r");
        ASSERT_TRUE(term->waitUntil([&] {
            return term->output().size() > before && term->shows("> ", 2);
        })) << term->dump();
    }

    TempDir dir;
    std::unique_ptr<TerminalScreen> term;
};

} // namespace trelk::test
