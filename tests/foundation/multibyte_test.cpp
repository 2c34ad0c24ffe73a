/*
 * Checks the character tables and the functions that step through text whose characters may take
 * more than one byte. Lead-byte ranges and the UTF-8 setting are shared state that decides how
 * later calls cut a text, so the fixture resets them after each test.
 */
#include "foundation/multibyte.h"

#include <gtest/gtest.h>

namespace trelk {
namespace {

class Multibyte : public ::testing::Test {
  protected:
    void TearDown() override { resetCharTables(); }
};

TEST_F(Multibyte, TablesAnswerSignedAndUnsignedIndexesAlike) {
    // Each row gives the first and last lead byte of a range, both included, and a row of zeros
    // ends the list.
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    const CharTable &lead = leadByteTable();
    char c = static_cast<char>(0x82);
    EXPECT_TRUE(lead[c]);
    EXPECT_TRUE(lead[static_cast<unsigned char>(0x82)]);
    // -126 is byte 0x82 read as a signed number: 130 - 256.
    EXPECT_TRUE(lead[static_cast<signed char>(-126)]);
    EXPECT_TRUE(lead[0xFC]);
    EXPECT_FALSE(lead[0xFD]);
    EXPECT_FALSE(lead[0x80]);
    EXPECT_FALSE(lead['A']);
    EXPECT_FALSE(lead[0xA0]);
    setLeadByteRanges(nullptr);
    EXPECT_FALSE(isLeadByte(c));
}

// Kept outside the tests so that lambdas without captures can count in it.
int utf8Questions = 0;

TEST_F(Multibyte, Utf8CharactersDecidedLaterAreDecidedOnceWhenFirstNeeded) {
    utf8Questions = 0;
    setUtf8CharactersLater([] {
        ++utf8Questions;
        return true;
    });
    EXPECT_EQ(utf8Questions, 0);
    const char e[] = "\xc3\xa9";
    EXPECT_EQ(charShape(e, e + 2).length, 2); // read as UTF-8
    EXPECT_TRUE(utf8Characters());
    EXPECT_EQ(utf8Questions, 1);
    // An answer given outright wins over one not asked yet.
    setUtf8CharactersLater([] {
        ++utf8Questions;
        return true;
    });
    // This drops the waiting question, so the count stays at 1 and the two bytes are read as
    // single characters.
    setUtf8Characters(false);
    EXPECT_FALSE(utf8Characters());
    EXPECT_EQ(charShape(e, e + 2).length, 1);
    EXPECT_EQ(utf8Questions, 1);
}

TEST_F(Multibyte, CaseTablesFoldAsciiOnly) {
    EXPECT_EQ(toUpperChar('a'), 'A');
    EXPECT_EQ(toLowerChar('Z'), 'z');
    // { comes right after z in ASCII, so it catches a range that is one too long.
    EXPECT_EQ(toUpperChar('{'), '{');
    EXPECT_EQ(toLowerChar(static_cast<char>(0xC4)), static_cast<char>(0xC4));
    EXPECT_EQ(compareNoCase("NoClobber", "noclobber"), 0);
    EXPECT_NE(compareNoCase("abc", "abd"), 0);
    EXPECT_EQ(compareNoCase("ABCx", "abcy", 3), 0);
}

TEST_F(Multibyte, CharacterLengthNeverStepsOverTheEnd) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    EXPECT_EQ(charLength("\x83\x5c"), 2);
    EXPECT_EQ(charLength("\x83"), 1); // lead byte right before the NUL
    EXPECT_EQ(charLength("a"), 1);
    const char text[] = "a\x83\x5c";
    // The end cuts the pair in half, so the lead byte counts alone.
    EXPECT_EQ(charLength(text + 1, text + 2), 1);
    EXPECT_EQ(charLength(text + 1, text + 3), 2);
    // The last character of a text that ends in a trail byte equal to '\'.
    EXPECT_EQ(lastChar(text), text + 1);
    const char plain[] = "ab\\";
    EXPECT_EQ(*lastChar(plain), '\\');
    // An empty text has no last character, so callers must check for null before they read through
    // the result.
    EXPECT_EQ(lastChar("", 0), nullptr);
}

} // namespace
} // namespace trelk
