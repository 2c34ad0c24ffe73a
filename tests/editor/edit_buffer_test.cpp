// The edit buffer: cells and their kinds, growth, the mark, units of several
// bytes, caret pairs, the mark colours.

#include "editor_fixture.h"

#include "editor/edit_functions.h"

#include <cstring>

namespace trelk {
namespace {

using test::EditorFixture;

class EditBuffer : public EditorFixture {};

TEST_F(EditBuffer, TheEightiethByteGrowsBothArraysTo160) {
    EXPECT_EQ(shell->capacity, 80);
    shell->insertText(std::string(79, 'a').c_str());
    EXPECT_EQ(shell->capacity, 80);
    shell->insertText("b");
    EXPECT_EQ(shell->capacity, 160);
    EXPECT_EQ(shell->length, 80);
    EXPECT_EQ(text(), std::string(79, 'a') + "b");
    EXPECT_EQ(shell->line[80], '\0');
}

TEST_F(EditBuffer, MegabyteLineIsKeptWhole) {
    std::string big(1 << 20, 'x');
    shell->insertText(big.c_str());
    EXPECT_EQ(shell->length, 1 << 20);
    EXPECT_EQ(shell->point, 1 << 20);
    shell->moveTo(512 * 1024);
    shell->insertText("MID");
    EXPECT_EQ(text().substr(512 * 1024 - 1, 5), "xMIDx");
}

TEST_F(EditBuffer, MarkFollowsInsertionsAndDeletions) {
    shell->insertText("abcdef");
    shell->moveTo(2);
    shell->setMark();
    ASSERT_EQ(shell->markPos, 2);
    shell->insertText("X"); // exactly at the mark: the mark is on the new cell
    EXPECT_EQ(shell->markPos, 2);
    shell->moveTo(0);
    shell->insertText("YY"); // before it: it moves with its cell
    EXPECT_EQ(shell->markPos, 4);
    // Deleting cells that hold the mark puts it at the deletion point.
    ASSERT_EQ(shell->openGap(3, -3), 0);
    EXPECT_EQ(shell->markPos, 3);
    EXPECT_EQ(text(), "YYadef");
    EXPECT_EQ(shell->openGap(5, -2), -1) << "past the end";
    EXPECT_EQ(text(), "YYadef");
}

TEST_F(EditBuffer, DoubleByteCharactersAreUnitsOfTwoCells) {
    useShiftJis();
    // A trail byte equal to a backslash, then a letter.
    shell->insertText("\x83\x5c"
                      "A\x95\x5c");
    EXPECT_EQ(cellKinds(), "12012");
    EXPECT_EQ(shell->unitColumns(0), 2);
    shell->moveTo(0);
    shell->deleteUnit();
    EXPECT_EQ(text(), "A\x95\x5c");
    EXPECT_EQ(shell->stepRight(), 1);
    EXPECT_EQ(shell->stepRight(), 2);
    EXPECT_EQ(shell->point, 3);
    EXPECT_EQ(shell->stepLeft(), 2);
    EXPECT_EQ(shell->point, 1);
    // A lead byte at the very end stands alone.
    shell->moveTo(shell->length);
    shell->insertText("\x83");
    EXPECT_EQ(cellKinds(), "0120");
}

TEST_F(EditBuffer, Utf8UnitsTakeTheirMarksAndTheirColumns) {
    useUtf8();
    struct Case {
        std::string bytes;
        std::string kinds;
        int firstColumns;
    } cases[] = {
        {"e\xcc\x81"
         "x",
         "1220", 1},                // combining acute stays with its letter
        {"\xe6\x97\xa5", "122", 2}, // wide
        {"\xc3\xa9", "12", 1},      // precomposed
        {"\xff"
         "a",
         "00", 1}, // no character: one byte, one column
        {"\xe2\x82"
         "a",
         "000", 1},                      // cut short: each byte alone
        {"\xf0\x9f\x98\x80", "1222", 2}, // above the basic plane
    };
    for (const Case &c : cases) {
        shell->eraseLine();
        shell->insertText(c.bytes.c_str());
        EXPECT_EQ(cellKinds(), c.kinds) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(shell->unitColumns(0), c.firstColumns) << ::testing::PrintToString(c.bytes);
    }
}

TEST_F(EditBuffer, CombiningMarkTypedAfterALetterJoinsIt) {
    useUtf8();
    shell->insertCharacter('e');
    shell->insertCharacter(UTF8_KEY_BASE + 0x301);
    EXPECT_EQ(text(), "e\xcc\x81");
    EXPECT_EQ(cellKinds(), "122");
    EXPECT_EQ(shell->point, 3);
    EXPECT_EQ(shell->stepLeft(), 1);
    EXPECT_EQ(shell->point, 0);
    shell->deleteUnit();
    EXPECT_EQ(shell->length, 0);
}

TEST_F(EditBuffer, ControlCharactersAreCaretPairsUntilTheLineIsDone) {
    shell->insertText("a");
    shell->insertLiteral(1);
    shell->insertText("b\x1b"
                      "c");
    EXPECT_EQ(text(), "a^Ab^[c");
    EXPECT_EQ(cellKinds(), "0120120");
    EXPECT_EQ(shell->unitColumns(1), 2);
    shell->insertLiteral(0);   // would end the line early
    shell->insertLiteral(300); // an extended key is no text
    EXPECT_EQ(shell->length, 7);
    shell->decodeCarets();
    EXPECT_EQ(text(), "a\x01"
                      "b\x1b"
                      "c");
}

TEST_F(EditBuffer, MarkColoursComeFromTrelkMarkColor) {
    EXPECT_STREQ(markOnText(), "\x1b[45m");
    platform::setEnv("TRELKMARKCOLOR", "7/0");
    shell->resetLine();
    EXPECT_STREQ(markOnText(), "\x1b[7m");
    EXPECT_STREQ(markOffText(), "\x1b[0m");
    platform::setEnv("TRELKMARKCOLOR", "41");
    shell->resetLine();
    EXPECT_STREQ(markOnText(), "\x1b[7m") << "no slash: the colours stay";
    platform::setEnv("TRELKMARKCOLOR", (std::string(40, '1') + "/" + std::string(40, '2')).c_str());
    shell->resetLine();
    EXPECT_EQ(std::strlen(markOnText()), 31u) << "cut to its area";
}

TEST_F(EditBuffer, MarkAtTheEndIsAHighlightedBlank) {
    shell->insertText("ab");
    std::fflush(screen);
    size_t before = screenSize;
    shell->setMark();
    shell->terminal().flush();
    std::string drawn(screenBytes + before, screenSize - before);
    EXPECT_NE(drawn.find("\x1b[45m \x1b[40m"), std::string::npos)
        << ::testing::PrintToString(drawn);
}

TEST_F(EditBuffer, TransposeExchangesTheTwoCharactersBeforeTheCursor) {
    useShiftJis();
    const std::string D = "\x83\x5c", E = "\x95\x5c";
    struct Case {
        std::string line;
        int point, mark;
        std::string result;
        int markAfter;
    } cases[] = {
        {"ab", 2, 0, "ba", 0},       {"ab", 2, 1, "ba", 1},
        {D + "a", 3, 2, "a" + D, 1}, // the mark on the right-hand position stays there
        {"a" + D, 3, 1, D + "a", 2}, {D + E, 4, 0, E + D, 0},
        {"abc", 1, 0, "bac", 0}, // inside the line: one step right first
    };
    for (const Case &c : cases) {
        shell->eraseLine();
        shell->insertText(c.line.c_str());
        shell->moveTo(c.mark);
        shell->setMark();
        shell->moveTo(c.point);
        edit::swapchars(*shell);
        EXPECT_EQ(text(), c.result) << ::testing::PrintToString(c.line);
        EXPECT_EQ(shell->markPos, c.markAfter) << ::testing::PrintToString(c.line);
    }
    shell->eraseLine();
    shell->insertText("ab");
    shell->moveTo(0);
    edit::swapchars(*shell);
    EXPECT_EQ(text(), "ab") << "at the start it only moves";
    EXPECT_EQ(shell->point, 1);
}

TEST_F(EditBuffer, OverwritingADoubleByteCharacterReplacesBothBytes) {
    useShiftJis();
    shell->insertText("\x83\x5c"
                      "b");
    shell->moveTo(0);
    shell->overwrite = 1;
    shell->key = 'x';
    edit::self_insert(*shell);
    EXPECT_EQ(text(), "xb");
}

} // namespace
} // namespace trelk
