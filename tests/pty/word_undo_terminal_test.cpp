// Word kills, the word moves on Ctrl+arrows, and undo as a user types them
// on a terminal.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using trelk::test::TempDir;
using trelk::test::TerminalScreen;

// Alt sends ESC before the key, here the DEL byte 0x7f. ALT_D is written as two literals because
// "d" is a hex digit and would be read as part of the \x1b escape. In CTRL_BS the 5 is the
// modifier for Ctrl.
const std::string ALT_BS = "\x1b\x7f", CTRL_BS = "\x1b[127;5u",
                  ALT_D = "\x1b"
                          "d";
const std::string CTRL_LEFT = "\x1b[1;5D", CTRL_RIGHT = "\x1b[1;5C", UNDO = "\x1f", CTRL_Z = "\x1a",
                  HOME = "\x1b[H", ENTER = "\r";

class WordUndo : public trelk::test::ShellTerminal {
  protected:
    // A skip raised in the base SetUp returns only from that function, so it is checked here
    // before a shell is started.
    void SetUp() override {
        ShellTerminal::SetUp();
        if (!IsSkipped())
            start();
    }

    // Sends the next byte only once the output has grown, or after the default wait of waitUntil.
    // Any output counts, so a caller still has to wait for the finished row. Text must be one-byte
    // characters, as each byte is typed separately.
    void typeSlowly(const std::string &text) {
        for (char c : text) {
            std::size_t before = term->output().size();
            term->type(std::string(1, c));
            term->waitUntil([&] { return term->output().size() > before; });
        }
    }
};

// Columns count from 0 and include the "> " prompt. Alt+Backspace leaves the blank before "three",
// so the cursor is at 15 though the trimmed row has 14 characters. Alt+D at 7 takes "one" and its
// blank: bringing them back ends at 7 + 4 = 11.
TEST_F(WordUndo, WordKeysKillAndMoveByWords) {
    struct Step {
        std::string keys, row;
        int column;
    } steps[] = {
        {"echo one two three", "> echo one two three", 20},
        {ALT_BS, "> echo one two", 15},
        {CTRL_BS, "> echo one", 11},
        {CTRL_LEFT + CTRL_LEFT, "> echo one", 2},
        {CTRL_RIGHT, "> echo one", 7},
        {ALT_D, "> echo", 7},
        {"\x19", "> echo one", 11}, // Ctrl+Y brings back what Alt+D took
    };
    // The steps edit one and the same line, so each expects what the step before it left.
    for (const Step &s : steps)
        expectAfter(s.keys, s.row, s.column);
}

// A kill is undone as one step, then typing goes back word by word. Undoing "world" also takes the
// blank before it (column 12), whereas the kill had left that blank (column 13).
TEST_F(WordUndo, UndoTakesTypingBackAWordAtATimeToTheEmptyPrompt) {
    typeSlowly("echo hello world");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> echo hello world", 18); }))
        << term->dump();
    struct Step {
        std::string keys, row;
        int column;
    } steps[] = {
        {ALT_BS, "> echo hello", 13},
        {UNDO, "> echo hello world", 18},
        {UNDO, "> echo hello", 12},
        {CTRL_Z, "> echo", 6},
        {UNDO, "> ", 2},
        {UNDO, "> ", 2}, // nothing older than the prompt's line
        {"ls" + UNDO, "> ", 2},
    };
    for (const Step &s : steps)
        expectAfter(s.keys, s.row, s.column);
    // Nothing was run by the keys: the next line still runs.
    expectAfter("echo ran" + ENTER, "> ", 2);
    // hasRow compares whole rows, so the typed line "> echo ran" does not match, only the
    // command's output.
    EXPECT_TRUE(term->hasRow("ran")) << term->dump();
}

} // namespace
