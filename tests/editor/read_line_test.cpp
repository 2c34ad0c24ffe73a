// Lines read from keys: what each editing key does to the line, the results
// of the line reader, continuation lines and the recall list.

#include "editor_fixture.h"

#include "editor/edit_functions.h"
#include "state/variables.h"

namespace trelk {
namespace {

using test::EditorFixture;

// Tests feed bytes as a terminal would send them and check what the reader makes of them. Most go
// through readKeys and text(), which give one read's result and the line it left. Tests of joined,
// pasted or recalled lines queue input with keys() and call readLine themselves, and some history
// tests call the edit functions on the shell directly. A positive result is the line's length in
// bytes, 0 a blank line, -1 the end of input and -2 an abort.
class ReadLine : public EditorFixture {};

// These are the byte sequences a terminal sends, so Backspace is 0x7f and Enter a carriage return.
// Adding them to a literal works because each constant is a std::string.
const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H", END = "\x1b[F";
const std::string DEL = "\x1b[3~", INS = "\x1b[2~", BS = "\x7f", ENTER = "\r";

TEST_F(ReadLine, EditingKeysShapeTheLine) {
    // Some literals are cut in two after a hex escape because such an escape takes every hex digit
    // that follows. "\x1bb" would be a single escape with the value 0x1bb, not ESC and then b.
    // "\x1bn" needs no cut, since n is no hex digit.
    struct Case {
        std::string keys;
        // Bytes in the accepted line, or the code for a read that gave none. Overwriting shows in
        // the count: "abc", Home, Ins, "xy", Ins, "z" replaces a and b, then inserts z before c,
        // which makes 4.
        int result;
        // Compared only when the result is positive, so the empty strings beside 0, -1 and -2 are
        // fillers.
        std::string line;
    } cases[] = {
        {"abc" + ENTER, 3, "abc"},
        {"ab" + LEFT + BS + ENTER, 1, "b"},
        {"ab" + HOME + BS + ENTER, 1, "b"}, // at the start: the character under the cursor
        {"abc" + LEFT + LEFT + DEL + ENTER, 2, "ac"},
        {"abcd" + LEFT + LEFT + "\x0b" + ENTER, 2, "ab"}, // Ctrl+K
        {"abc" + LEFT + LEFT + "\x14" + ENTER, 3, "bac"}, // Ctrl+T
        {"ab\x14" + ENTER, 2, "ba"},
        {"ab" + HOME +
             "\x14"
             "x" +
             ENTER,
         3, "axb"},
        {"abc" + HOME + INS + "xy" + INS + "z" + ENTER, 4, "xyzc"},
        {"one two\x1b"
         "b"
         "x" +
             ENTER,
         8, "one xtwo"}, // Alt+B
        {"one two" + HOME +
             "\x1b"
             "f"
             "x" +
             ENTER,
         8, "one xtwo"},
        {"a\x16\x01"
         "b" +
             ENTER,
         3,
         "a\x01"
         "b"},                              // Ctrl+V: one byte
        {"\x1bn\x1b[15~" + ENTER, 2, "F5"}, // Alt+N: the key's name
        {"\x1bn\x1b[1;5D" + ENTER, 9, "CTRL_LEFT"},
        {"\x1bq\x1b[5~x" + ENTER, 1, "x"}, // unbound extended keys insert nothing
        {"abc\x15"
         "d" +
             ENTER,
         1, "d"}, // Ctrl+U
        {"abc\x1b"
         "d" +
             ENTER,
         3, "abc"}, // Alt+D is unbound
        {"   " + ENTER, 0, ""},
        {"ab\x03", -2, ""},
        {"ab\x1b[1;3S", -1, ""}, // Alt+F4 says bye
        {"ab", -1, ""},          // the input ends
    };
    for (const Case &c : cases) {
        int result = readKeys(c.keys);
        EXPECT_EQ(result, c.result) << ::testing::PrintToString(c.keys);
        if (result > 0) {
            EXPECT_EQ(text(), c.line) << ::testing::PrintToString(c.keys);
        }
    }
}

// Alt arrives as an ESC before the key's own byte. ALT_D is two literals because d is a hex digit
// and would be drawn into the escape.
const std::string ALT_BS = "\x1b\x7f", CTRL_BS = "\x1b[127;5u",
                  ALT_D = "\x1b"
                          "d";
// Two keys for undo, Ctrl+_ and Ctrl+Z, are mixed within one row below to show that they step
// through the same history.
const std::string CTRL_LEFT = "\x1b[1;5D", CTRL_RIGHT = "\x1b[1;5C", UNDO = "\x1f", CTRL_Z = "\x1a",
                  YANK = "\x19";

// The killed text is checked through what stays and, with YANK, through what comes back. In "one
// two", Left puts the cursor on the o, so Alt+Backspace takes "tw" and leaves "one o". In the last
// row the word holds a literal 0x01, which is killed and pasted twice with the rest of the word.
TEST_F(ReadLine, WordKillsTakeWhatTheWordMovesPassAndPasteBringsItBack) {
    struct Case {
        std::string keys, line;
    } cases[] = {
        {"one two three" + ALT_BS, "one two "},
        {"one two three" + CTRL_BS, "one two "},
        {"one two   " + ALT_BS, "one "},                 // the blanks and the word before them
        {"one two" + LEFT + ALT_BS, "one o"},            // from inside a word: its start
        {"one two" + HOME + ALT_D, "two"},               // the word and the blanks after it
        {"one two" + HOME + CTRL_RIGHT + ALT_D, "one "}, // the last word: to the end
        {"one two" + CTRL_LEFT + ALT_D + "x", "one x"},
        {"one" + HOME + ALT_BS + END + ALT_D, "one"}, // nothing at either edge
        {"one two" + ALT_BS + HOME + YANK, "twoone "},
        {"a b" + HOME + ALT_D + END + YANK, "ba "},
        {"x\x16\x01y z" + LEFT + LEFT + ALT_BS + YANK + YANK, "x\x01yx\x01y z"},
    };
    for (const Case &c : cases) {
        readKeys(c.keys + ENTER);
        EXPECT_EQ(text(), c.line) << ::testing::PrintToString(c.keys);
    }
}

// A run of typed characters is undone in one step, while each Backspace is a step of its own.
// "abc" with two Backspaces is "a"; one undo gives "ab", the next "abc", the next the empty line,
// and further ones change nothing. Redo stops in the same way at the newest change.
TEST_F(ReadLine, UndoGoesBackToTheLineAtThePromptAndRedoForward) {
    // Redo is bound here to Alt+R, which arrives as ESC r, before any row uses it.
    ASSERT_EQ(bindFunction("ALT_R", "redo"), 0);
    const std::string REDO = "\x1br";
    struct Case {
        std::string keys, line;
    } cases[] = {
        {"abc" + UNDO, ""},
        {"abc" + LEFT + BS + UNDO, "abc"},
        {"abc" + BS + BS + UNDO + CTRL_Z, "abc"},
        {"abc" + BS + BS + UNDO + CTRL_Z + UNDO + UNDO + UNDO, ""}, // stops at the prompt's line
        {"abc" + BS + UNDO + REDO, "ab"},
        {"abc" + BS + BS + UNDO + UNDO + REDO + REDO + REDO, "a"},
        {"abc" + BS + UNDO + "x" + REDO, "abcx"}, // a new change drops what was undone
        {"one two" + ALT_BS + UNDO, "one two"},
        {"one two" + HOME + ALT_D + UNDO + "x", "xone two"}, // the cursor comes back too
        {"ab" + LEFT + "\x14" + UNDO, "ab"},                 // transposition
        {"abc\x15" + UNDO, "abc"},                           // the whole line
        {"abc" + HOME + INS + "xy" + UNDO, "abc"},           // overwriting
    };
    for (const Case &c : cases) {
        readKeys(c.keys + ENTER);
        EXPECT_EQ(text(), c.line) << ::testing::PrintToString(c.keys);
    }
    // A recalled line is a change as well.
    installTcshSet();
    // The tcsh set has to be in place before this read, since it is what makes Ctrl+P recall a
    // line. Ctrl+P replaces "new" with "older", and the undo has to bring the typed text back.
    appendRecall("older");
    readKeys("new\x10" + UNDO + ENTER);
    EXPECT_EQ(text(), "new");
}

TEST_F(ReadLine, CtrlDEndsTheInputOnlyOnAnEmptyLineWithCtrlDEof) {
    EXPECT_EQ(readKeys("\x04"
                       "a" +
                       ENTER),
              1)
        << "off: nothing happens";
    // The read above ran with the option off. From here Ctrl+D deletes the character under the
    // cursor when there is one: in "ab" after Left that is the b.
    opt::ctrl_d_eof = 1;
    EXPECT_EQ(readKeys("ab" + LEFT + "\x04" + ENTER), 1) << "inside the line it deletes";
    EXPECT_EQ(text(), "a");
    // The two Backspaces empty the line, so the last Ctrl+D meets an empty one.
    EXPECT_EQ(readKeys("ab\x04\x7f\x7f\x04"), -1);
}

// A caret at the end of a line is dropped and a newline takes its place, so "echo a" and "b" give
// 6 + 1 + 1 = 8 bytes and one recall entry. The caller owns the returned line and releases it with
// free.
TEST_F(ReadLine, ContinuedLineIsJoinedWithANewlineAndRecalledWhole) {
    keys("echo a^" + ENTER + "b" + ENTER);
    char *line = nullptr;
    int n = readLine(*shell, "> ", ">", &line);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), "echo a\nb");
    EXPECT_EQ(n, 8);
    ASSERT_NE(newestRecall(), nullptr);
    EXPECT_STREQ(newestRecall()->text, "echo a\nb");
    std::free(line);

    keys("x^" + ENTER + "\x03");
    // The pointer still holds the line freed above, so the null expected next shows that readLine
    // sets it on an abort too. The part already accepted, "x", is lost with the continuation.
    EXPECT_EQ(readLine(*shell, "> ", ">", &line), -2) << "an abort in the continuation";
    EXPECT_EQ(line, nullptr);
}

// Wraps the text in the marks that a terminal in bracketed paste mode puts around a paste.
std::string pasted(const std::string &text) {
    return "\x1b[200~" + text + "\x1b[201~";
}

TEST_F(ReadLine, PastedTextIsTextAndEachPastedLineIsAcceptedInTurnOnEnter) {
    // Stands in the expected list for a result of 0, which comes without text, and keeps a blank
    // line apart from an error, shown as "<-1>" or the like.
    const std::string NONE = "<blank>";
    struct Case {
        const char *name;
        // The whole input of a row, queued once and then used up over several reads. The row with
        // control characters passes a length of 11 so that its embedded NUL does not end the
        // string. That length covers the ten bytes written and the literal's closing NUL, and the
        // expected line has neither the NULs nor the 0x7f.
        std::string keys;
        std::vector<std::string> lines; // what readLine gives, call by call
    } cases[] = {
        {"two lines, then typed keys",
         pasted("echo a\recho b\r") + ENTER + "c" + ENTER,
         {"echo a", "echo b", "c"}},
        {"every kind of line end", pasted("a\r\nb\nc") + ENTER, {"a", "b", "c"}},
        {"control characters and key sequences stay text",
         pasted(std::string("x\x01\x0b\x1b[Ay\0\x7f\x03", 11)) + ENTER,
         {"x\x01\x0b\x1b[Ay\x03"}},
        {"a blank line among them",
         pasted("a\r\rb\r") + ENTER + "z" + ENTER,
         {"a", NONE, "b", "z"}},
        {"typed around the paste", "ab" + pasted("c\rd") + "e" + ENTER, {"abc", "de"}},
        {"half an end mark is text", pasted("p\x1b[201") + "~q" + ENTER, {"p\x1b[201~q"}},
        {"ctrl+v before a paste takes it as a paste", "\x16" + pasted("a\rb") + ENTER, {"a", "b"}},
        {"a paste ends a search and goes into the line", "\x12" + pasted("ab") + ENTER, {"ab"}},
        {"a literal line break is no pasted one",
         "a\x16\x0a"
         "b" +
             ENTER,
         {"a\nb"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Accepted lines enter the recall list, so each row starts with an empty one.
        resetRecall();
        keys(c.keys);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            char *line = nullptr;
            int n = readLine(*shell, "> ", ">", &line);
            // The line is read only for a positive result. Other results become text, so that a
            // mismatch shows which call gave which code.
            got.push_back(n > 0    ? std::string(line)
                          : n == 0 ? NONE
                                   : "<" + std::to_string(n) + ">");
            std::free(line);
        }
        EXPECT_EQ(got, c.lines);
        // One read more than there are expected lines: a pasted line still waiting would come out
        // here instead of the end of input.
        char *line = nullptr;
        EXPECT_EQ(readLine(*shell, "> ", ">", &line), -1) << "nothing more";
        std::free(line);
    }
    // Each pasted line is recalled on its own.
    resetRecall();
    keys(pasted("first\rsecond") + ENTER);
    for (int i = 0; i < 2; ++i) {
        char *line = nullptr;
        readLine(*shell, "> ", ">", &line);
        std::free(line);
    }
    // The assertions come before the pointers are followed, so a missing entry fails the test
    // rather than crashing it. The list is linked from the newest entry to older ones.
    ASSERT_NE(newestRecall(), nullptr);
    EXPECT_STREQ(newestRecall()->text, "second");
    ASSERT_NE(newestRecall()->older, nullptr);
    EXPECT_STREQ(newestRecall()->older->text, "first");
}

// Three blanks count as a blank line: the result is 0, no line is handed out and the recall list
// stays empty.
TEST_F(ReadLine, BlankLineIsNotRecalled) {
    keys("   " + ENTER);
    char *line = nullptr;
    EXPECT_EQ(readLine(*shell, "> ", ">", &line), 0);
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(newestRecall(), nullptr);
}

// 0x5e is the caret in ASCII, but after the lead byte 0x83 it is the second half of one Shift-JIS
// character. The check for a continuation therefore has to go by characters; the result of 2
// counts bytes.
TEST_F(ReadLine, DoubleByteTrailEqualToACaretDoesNotContinue) {
    useShiftJis();
    keys("\x83\x5e" + ENTER); // a character whose trail byte is `^`
    char *line = nullptr;
    EXPECT_EQ(readLine(*shell, "> ", ">", &line), 2);
    std::free(line);
}

// The pieces are 6667 three-byte characters and 13333 times "ab", 46667 bytes together, so the
// result is 46668 with the Z. The last index, 19999, leaves 1 when divided by 3, so the burst ends
// in "ab" and Left puts the Z between those two letters.
TEST_F(ReadLine, BurstOfKeysIsInsertedAsTyped) {
    useUtf8();
    std::string burst;
    for (int i = 0; i < 20000; ++i)
        burst += (i % 3 == 0) ? "\xe6\x97\xa5" : "ab";
    EXPECT_EQ(readKeys(burst + LEFT + "Z" + ENTER), static_cast<int>(burst.size()) + 1);
    EXPECT_EQ(text(), burst.substr(0, burst.size() - 2) + "aZb");
}

// The run of two "cd" is shown once. Beyond the oldest line comes an empty one, and the next step
// starts again at the newest.
TEST_F(ReadLine, RecallWalksOlderAndNewerLinesPassingRuns) {
    for (const char *t : {"dir", "cd", "cd", "ls"})
        appendRecall(t); // newest first: ls, cd, cd, dir
    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) {
        edit::previous_history(*shell);
        shown.push_back(text());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"ls", "cd", "dir", "", "ls"}));
    // The walk goes on from "ls", where the first loop left it, so two steps reach "dir".
    edit::previous_history(*shell);
    edit::previous_history(*shell); // dir
    shown.clear();
    for (int i = 0; i < 3; ++i) {
        edit::next_history(*shell);
        shown.push_back(text());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"cd", "ls", ""}));
}

// No recalled line is on show here, so there is nothing newer to go to and the typed text is
// simply removed.
TEST_F(ReadLine, NextHistoryAfterTypingOnlyErases) {
    appendRecall("old");
    shell->insertText("typed");
    edit::next_history(*shell);
    EXPECT_EQ(text(), "");
}

TEST_F(ReadLine, EditAfterRecallStartsAgainFromTheNewest) {
    for (const char *t : {"one", "two", "three"})
        appendRecall(t);
    edit::previous_history(*shell);
    edit::previous_history(*shell);
    EXPECT_EQ(text(), "two");
    // self_insert takes its character from the shell's key field, so that is set first. The
    // insertion ends the walk: the next step back gives "three", the newest, and not "one", which
    // lay beyond "two".
    shell->key = 'x';
    edit::self_insert(*shell);
    edit::previous_history(*shell);
    EXPECT_EQ(text(), "three");
}

TEST_F(ReadLine, TcshSetWalksRecallWithCtrlPAndCtrlN) {
    installTcshSet();
    for (const char *t : {"one", "two", "two"})
        appendRecall(t);
    // Two presses reach "one" because the two equal lines before it count as one step.
    EXPECT_EQ(readKeys("\x10\x10" + ENTER), 3);
    EXPECT_EQ(text(), "one");
    EXPECT_EQ(readKeys("\x10\x10\x10\x0e" + ENTER), 3) << "back down";
    EXPECT_EQ(text(), "two");
}

// Enter accepts the previewed text along with what was typed: "gr" and Up give the 6 bytes of
// "grep x". The first word is completed to a whole recalled line, a later word to a single word.
TEST_F(ReadLine, PrefixPreviewCompletesFromRecalledLines) {
    appendRecall("ls");
    appendRecall("grep x");
    EXPECT_EQ(readKeys("gr\x1b[A" + ENTER), 6);
    EXPECT_EQ(text(), "grep x");
    // A later word completes from the words of older lines.
    appendRecall("vi foo.txt");
    EXPECT_EQ(readKeys("cat fo\x1b[A" + ENTER), 11);
    EXPECT_EQ(text(), "cat foo.txt");
    // Down from the first candidate gives up; the line stays.
    EXPECT_EQ(readKeys("gr\x1b[A\x1b[B" + ENTER), 2);
    EXPECT_EQ(text(), "gr");
    // Up again cycles to the older candidate.
    EXPECT_EQ(readKeys("g\x1b[A\x1b[A" + ENTER), 6);
    EXPECT_EQ(text(), "grep x");
}

TEST_F(ReadLine, PreviewWalksCandidatesNewestFirstAndWrapsAround) {
    // For "ma" the candidates are the lines that begin with it, so the vi line is passed over. For
    // "cat m" they are words after a line's first one: "make" is not offered although several
    // lines begin with it, which leaves "make.txt" and "mx".
    for (const char *line : {"make all", "make test", "make test", "vi make.txt mx", "make clean"})
        appendRecall(line);
    const std::string UP = "\x1b[A", DOWN = "\x1b[B";
    struct Case {
        std::string keys;
        const char *line;
    } cases[] = {
        {"ma" + UP, "make clean"},
        {"ma" + UP + UP, "make test"}, // a run of equal lines counts once
        {"ma" + UP + UP + UP, "make all"},
        {"ma" + UP + UP + UP + UP, "make clean"},
        {"ma" + UP + UP + DOWN, "make clean"},
        {"ma" + UP + DOWN, "ma"},
        {"cat m" + UP, "cat make.txt"},
        {"cat m" + UP + UP, "cat mx"}, // the next word of the same line
        {"cat m" + UP + UP + UP, "cat make.txt"},
        {"zz" + UP, "zz"},
    };
    for (const Case &c : cases) {
        readKeys(c.keys + ENTER);
        EXPECT_EQ(text(), c.line) << c.keys.size();
    }
}

// Between two words the word being completed is the one after the cursor.
TEST_F(ReadLine, PreviewBetweenWordsCompletesTheNextWord) {
    for (const char *line : {"vi barbaz", "x foo"})
        appendRecall(line);
    const std::string UP = "\x1b[A", LEFT = "\x1b[D";
    struct Case {
        std::string keys;
        const char *line;
        // Text that has to appear on the screen. In the first row three Lefts put the cursor
        // between the two blanks, so the preview begins with the blank under the cursor.
        const char *preview;
    } cases[] = {
        {"ls  ba" + LEFT + LEFT + LEFT + UP, "ls  barbaz", " barbaz"},
        {"ls  " + UP, "ls  foo", "foo"}, // after the last word: any word
    };
    for (const Case &c : cases) {
        readKeys(c.keys + ENTER);
        EXPECT_EQ(text(), c.line) << c.preview;
        // The screen is a buffered stream, so it is flushed before the bytes behind it are looked
        // at.
        std::fflush(screen);
        EXPECT_NE(std::string(screenBytes, screenSize).find(c.preview), std::string::npos)
            << c.preview;
    }
}

// A recalled line holding control characters (typed with Ctrl+V) is shown
// in caret form by the search and by the Up preview: an escape sequence in
// it never reaches the terminal.
TEST_F(ReadLine, SearchAndPreviewShowControlCharactersInCaretForm) {
    appendRecall("vi a\x1b]0;title\x07z \x1b[2J");
    const std::string UP = "\x1b[A", CTRL_R = "\x12";
    struct Case {
        const char *name;
        std::string keys;
        const char *shown;
    } cases[] = {
        {"reverse search", CTRL_R + "ti", "vi a^[]0;title^Gz ^[[2J"},
        {"preview of a word", "cat a" + UP, "^[]0;title^Gz"},
    };
    for (const Case &c : cases) {
        std::fflush(screen);
        // Marks where this row's output begins, so that the searches below see nothing from the
        // rows before. The flush above brings the size up to date first.
        const std::size_t before = screenSize;
        readKeys(c.keys + ENTER);
        std::fflush(screen);
        std::string written(screenBytes + before, screenSize - before);
        EXPECT_NE(written.find(c.shown), std::string::npos)
            << c.name << ": " << ::testing::PrintToString(written);
        // These are the two raw sequences held in the recalled line. The checks look for them and
        // not for any ESC at all.
        EXPECT_EQ(written.find("\x1b]"), std::string::npos) << c.name;
        EXPECT_EQ(written.find("\x1b[2J"), std::string::npos) << c.name;
    }
}

// "typed" is thrown away when F5 arrives, the bound command runs, and the same read goes on with
// an empty line, so the result is the 5 bytes of "after".
TEST_F(ReadLine, HotKeyDropsTheLineRunsItsCommandAndGoesOn) {
    ASSERT_EQ(bindHotkey("F5", "let hot=yes"), 0);
    EXPECT_EQ(readKeys("typed\x1b[15~"
                       "after" +
                       ENTER),
              5);
    EXPECT_EQ(text(), "after");
    // The command sets the variable as "hot", and it is looked up here as "HOT".
    const char *value = getVariable("HOT");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "yes");
}

} // namespace
} // namespace trelk
