// Suggestions from history as a user sees them: the rest of an earlier line
// dimmed after the cursor, taken with Right, End or the word keys, and never
// part of the line until taken.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

const std::string RIGHT = "\x1b[C", LEFT = "\x1b[D", END = "\x1b[F", ENTER = "\r";
const std::string ALT_F = "\x1b"
                          "f",
                  CTRL_RIGHT = "\x1b[1;5C";

class Suggestion : public trelk::test::ShellTerminal {
  protected:
    void start(std::map<std::string, std::string> env = {}, int columns = 80) {
        ScreenOptions options;
        options.env = env;
        options.columns = columns;
        ShellTerminal::start(options);
    }
};

TEST_F(Suggestion, NewestMatchingLineShowsDimmedAfterTheCursorAndRightTakesIt) {
    start();
    run("echo second one");
    run("echo first");
    run("echo seconds");
    std::string sent = expectAfter("echo s", "> echo seconds", 8);
    EXPECT_NE(sent.find("\x1b"
                        "7\x1b[2meconds\x1b"
                        "8"),
              std::string::npos)
        << ::testing::PrintToString(sent);
    // A typed character that the suggestion goes on with is all that is
    // written; one it does not go on with brings an older line.
    EXPECT_EQ(expectAfter("e", "> echo seconds", 9), "e");
    expectAfter("cond ", "> echo second one", 14);
    expectAfter("x", "> echo second x", 15);
    expectAfter("\x08", "> echo second one", 14);
    expectAfter(RIGHT, "> echo second one", 17);
    run("");
    EXPECT_TRUE(term->hasRow("second one")) << term->dump();
}

TEST_F(Suggestion, IsNoPartOfTheLineUntilTaken) {
    struct Case {
        std::string keys, row;
        int column;
        std::string ran;
    } cases[] = {
        {"echo al", "> echo alpha beta gamma", 9, "al"},
        {"echo al" + ALT_F, "> echo alpha beta gamma", 12, "alpha"},
        {"echo al" + ALT_F + CTRL_RIGHT, "> echo alpha beta gamma", 17, "alpha beta"},
        {"echo al" + END, "> echo alpha beta gamma", 23, "alpha beta gamma"},
        {"echo al" + LEFT, "> echo al", 8, "al"}, // any other key as ever
    };
    for (const Case &c : cases) {
        start();
        run("echo alpha beta gamma");
        expectAfter("\x0c", "> ", 2); // the screen cleared: only what runs now shows
        expectAfter(c.keys, c.row, c.column);
        run("");
        EXPECT_TRUE(term->hasRow(c.ran)) << ::testing::PrintToString(c.keys) << term->dump();
    }
}

TEST_F(Suggestion, HistoryTextShowsControlCharactersAsCarets) {
    start();
    // Ctrl+V ESC puts an escape into the line: a title change when written
    // raw. The quotes and signs are data.
    // (The escape goes alone, or it would start an Alt key.)
    expectAfter("rem x\x16\x1b", "> rem x^[", 9);
    run("]0;pwned\x16\x07 `x` & | < > ^ \" %");
    std::string sent = expectAfter("rem x", "> rem x^[]0;pwned^G `x` & | < > ^ \" %", 7);
    EXPECT_EQ(sent.find("\x1b]"), std::string::npos) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent.find('\x07'), std::string::npos) << ::testing::PrintToString(sent);
}

TEST_F(Suggestion, OffBySettingOnADumbTerminalAndWhenTheRowIsFull) {
    for (const auto &[name, value] :
         std::map<std::string, std::string>{{"TRELKSUGGEST", "0"}, {"TERM", "dumb"}}) {
        start({{name, value}});
        run("echo hello");
        expectAfter("echo h", "> echo h", 8);
    }
    start({{"TRELKSUGGEST", "OFF"}});
    run("echo hello");
    expectAfter("echo h", "> echo h", 8);
    // A narrow window: the suggestion is cut before the last column, and a
    // line that goes on to the next row gets none.
    start({}, 20);
    run("echo abcdefghijklmnopqrstuvwxyz");
    expectAfter("echo ab", "> echo abcdefghijkl", 9);
    expectAfter("cdefghijklmn", "n", 1);
    EXPECT_EQ(term->row(term->cursorRow() - 1), "> echo abcdefghijklm") << term->dump();
}

TEST_F(Suggestion, ColourFromTheSetting) {
    start({{"TRELKSUGGESTCOLOR", "36"}});
    run("echo hello");
    expectAfter("echo h", "> echo hello", 8);
    EXPECT_EQ(term->cellForeground(term->cursorRow(), 8), 6) << term->dump();
    EXPECT_EQ(term->cellForeground(term->cursorRow(), 7), -1) << "the typed text";
    // Anything but parameters is refused: the default dim stays.
    start({{"TRELKSUGGESTCOLOR", "36m\x1b]0;x"}});
    run("echo hello");
    std::string sent = expectAfter("echo h", "> echo hello", 8);
    EXPECT_NE(sent.find("\x1b[2mello"), std::string::npos) << ::testing::PrintToString(sent);
}

} // namespace
