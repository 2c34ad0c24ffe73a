// The banner's logo.

#include "session/banner.h"

#include "foundation/multibyte.h"

#include <gtest/gtest.h>

#include <string>

namespace trelk {
namespace {

TEST(Logo, BothFormsHaveTheSameShapeAndTheBoxFormIsWholeCharacters) {
    // Lead-byte ranges, both ends included; the {0, 0} pair ends the list.
    const unsigned char shiftJis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(shiftJis);
    std::string slashes = logoText(false);
    std::string boxes = logoText(true);
    EXPECT_NE(slashes.find("//"), std::string::npos);
    // 0x84 leads the line-drawing characters of Shift_JIS, so the plain form must not hold it.
    EXPECT_EQ(slashes.find('\x84'), std::string::npos);
    // Line by line, every "//" cell is one two-byte character in the other.
    size_t s = 0, b = 0;
    while (s < slashes.size() && b < boxes.size()) {
        if (slashes[s] == '/') {
            // Asserted rather than expected: after one mismatch the two indexes would no longer
            // point at the same cell.
            ASSERT_TRUE(isLeadByte(boxes[b])) << "at " << b;
            ASSERT_NE(boxes[b + 1], '\0');
            s += 2;
            b += 2;
        } else {
            ASSERT_EQ(slashes[s], boxes[b]) << "at " << b;
            ++s;
            ++b;
        }
    }
    // The loop stops at the shorter text, so both ends are checked.
    EXPECT_EQ(s, slashes.size());
    EXPECT_EQ(b, boxes.size());
    resetCharTables();
}

} // namespace
} // namespace trelk
