// The line editor as a user sees it on a terminal: keys typed as xterm sends
// them, the screen read through a terminal emulator.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", UP = "\x1b[A", DOWN = "\x1b[B";
const std::string HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~", INS = "\x1b[2~";
const std::string BACKSPACE = "\x7f", ENTER = "\r";

std::string times(int n, const std::string &keys) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += keys;
    return out;
}

class LineEditor : public trelk::test::ShellTerminal {
  protected:
};

TEST_F(LineEditor, KeysMoveInsertAndDeleteWhereTheCursorShows) {
    start();
    struct Step {
        std::string keys, row;
        int column;
    } steps[] = {
        {"echo hello world", "> echo hello world", 18},
        {times(5, LEFT) + "X", "> echo hello Xworld", 14},
        {"\x01", "> echo hello Xworld", 2},  // Ctrl+A
        {"\x05", "> echo hello Xworld", 19}, // Ctrl+E
        {HOME + RIGHT + RIGHT, "> echo hello Xworld", 4},
        {END + BACKSPACE, "> echo hello Xworl", 18},
        {HOME + DEL, "> cho hello Xworl", 2},
        {"\x1b"
         "f",
         "> cho hello Xworl", 6}, // Alt+F: the next word
        {"\x1b"
         "f\x1b"
         "b",
         "> cho hello Xworl", 6}, // Alt+B: back to its start
        {"\x0b", "> cho", 6},     // Ctrl+K: kill to the end
        {BACKSPACE, "> cho", 5},
        {"\x02\x14", "> coh", 5},                      // Ctrl+B, Ctrl+T: transpose
        {"\x14", "> cho", 5},                          // at the end: the last two
        {HOME + INS + "ech" + INS + "o", "> echo", 6}, // overwrite, then insert
        {"\x15", "> ", 2},                             // Ctrl+U
    };
    for (const Step &s : steps)
        expectAfter(s.keys, s.row, s.column);
}

TEST_F(LineEditor, TransposeAtTheEndSwapsTheLastTwo) {
    start();
    expectAfter("echo ab\x14", "> echo ba", 9);
    expectAfter(ENTER, "> ", 2);
    EXPECT_TRUE(term->hasRow("ba")) << term->dump();
}

TEST_F(LineEditor, LongLineIsEditedInItsMiddleAcrossRows) {
    start();
    std::string text;
    for (int i = 0; i < 245; ++i)
        text += static_cast<char>('a' + i % 26);
    std::string line = "echo " + text; // 250 characters after the prompt
    term->type(line);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->cursorRow() == 3 && term->cursorColumn() == 12;
    })) << term->dump();
    // 130 characters back: index 120 of the line, on the second row.
    std::string edited = line.substr(0, 120) + "XYZ" + line.substr(120);
    term->type(times(130, LEFT) + "XYZ");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(0) == "> " + edited.substr(0, 78) &&
               term->row(1) == edited.substr(78, 80) && term->row(2) == edited.substr(158, 80) &&
               term->row(3) == edited.substr(238) && term->cursorRow() == 1 &&
               term->cursorColumn() == 45;
    })) << term->dump();
    // Deleting on both sides pulls the rows after it back.
    edited.erase(121, 4); // Backspace twice, Del twice
    term->type(BACKSPACE + BACKSPACE + DEL + DEL);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(1) == edited.substr(78, 80) && term->row(3) == edited.substr(238) &&
               term->cursorRow() == 1 && term->cursorColumn() == 43;
    })) << term->dump();
    // Home goes back up to the first row, End down to the last.
    expectAfter(HOME, term->row(0), 2);
    EXPECT_EQ(term->cursorRow(), 0);
    term->type(END);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->cursorRow() == 3 && term->cursorColumn() == 11;
    })) << term->dump();
    term->type(ENTER);
    std::string output = edited.substr(5);
    ASSERT_TRUE(term->waitUntil([&] { return term->row(4) == output.substr(0, 80); }))
        << term->dump();
}

TEST_F(LineEditor, CharactersOfSeveralBytesMoveAndGoWhole) {
    start();
    // e with a combining acute, a wide character, an accented letter.
    const std::string eAcute = "e\xcc\x81", wide = "\xe6\x97\xa5", uUml = "\xc3\xbc";
    expectAfter("echo a" + eAcute + wide + uUml + "z", "> echo a" + eAcute + wide + uUml + "z", 13);
    expectAfter(LEFT + LEFT, "> echo a" + eAcute + wide + uUml + "z", 11);
    expectAfter(BACKSPACE, "> echo a" + eAcute + uUml + "z", 9);
    expectAfter(LEFT + "x", "> echo ax" + eAcute + uUml + "z", 9);
    expectAfter(DEL, "> echo ax" + uUml + "z", 9);
    expectAfter(ENTER, "> ", 2);
    EXPECT_TRUE(term->hasRow("ax" + uUml + "z")) << term->dump();
}

TEST_F(LineEditor, WideCharacterThatDoesNotFitStartsTheNextRow) {
    ScreenOptions narrow;
    narrow.columns = 20;
    start(narrow);
    const std::string wide = "\xe6\x97\xa5"; // two columns
    // The prompt and "echo " take 7 columns; 6 wide characters fill 19, the
    // seventh goes to the next row.
    std::string line = "echo " + times(7, wide) + "ab";
    term->type(line);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(0) == "> echo " + times(6, wide) && term->row(1) == wide + "ab" &&
               term->cursorRow() == 1 && term->cursorColumn() == 4;
    })) << term->dump();
    term->type(LEFT + LEFT + LEFT);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->cursorRow() == 1 && term->cursorColumn() == 0;
    })) << term->dump();
    term->type(LEFT);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->cursorRow() == 0 && term->cursorColumn() == 17;
    })) << term->dump();
    term->type("x");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(0) == "> echo " + times(5, wide) + "x" + wide &&
               term->row(1) == wide + "ab" && term->cursorRow() == 0 && term->cursorColumn() == 18;
    })) << term->dump();
    // One more column and the sixth no longer fits either: the cursor stands
    // on it, at the start of the next row.
    term->type("y");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(0) == "> echo " + times(5, wide) + "xy" &&
               term->row(1) == wide + wide + "ab" && term->cursorRow() == 1 &&
               term->cursorColumn() == 0;
    })) << term->dump();
    expectAfter(RIGHT, wide + wide + "ab", 2);
}

TEST_F(LineEditor, ShiftJisCharactersAreTwoBytesAndTwoColumns) {
    if (!trelk::test::haveLocale("ja_JP.SJIS"))
        GTEST_SKIP() << "no ja_JP.SJIS locale (localedef -f SHIFT_JIS -i ja_JP ja_JP.SJIS)";
    ScreenOptions options;
    options.shiftJis = true;
    options.env["LANG"] = "ja_JP.SJIS";
    start(options);
    // Characters whose trail byte is a backslash or a caret elsewhere.
    const std::string so = "\xe3\x82\xbd", hyo = "\xe8\xa1\xa8", nihon = "\xe6\x97\xa5\xe6\x9c\xac";
    expectAfter("echo " + so + hyo + nihon + "a", "> echo " + so + hyo + nihon + "a", 16);
    expectAfter(LEFT + LEFT + LEFT, "> echo " + so + hyo + nihon + "a", 11);
    expectAfter(BACKSPACE, "> echo " + so + nihon + "a", 9);
    expectAfter(ENTER, "> ", 2);
    EXPECT_TRUE(term->hasRow(so + nihon + "a")) << term->dump();
}

TEST_F(LineEditor, UpPreviewsRecalledLinesAndRunsOfEqualLinesPassInOneStep) {
    start();
    for (const char *line : {"echo uno", "echo dos", "echo dos"}) {
        term->type(std::string(line) + ENTER);
        ASSERT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
    }
    // On an empty line the preview shows the newest line, then the older one.
    expectAfter(UP, "> echo dos", 10);
    expectAfter(UP, "> echo uno", 10);
    expectAfter(DOWN, "> echo dos", 10);
    // Any other key takes the line and does its own work.
    expectAfter(LEFT, "> echo dos", 9);
    // With a word typed, only lines that go on from it are offered.
    // (the suggestion from history shows the rest dimmed meanwhile).
    expectAfter("\x15"
                "echo u",
                "> echo uno", 8);
    expectAfter(UP, "> echo uno", 10);
    term->type(ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->hasRow("uno") && term->shows("> ", 2); }))
        << term->dump();
}

TEST_F(LineEditor, WsKeySetMovesWithItsOwnKeys) {
    ScreenOptions ws;
    ws.args = {"-f", "-q", "-z"};
    start(ws);
    expectAfter("echo abc", "> echo abc", 10);
    expectAfter("\x13\x13", "> echo abc", 8); // Ctrl+S: left
    expectAfter("\x07", "> echo ac", 8);      // Ctrl+G: delete
    expectAfter("\x04", "> echo ac", 9);      // Ctrl+D: right
    expectAfter("\x01", "> echo ac", 7);      // Ctrl+A: word back
}

TEST_F(LineEditor, CtrlCAbortsTheLineAndCtrlDEndsTheShell) {
    ScreenOptions options;
    options.args = {"-f", "-q", "--ctrl_d_eof"};
    start(options);
    term->type("echo never\x03");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(0) == "> echo never^C" && term->shows("> ", 2);
    })) << term->dump();
    term->type("echo a^" + ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->shows(">", 1); })) << term->dump();
    term->type("b" + ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->hasRow("a b") && term->shows("> ", 2); }))
        << term->dump();
    term->type("x\x04"); // not on an empty line: nothing happens
    term->type(BACKSPACE + "\x04");
    EXPECT_EQ(term->waitForExit(), 0) << term->dump();
    EXPECT_TRUE(term->hasRow("Good bye!")) << term->dump();
}

TEST_F(LineEditor, QuotedControlCharacterShowsInCaretFormAndIsOneByte) {
    start();
    expectAfter("echo a\x16\x01"
                "b>out.txt",
                "> echo a^Ab>out.txt", 19);
    term->type(ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
    EXPECT_EQ(trelk::test::readFile(dir.file("out.txt")), "a\x01"
                                                          "b\n");
}

TEST_F(LineEditor, KeynameInsertsTheNameOfTheNextKey) {
    start();
    expectAfter("\x1bn\x1b[15~", "> F5", 4);
    expectAfter(" \x1bn\x1b[1;5D", "> F5 CTRL_LEFT", 14);
    expectAfter(" \x1bn\x1bx", "> F5 CTRL_LEFT ALT_X", 20);
}

TEST_F(LineEditor, MarkShowsInItsColour) {
    // Setting the mark changes no text: wait for the colours themselves.
    start();
    term->type("abc" + LEFT + std::string(1, '\0'));
    EXPECT_TRUE(term->waitUntil([&] { return term->cellHasBackground(0, 4, 5); }))
        << "magenta under the mark\n"
        << term->dump();
    EXPECT_TRUE(term->shows("> abc", 4));
    EXPECT_FALSE(term->cellHasBackground(0, 3, 5));
    term->type(END + std::string(1, '\0'));
    EXPECT_TRUE(term->waitUntil([&] {
        return term->cellHasBackground(0, 5, 5) && !term->cellHasBackground(0, 4, 5);
    })) << "a marked blank after the text, the old mark plain again\n"
        << term->dump();

    ScreenOptions reverse;
    reverse.env["TRELKMARKCOLOR"] = "7/0";
    start(reverse);
    term->type("abc" + HOME + std::string(1, '\0'));
    EXPECT_TRUE(term->waitUntil([&] { return term->cellIsReverse(0, 2); })) << term->dump();
    EXPECT_FALSE(term->cellIsReverse(0, 3));
}

TEST_F(LineEditor, CommandsRunWithTheTerminalAsItWas) {
    start();
    term->type("stty -a" + ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> ", 2) && term->cursorRow() > 1; }))
        << term->dump();
    std::string all = term->dump();
    for (const char *mode : {"icanon", "isig", "echo", "ixon"}) {
        EXPECT_NE(all.find(mode), std::string::npos) << mode << "\n" << all;
        EXPECT_EQ(all.find(std::string("-") + mode + " "), std::string::npos) << mode << "\n"
                                                                              << all;
    }
}

// With option direct_key the keys are read from the terminal itself: no
// echo, each key at once, Ctrl+C a key like any other; commands still get
// the terminal as it was.
TEST_F(LineEditor, DirectKeyReadsTheTerminalItself) {
    start();
    term->type("option +direct_key" + ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> ", 2) && term->cursorRow() == 1; }))
        << term->dump();
    expectAfter("echo typed", "> echo typed", 12);
    term->type(ENTER);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(2) == "typed" && term->cursorRow() == 3 && term->shows("> ", 2);
    })) << term->dump();
    term->type("echo never\x03");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(3) == "> echo never^C" && term->cursorRow() == 4 && term->shows("> ", 2);
    })) << term->dump();
    term->type("stty -a" + ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> ", 2) && term->cursorRow() > 5; }))
        << term->dump();
    std::string all = term->dump();
    for (const char *mode : {"icanon", "isig", "echo"})
        EXPECT_EQ(all.find(std::string("-") + mode + " "), std::string::npos) << mode << "\n"
                                                                              << all;
}

// Overwrite mode shows the lower half of the cell, insert mode the whole
// cell (a block, not whatever the terminal's default is).
TEST_F(LineEditor, CursorShapeFollowsOverwriteAndInsert) {
    start();
    const std::string lowerHalf = "\x1b[4 q", wholeCell = "\x1b[2 q";
    term->type(INS);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->output().find(lowerHalf) != std::string::npos;
    })) << ::testing::PrintToString(term->output());
    term->type(INS);
    EXPECT_TRUE(term->waitUntil([&] {
        return term->output().find(wholeCell, term->output().find(lowerHalf)) != std::string::npos;
    })) << ::testing::PrintToString(term->output());
    EXPECT_EQ(term->output().find("\x1b[0 q"), std::string::npos);
}

TEST_F(LineEditor, LinesTypedWhileACommandRunsAreReadAsTyped) {
    start();
    // The second line arrives while the terminal is in its line mode, which
    // turns Enter into a newline.
    term->type("sleep 1" + ENTER);
    ASSERT_TRUE(
        term->waitUntil([&] { return term->cursorRow() == 1 && term->cursorColumn() == 0; }));
    term->type("echo ahead" + ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->hasRow("ahead") && term->shows("> ", 2); }))
        << term->dump();
}

TEST_F(LineEditor, WorksWhenTheTerminalNeverAnswersTheCursorReport) {
    ScreenOptions silent;
    silent.answerCursorReports = false;
    silent.columns = 30;
    start(silent);
    std::string line = "echo " + times(40, "x");
    expectAfter(line, times(17, "x"), 17);
    expectAfter(times(20, LEFT), "> echo " + times(23, "x"), 27);
    expectAfter("y", "> echo " + times(20, "x") + "y" + times(2, "x"), 28);
    EXPECT_EQ(term->row(1), times(18, "x")) << term->dump();
}

TEST_F(LineEditor, BadInputStaysSound) {
    start();
    const std::string replacement = "\xef\xbf\xbd";
    // Bytes that are no UTF-8, an unknown and a cut-off sequence, a lone
    // lead byte at the end of what arrived.
    // The cut-off sequence ends at Ctrl+B, which still moves left.
    term->type("echo a\xff\xfe"
               "b\x1b[99~c\x1b[1;\x02");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->shows("> echo a" + replacement + replacement + "bc", 11);
    })) << term->dump();
    term->type("\x05"
               "d\xc3");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->shows("> echo a" + replacement + replacement + "bcd" + replacement, 14);
    })) << term->dump();
    // A burst far larger than any buffer, then a line of its own.
    term->type("\x15" + times(100000, "y"));
    // 2 + 100000 columns: the last row holds two.
    ASSERT_TRUE(term->waitUntil(
        [&] { return term->shows("yy", 2) && term->row(term->cursorRow() - 1) == times(80, "y"); },
        20000))
        << term->dump();
    term->type("\x15"
               "echo done" +
               ENTER);
    ASSERT_TRUE(
        term->waitUntil([&] { return term->hasRow("done") && term->shows("> ", 2); }, 20000))
        << term->dump();
}

TEST_F(LineEditor, ResizeDrawsTheLineForTheNewWidth) {
    start();
    std::string line = "echo " + times(95, "r"); // ends at row 1, column 22
    term->type(line);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->cursorRow() == 1 && term->cursorColumn() == 22;
    })) << term->dump();
    term->resize(24, 40);
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(0) == "> " + line.substr(0, 38) && term->row(1) == line.substr(38, 40) &&
               term->row(2) == line.substr(78) && term->cursorRow() == 2 &&
               term->cursorColumn() == 22;
    })) << term->dump();
}

// The terminal echoes ^C where Ctrl+C ends a program; the prompt after it
// starts on a row of its own, not behind the ^C.
TEST_F(LineEditor, PromptAfterAProgramEndedByCtrlCStartsItsOwnRow) {
    dir.write("ready", "#!/bin/sh\necho ready\nexec sleep 30\n", 0755);
    start();
    term->type("./ready" + ENTER);
    ASSERT_TRUE(term->waitUntil([&] { return term->hasRow("ready"); })) << term->dump();
    term->type("\x03");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> ", 2) && term->cursorRow() > 1; }))
        << term->dump();
    EXPECT_EQ(term->row(term->cursorRow() - 1), "^C") << term->dump();
    EXPECT_EQ(term->row(term->cursorRow()), ">") << term->dump();
}

TEST_F(LineEditor, HangingUpEndsTheShell) {
    start();
    term->type("echo half");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> echo half", 11); }));
    EXPECT_NE(term->hangUpAndWait(), -1) << "the shell did not end";
}

} // namespace
