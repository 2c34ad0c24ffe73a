/*
 * Checks text buffers that grow on the heap, buffers laid over a caller's fixed array, and the
 * line readers that work with them. Running out of room shows in two ways: a fixed buffer throws
 * CantExpand and keeps its text, while readLineInto() returns null. The reader tests turn bytes
 * into a temporary stream, read lines from it and compare the results. Lead byte ranges are shared
 * by the whole process, so a test that sets them resets them before later reads rely on the
 * tables.
 */
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trelk {
namespace {

// A stream over the given bytes, closed by the caller.
FILE *streamOf(const std::string &bytes) {
    // Writing by size keeps NUL bytes inside the input. The rewind is needed before the first
    // read: it moves back to the start, and C demands a repositioning or flush between writing and
    // reading one stream.
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

TEST(StrBuffer, NewBufferReleasesNullAndNonNullGivesEmptyHeapString) {
    StrBuffer b;
    EXPECT_EQ(b.release(), nullptr);
    char *empty = b.releaseNonNull();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    free(empty);
}

// The null string, the count of 0 and the null pointer with a count of 5 each add nothing. What
// remains is "HOME=", x, -120, 0 and the first two bytes of "defgh". The released text belongs to
// the caller, who frees it.
TEST(StrBuffer, AppendsChainAndReleaseHandsOverTheText) {
    StrBuffer b;
    b << "HOME=" << static_cast<const char *>(nullptr) << 'x' << -120 << 0;
    b.append("abc", 0).append(nullptr, 5).append("defgh", 2);
    EXPECT_STREQ(b.text(), "HOME=x-1200de");
    char *text = b.release();
    EXPECT_STREQ(text, "HOME=x-1200de");
    EXPECT_EQ(b.length(), 0);
    EXPECT_STREQ(b.text(), "");
    free(text);
    b << ""; // nothing to write, least of all into the shared empty string
    EXPECT_EQ(b.release(), nullptr);
    b << "again"; // usable after release
    EXPECT_STREQ(b.text(), "again");
}

// One character makes a block of 100 bytes, which leaves 99 places beside the NUL. With 201
// characters in use, 301 means that at least 100 are still spare.
TEST(StrBuffer, GrowsByAtLeastOneHundred) {
    StrBuffer b;
    b << 'a';
    EXPECT_EQ(b.capacity(), 99);
    b << std::string(200, 'x').c_str();
    EXPECT_EQ(b.length(), 201);
    EXPECT_GE(b.capacity(), 301);
}

TEST(StrBuffer, ClearKeepsStorageAndOnEmptyBufferWritesNothing) {
    StrBuffer empty;
    empty.clear(); // must not write the shared empty string
    EXPECT_STREQ(empty.text(), "");
    StrBuffer b;
    b << "hello";
    int cap = b.capacity();
    b.clear();
    EXPECT_STREQ(b.text(), "");
    EXPECT_EQ(b.capacity(), cap);
}

// The width is a minimum and never cuts: 123 at width 2 stays "123". Fill goes in front of the
// sign, so -5 at width 4 gives "00-5". The lowest int is written as a subtraction because
// 2147483648 does not fit an int, and its digits cannot be had by negating it.
TEST(ChrBuffer, NumbersAndPaddedNumbers) {
    struct Case {
        int value, width;
        char fill;
        const char *expected;
    } cases[] = {
        {7, 2, '0', "07"},     {123, 2, '0', "123"}, {-5, 4, '0', "00-5"},
        {-5, 4, ' ', "  -5"},  {0, 0, '0', "0"},     {-2147483647 - 1, 1, ' ', "-2147483648"},
        {42, 5, '*', "***42"},
    };
    for (const Case &c : cases) {
        StrBuffer b;
        b.appendNumber(c.value, c.width, c.fill);
        EXPECT_STREQ(b.text(), c.expected) << c.value << " width " << c.width;
    }
    StrBuffer b;
    b << 0 << ' ' << -120 << ' ' << 2147483647;
    EXPECT_STREQ(b.text(), "0 -120 2147483647");
}

TEST(ChrBuffer, FixedBufferTakesExactlyItsCapacityByStrings) {
    char storage[260];
    // The capacity leaves out the NUL, so it is one less than the array size.
    ChrBuffer b(storage, 259);
    std::string s(259, 'p');
    b << s.c_str();
    EXPECT_EQ(b.length(), 259);
    EXPECT_EQ(storage[259], '\0');
    EXPECT_THROW(b << "q", ChrBuffer::CantExpand);
    // The failed append must leave the length, and with it the text, as it was.
    EXPECT_EQ(b.length(), 259);
}

TEST(ChrBuffer, FixedBufferThrowsOneCharacterEarlyOnCharacterAppends) {
    char storage[5];
    ChrBuffer b(storage, 4);
    b << 'a' << 'b' << 'c'; // len 3: 3 + 1 >= 4 for the next one
    EXPECT_THROW(b << 'd', ChrBuffer::CantExpand);
    EXPECT_STREQ(b.text(), "abc");
    b << "d"; // string appends may fill the last place
    EXPECT_STREQ(b.text(), "abcd");
}

// The constructor itself has to put a NUL at the start, as the storage holds eight x and no end.
TEST(ChrBuffer, FixedBufferStartsEmptyOverUsedStorage) {
    char storage[8];
    std::memset(storage, 'x', sizeof storage);
    ChrBuffer b(storage, 7);
    EXPECT_STREQ(b.text(), "");
    b.append(nullptr, 0); // an empty copy leaves it empty, not the old bytes
    EXPECT_STREQ(b.text(), "");
}

TEST(StrBuffer, TinyOrNegativeGrowthStillLeavesRoomForTheNul) {
    for (int grow : {0, -5, 1}) {
        StrBuffer b;
        EXPECT_GE(b.expand(grow), 0) << grow;
        b << "abc"; // the sanitizer run sees a write past a too small block
        // This growth meets a buffer that already holds text, which must survive it even when the
        // amount is zero or negative.
        b.expand(grow);
        EXPECT_STREQ(b.text(), "abc") << grow;
    }
}

// Appending by count may fill the last place, as string appends do; only the fourth byte throws.
TEST(ChrBuffer, AppendOfBytesThrowsWhenFull) {
    char storage[4];
    ChrBuffer b(storage, 3);
    b.append("abc", 3);
    EXPECT_STREQ(b.text(), "abc");
    EXPECT_THROW(b.append("d", 1), ChrBuffer::CantExpand);
}

// The result tells what ended the line: true for a newline, false for the end of the file, even
// when text was read. In "a^\n^\nb\n" the first caret joins, the second is taken as it is, and the
// newline after it ends the line at "a^".
TEST(ReadStreamLine, ContinuationsAndEndOfFile) {
    struct Case {
        std::string input;
        bool result;
        std::string line;
    } cases[] = {
        {"a^\nb\n", true, "ab"},
        {"a^b\n", true, "a^b"},
        {"last", false, "last"},
        {"\n", true, ""},
        {"a^\n^\nb\n", true, "a^"}, // the character after a join is taken as it is
        {"a^\n\nb\n", true, "a\nb"},
        {"a^", false, "a^"},
        {std::string("x\0y\n", 4), true, std::string("x\0y", 3)},
        // Text-mode line ends: a CR before the newline belongs to it.
        {"dos\r\nnext\n", true, "dos"},
        {"a^\r\nb\r\n", true, "ab"},
        {"cr\rinside\n", true, "cr\rinside"},
        {"^\r", false, "^\r"},
        {"^\rX\n", true, "^\rX"},
        {"^^\nz\n", true, "^z"}, // the second caret is read anew and joins
        {"last\r", false, "last\r"},
    };
    for (const Case &c : cases) {
        FILE *f = streamOf(c.input);
        StrBuffer line;
        EXPECT_EQ(readStreamLine(line, f), c.result) << c.input;
        // Compares by length, since text() read as a C string would stop at the NUL inside "x\0y".
        EXPECT_EQ(std::string(line.text(), static_cast<size_t>(line.length())), c.line) << c.input;
        fclose(f);
    }
}

// 0x83 lies in the range 0x81 to 0x9F, so the caret after it completes a pair and the newline ends
// the line. Under single-byte rules the caret would join the lines into "\x83z".
TEST(ReadStreamLine, CaretAfterLeadByteIsATrailByte) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    FILE *f = streamOf("\x83^\nz\n");
    StrBuffer line;
    EXPECT_TRUE(readStreamLine(line, f));
    EXPECT_STREQ(line.text(), "\x83^");
    fclose(f);
    resetCharTables();
}

TEST(ReadStreamLine, SeveralMegabyteLine) {
    std::string big(5 * 1024 * 1024, 'm');
    FILE *f = streamOf(big + "\nnext\n");
    StrBuffer line;
    EXPECT_TRUE(readStreamLine(line, f));
    EXPECT_EQ(line.length(), static_cast<int>(big.size()));
    line.clear();
    // The second read shows that the first one took its own newline and nothing beyond it.
    EXPECT_TRUE(readStreamLine(line, f));
    EXPECT_STREQ(line.text(), "next");
    fclose(f);
}

// Lines cross the sizes in which the reader hands characters on, with a
// join and a double-byte pair at each edge.
TEST(ReadStreamLine, JoinsAndPairsAtEveryPlaceOfALongLine) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    // The lengths lie on and around 256 and 512. At 255, for example, the caret is the 256th
    // character and its newline the 257th, so the join is split across that edge.
    for (int at : {0, 1, 254, 255, 256, 257, 511, 512, 513, 1000}) {
        std::string head(static_cast<size_t>(at), 'h');
        std::string tail(300, 't');
        FILE *f = streamOf(head + "^\n\x83^" + tail + "\nnext\n");
        StrBuffer line;
        EXPECT_TRUE(readStreamLine(line, f)) << at;
        EXPECT_EQ(std::string(line.text(), static_cast<size_t>(line.length())),
                  head + "\x83^" + tail)
            << at;
        char rest[8];
        EXPECT_NE(readLineInto(rest, sizeof rest, f), nullptr) << at;
        EXPECT_STREQ(rest, "next") << at;
        fclose(f);
    }
    resetCharTables();
    // A fixed buffer takes a long line up to its capacity, and no further.
    FILE *f = streamOf(std::string(600, 'x') + "\n");
    // Room for 300 characters and the NUL, against a line of 600.
    char array[301];
    EXPECT_EQ(readLineInto(array, sizeof array, f), nullptr);
    fclose(f);
}

TEST(ReadLineInto, FitsOrReportsNull) {
    FILE *f = streamOf("short\nthis line is far too long\n");
    char array[8];
    char *end = readLineInto(array, sizeof array, f);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(array, "short");
    // The returned pointer is the place of the NUL, so end - array is the length.
    EXPECT_EQ(end, array + 5);
    EXPECT_EQ(readLineInto(array, sizeof array, f), nullptr);
    fclose(f);
    FILE *empty = streamOf("");
    // An empty stream gives null just as a line that is too long does; the caller cannot tell the
    // two apart by the result.
    EXPECT_EQ(readLineInto(array, sizeof array, empty), nullptr);
    fclose(empty);
}

} // namespace
} // namespace trelk
