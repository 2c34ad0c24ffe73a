// Text in extended attributes: the two value layouts decoded, values that
// lie about their lengths, and reads through the file system.

#include "files/extended_attributes.h"
#include "support/ea_values.h"
#include "support/support.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace trelk {
namespace {

using test::asciiValue;
using test::listValue;
using test::word16;

// Feeds byte strings to the EACover decoders, first straight from memory and then from real files
// through the user attributes of the file system. A value starts with a 16-bit type word, low byte
// first: 0xFFFD leads a counted text, 0xFFDF a list of such texts. The helpers turn the allocated
// C results into optional C++ values and release them, so the tables can compare whole results. A
// value that claims more than it holds must give null as a whole, not a part of its text.
const unsigned char *bytes(const std::string &value) {
    return reinterpret_cast<const unsigned char *>(value.data());
}

// Keeps a refused value (nullopt) apart from an empty text, which is a valid result. The decoder's
// text was allocated for the caller, who has to release it with free.
std::optional<std::string> decodeString(const std::string &value) {
    char *text = EACover::decodeString(bytes(value), static_cast<int>(value.size()));
    if (!text)
        return std::nullopt;
    std::string out(text);
    std::free(text);
    return out;
}

// The list ends with a null pointer and is released as a whole by freeStringList, so the strings
// are copied out first.
std::optional<std::vector<std::string>> decodeList(const std::string &value) {
    char **list = EACover::decodeStringList(bytes(value), static_cast<int>(value.size()));
    if (!list)
        return std::nullopt;
    std::vector<std::string> out;
    for (char **p = list; *p; ++p)
        out.emplace_back(*p);
    EACover::freeStringList(list);
    return out;
}

TEST(ExtendedAttributes, SingleTextValues) {
    // The length field has 16 bits, so 65535 is the most that it can state.
    const std::string big(65535, 'x');
    // In the "one past the end" case the length says 4 and three bytes follow, the smallest
    // possible lie. Extra bytes after the counted text do no harm: "ab" followed by "zz" still
    // gives "ab".
    struct Case {
        const char *what;
        std::string value;
        std::optional<std::string> expected;
    } cases[] = {
        {"a text", asciiValue("Project plan"), std::string("Project plan")},
        {"length 0 is an empty text", asciiValue(""), std::string()},
        {"bytes after the text are ignored", asciiValue("ab") + "zz", std::string("ab")},
        {"the largest text", asciiValue(big), big},
        {"empty value", "", std::nullopt},
        {"one byte", "\xFD", std::nullopt},
        {"no length field", word16(0xFFFD), std::nullopt},
        {"length larger than the bytes", word16(0xFFFD) + word16(10) + "abc", std::nullopt},
        {"length one past the end", word16(0xFFFD) + word16(4) + "abc", std::nullopt},
        {"a list is not a text", listValue({"a"}), std::nullopt},
        {"another type", word16(0xFFFE) + word16(1) + "a", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeString(c.value), c.expected) << c.what;
}

TEST(ExtendedAttributes, ListValues) {
    using Lines = std::vector<std::string>;
    // The header is the type, a zero word and the count 3. The second entry has type 0xFFFE, and
    // the whole list is refused for it although its neighbours are sound.
    std::string mixed = word16(0xFFDF) + word16(0) + word16(3) + asciiValue("one") +
                        word16(0xFFFE) + word16(3) + "two" + asciiValue("three");
    std::string shortCount = word16(0xFFDF) + word16(0) + word16(3) + asciiValue("one");
    std::string truncated = listValue({"first", "second"});
    // Takes the last byte of "second", whose length still says 6 while 5 bytes remain. The intact
    // "first" must not be returned by itself.
    truncated.resize(truncated.size() - 1);
    struct Case {
        const char *what;
        std::string value;
        std::optional<Lines> expected;
    } cases[] = {
        {"three lines", listValue({"first", "", "third"}), Lines{"first", "", "third"}},
        {"count 0", listValue({}), std::nullopt},
        {"an entry of another type", mixed, std::nullopt},
        {"fewer entries than counted", shortCount, std::nullopt},
        {"last entry cut short", truncated, std::nullopt},
        {"no count", word16(0xFFDF) + word16(0), std::nullopt},
        {"a single text is not a list", asciiValue("text"), std::nullopt},
        {"empty value", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeList(c.value), c.expected) << c.what;
}

using Lines = std::vector<std::string>;

// The count is a 16-bit word too, so ten thousand entries fit in it.
TEST(ExtendedAttributes, ListOfTenThousandEntries) {
    Lines lines;
    for (int i = 0; i < 10000; ++i)
        lines.push_back("line " + std::to_string(i));
    std::optional<Lines> decoded = decodeList(listValue(lines));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, lines);
}

TEST(ExtendedAttributes, CursorNeverReadsPastTheValue) {
    // The word promises 5 bytes and 3 follow.
    const std::string value = word16(5) + "abc";
    MultiPointor cursor(bytes(value), static_cast<int>(value.size()));
    EXPECT_THROW(cursor.readCountedString(), MultiPointor::OutOfRegion);
    // A new cursor is used after the exception, so the test relies on nothing about where the
    // failed read left the first one.
    MultiPointor again(bytes(value), static_cast<int>(value.size()));
    EXPECT_EQ(again.readWord(), 5u);
    EXPECT_EQ(again.remaining, 3);
    // A refused take must not move the cursor: after asking for 4 and for -1, the 3 remaining
    // bytes can still be taken.
    EXPECT_THROW(again.take(4), MultiPointor::OutOfRegion);
    EXPECT_THROW(again.take(-1), MultiPointor::OutOfRegion);
    // take gives a pointer into the value itself, here just behind the two bytes of the word, so
    // it is good for as long as the value is.
    EXPECT_EQ(again.take(3), bytes(value) + 2);
    EXPECT_EQ(again.remaining, 0);
}

TEST(ExtendedAttributes, ReadFromFiles) {
    test::TempDir dir;
    // Not every file system stores user attributes; without them the rest could not tell a wrong
    // read from a missing value.
    if (!test::userAttributesWork(dir.path()))
        GTEST_SKIP() << "this file system keeps no user attributes";
    std::string file = dir.write("noted", "x");
    std::string plain = dir.write("plain", "x");
    ASSERT_TRUE(test::setAttribute(file, ".SUBJECT", asciiValue("Quarterly figures")));
    ASSERT_TRUE(test::setAttribute(file, ".COMMENTS", listValue({"checked", "sent"})));
    // Claims 200 bytes where five follow.
    ASSERT_TRUE(test::setAttribute(file, ".LONGNAME", word16(0xFFFD) + word16(200) + "short"));

    char *subject = EACover::readString(file.c_str(), ".SUBJECT");
    ASSERT_NE(subject, nullptr);
    EXPECT_STREQ(subject, "Quarterly figures");
    std::free(subject);
    char **comments = EACover::readStringList(file.c_str(), ".COMMENTS");
    ASSERT_NE(comments, nullptr);
    EXPECT_STREQ(comments[0], "checked");
    EXPECT_STREQ(comments[1], "sent");
    EXPECT_EQ(comments[2], nullptr);
    EACover::freeStringList(comments);

    EXPECT_EQ(EACover::readString(file.c_str(), ".LONGNAME"), nullptr); // lies about its length
    EXPECT_EQ(EACover::readString(file.c_str(), ".COMMENTS"), nullptr); // a list, not a text
    EXPECT_EQ(EACover::readStringList(file.c_str(), ".SUBJECT"), nullptr);
    EXPECT_EQ(EACover::readString(plain.c_str(), ".SUBJECT"), nullptr);
    EXPECT_EQ(EACover::readString(dir.file("missing").c_str(), ".SUBJECT"), nullptr);
    // Shell paths: a backslash separates as a slash does.
    std::string shellPath = dir.path() + "\\noted";
    subject = EACover::readString(shellPath.c_str(), ".SUBJECT");
    ASSERT_NE(subject, nullptr);
    std::free(subject);
}

// The brackets make an empty text "[]" differ from no text, "null". Passing a null pointer to free
// is allowed.
std::string readBack(const std::string &path) {
    char *text = EACover::readString(path.c_str(), ".SUBJECT");
    std::string out = text ? "[" + std::string(text) + "]" : "null";
    std::free(text);
    return out;
}

TEST(ReadString, DecodesSingleTextsAndGivesNullForEverythingElse) {
    test::TempDir dir;
    std::string file = dir.write("f", "");
    EXPECT_EQ(readBack(file), "null");
    EXPECT_EQ(readBack(dir.file("missing")), "null");
    // Building the string from a C literal stops at the first zero byte, which leaves two bytes.
    // The resize adds two zero bytes again, completing an empty text.
    std::string probe = "\xfd\xff\x00\x00";
    probe.resize(4);
    // Linux keeps user attributes under the prefix "user.", and the attribute's own name starts
    // with a dot, hence the two dots. This write also finds out whether the file system takes
    // attributes at all.
    if (setxattr(file.c_str(), "user..SUBJECT", probe.data(), probe.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    // The lengths are given explicitly because the values contain zero bytes. Five bytes follow in
    // "hello": a length of 5 gives all of it, 2 gives "he" and 6 gives null.
    struct Case {
        std::string value;
        std::string expected;
    } cases[] = {
        {std::string("\xfd\xff\x00\x00", 4), "[]"},
        {std::string("\xfd\xff\x05\x00hello", 9), "[hello]"},
        // Bytes after the counted text are not part of it.
        {std::string("\xfd\xff\x02\x00hello", 9), "[he]"},
        {std::string("\xfd\xff\x06\x00hello", 9), "null"},
        {std::string("\xfd\xff\xff\xff", 4), "null"},
        {std::string("\xfd\xff\x01", 3), "null"},
        {std::string("\xdf\xff\x00\x00\x01\x00\xfd\xff\x01\x00x", 11), "null"},
        {std::string("x", 1), "null"},
    };
    for (const Case &c : cases) {
        // Flags of 0 let setxattr replace the value left by the previous case.
        ASSERT_EQ(setxattr(file.c_str(), "user..SUBJECT", c.value.data(), c.value.size(), 0), 0);
        EXPECT_EQ(readBack(file), c.expected) << c.expected;
    }
}

} // namespace
} // namespace trelk
