// The wildcard matcher and wildcard expansion over a real directory.

#include "files/wildcard.h"
#include "foundation/multibyte.h"
#include "platform/code_page.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "support/support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

// In these rows a colon is accepted only after a single leading letter, and the drive must then
// stand on both sides: c:*.txt takes C:a.txt but not a.txt. A colon elsewhere gives BAD_PATTERN
// even when it is in the name. A ] that comes first in a set is a member, so []a] holds ] and a,
// while [] has no end and matches as two plain characters.
TEST(MatchName, TableOfPatterns) {
    struct Case {
        const char *pattern, *name;
        int result;
    } cases[] = {
        {"*", "", MATCH},
        {"*", "anything", MATCH},
        {"***a", "ba", MATCH},
        {"?", "", NO_MATCH},
        {"?", "x", MATCH},
        {"a?c", "abc", MATCH},
        {"a?c", "ac", NO_MATCH},
        {"*.c", "main.c", MATCH},
        {"*.c", "main.cc", NO_MATCH},
        {"*.C", "MAIN.c", MATCH}, // case is ignored
        {"readme", "README", MATCH},
        {"a*b*c", "aXbYbZc", MATCH},
        {"a*b*c", "aXbYbZ", NO_MATCH},
        // sets
        {"[a-c]*", "A.TXT", MATCH},
        {"[a-c]*", "b.txt", MATCH},
        {"[a-c]*", "D.TXT", NO_MATCH},
        {"[A-C]*", "b.txt", MATCH}, // set members fold like the name
        {"[!A-C]*", "b.txt", NO_MATCH},
        {"[abc]", "c", MATCH},
        {"[!abc]", "c", NO_MATCH},
        {"[!abc]", "d", MATCH},
        {"[^abc]", "d", MATCH},
        {"[^abc]", "", NO_MATCH},
        {"[]]", "]", MATCH},
        {"[!]]", "]", NO_MATCH},
        {"[!]]", "x", MATCH},
        {"[]a]", "a", MATCH},
        {"[a-]", "-", MATCH},
        {"[-a]", "-", MATCH},
        {"[c-a]", "b", NO_MATCH},
        {"[\\]]", "]", MATCH},
        {"[\\-x]", "-", MATCH},
        {"x[*]", "x*", MATCH},
        {"x[*]", "xy", NO_MATCH},
        // malformed sets: the `[` is an ordinary character
        {"[", "[", MATCH},
        {"[abc", "[abc", MATCH},
        {"[abc", "a", NO_MATCH},
        {"[]", "[]", MATCH},
        {"[!", "[!", MATCH},
        {"[a-", "[a-", MATCH},
        {"a[b\\", "a[b", MATCH}, // a trailing backslash is dropped
        // escapes
        {"\\*", "*", MATCH},
        {"\\*", "x", NO_MATCH},
        {"a\\?", "a?", MATCH},
        {"a\\?", "ab", NO_MATCH},
        {"\\a\\b", "ab", MATCH},
        {"\\[ab]", "a", MATCH}, // the backslash goes, the set stays
        {"\\", "", MATCH},
        // drive prefixes
        {"c:*.txt", "C:a.txt", MATCH},
        {"c:*.txt", "d:a.txt", NO_MATCH},
        {"c:*.txt", "a.txt", NO_MATCH},
        {"*.txt", "c:a.txt", NO_MATCH},
        {"*", "c:", NO_MATCH},
        {"c:", "c:", MATCH},
        {"a:b:c", "a:b:c", BAD_PATTERN},
        {"*:*", "x:y", BAD_PATTERN}, // `*` is no drive letter
        {"ab:", "ab:", BAD_PATTERN},
        {"*", "name:x", BAD_PATTERN},
        {"[:]", ":", BAD_PATTERN},
        {"1:x", "1:x", BAD_PATTERN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matchName(c.pattern, c.name), c.result)
            << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

// The lead-byte ranges are shared by the whole process, not held by the fixture, so TearDown has
// to put the default tables back or later tests would still pair bytes into double-byte
// characters.
class DoubleByte : public ::testing::Test {
  protected:
    void SetUp() override { setLeadByteRanges(platform::leadByteRanges(932)); }
    void TearDown() override { resetCharTables(); }
};

TEST_F(DoubleByte, DoubleByteCharactersAreOneCharacterMatchedExactly) {
    // \x95\x5c has a trail byte equal to a backslash, \x82\x60 one equal to `
    struct Case {
        const char *pattern, *name;
        int result;
    } cases[] = {
        {"?", "\x95\x5c", MATCH},
        {"??", "\x95\x5c", NO_MATCH},
        {"\x95\x5c*", "\x95\x5cx", MATCH},
        {"*`", "\x82\x60", NO_MATCH}, // a trail byte is no character of its own
        {"\x82\x60", "\x82\x60", MATCH},
        {"\x82\x60", "\x82\x81", NO_MATCH}, // never folded to lower case
        {"[\x82\x60-\x82\x79]", "\x82\x65", MATCH},
        {"[\x82\x60-\x82\x79]", "\x82\x9a", NO_MATCH},
        {"[\x95\x5c]", "\x95\x5c", MATCH},
        {"x\x95", "x\x95", MATCH}, // a lead byte at the end stands alone
    };
    for (const Case &c : cases)
        EXPECT_EQ(matchName(c.pattern, c.name), c.result) << c.pattern << " / " << c.name;
}

TEST(MatchName, NeverReadsPastTheEndOfEitherText) {
    // Each text in its own exact-size heap block: a read past the NUL is an
    // error under the address sanitizer.
    const char *patterns[] = {"[",   "[!", "[^",   "[]",   "[a-",   "[a\\",  "\\",
                              "a\\", "*[", "?[\\", "\x81", "[\x81", "\x81-", "[a-\x81"};
    const char *names[] = {"", "a", "\x81", "[", "\\"};
    // The first pass uses the default tables, the second code page 932, where \x81 opens a
    // two-byte character. A text that ends in \x81 then has only the NUL where the trail byte
    // would be, and stepping over both would leave the block.
    for (int dbcs = 0; dbcs < 2; ++dbcs) {
        if (dbcs)
            setLeadByteRanges(platform::leadByteRanges(932));
        for (const char *p : patterns)
            for (const char *n : names) {
                std::vector<char> pb(p, p + std::strlen(p) + 1), nb(n, n + std::strlen(n) + 1);
                int rc = matchName(pb.data(), nb.data());
                // No text here has a colon, so BAD_PATTERN is never right. Which of the other two
                // comes back is left open, since the point is the memory that gets read.
                EXPECT_TRUE(rc == MATCH || rc == NO_MATCH) << p << " / " << n;
            }
    }
    resetCharTables();
}

class Expand : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *n : {"b.c", "a.c", ".x.c", "file10.c", "file2.c", "B.TXT", "c.h"})
            tmp.write(n, "");
        tmp.write("sub/inner.c", "");
    }
    // Copies the null-terminated array into strings before freeNames releases it. A null result
    // becomes a single marker entry, so the tables can compare it like any other result and tell
    // it from an empty list.
    std::vector<std::string> expand(const std::string &fileSpec) {
        std::vector<std::string> out;
        char **names = expandWildcard(fileSpec.c_str());
        if (!names)
            return {"<null>"};
        for (char **p = names; *p; ++p)
            out.push_back(*p);
        freeNames(names);
        return out;
    }
    test::TempDir tmp;
};

using Names = std::vector<std::string>;

TEST_F(Expand, MatchesAndSortsNamesWithTheDirectoryPartAsGiven) {
    std::string d = tmp.path();
    std::string back = d + "\\";
    struct Case {
        std::string fileSpec;
        Names expected;
    } cases[] = {
        // whole texts compare: these begin with the directory, not a digit
        {d + "/*.c", {d + "/a.c", d + "/b.c", d + "/file10.c", d + "/file2.c"}},
        {back + "?.C", {back + "a.c", back + "b.c"}},
        {d + "/.*", {d + "/..", d + "/.x.c"}},
        {d + "/[ab]*", {d + "/B.TXT", d + "/a.c", d + "/b.c"}},
        {d + "/[!abf]*", {d + "/c.h", d + "/sub"}},
        {d + "/*/*.c", {"<null>"}}, // wildcards only in the last component
        {d + "/sub/*", {d + "/sub/inner.c"}},
        {d + "/*.none", {"<null>"}},
        {d + "/a.c", {"<null>"}}, // no wildcard
        {d + "/*\\", {"<null>"}},
        {d + "/*/", {"<null>"}},
        {d + "/missing/*", {"<null>"}},
        {"", {"<null>"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expand(c.fileSpec), c.expected) << c.fileSpec;
}

TEST_F(Expand, NumericOrderForNamesThatBeginWithDigits) {
    for (const char *n : {"10.log", "9.log", "1.log", "01.log"})
        tmp.write(n, "");
    char saved[platform::MAX_PATH_LENGTH];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // Results keep the directory part of the spec, so they can begin with a digit only if the spec
    // names no directory; hence the change into the temporary directory.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    Names logs = expand("*.LOG");
    ASSERT_EQ(chdir(saved), 0);
    // The numbers decide first, so 9 comes before 10. 1 and 01 are equal in value, and there the
    // text without the leading zero comes first, although plain byte order would put 01 ahead.
    EXPECT_EQ(logs, (Names{"1.log", "01.log", "9.log", "10.log"}));
}

TEST_F(Expand, RelativeSpecsAndDrivePrefixesKeepTheirForm) {
    char saved[platform::MAX_PATH_LENGTH];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    Names relative = expand("*.h");
    Names sub = expand("sub\\*");
    // Maps drive W to the temporary directory. The specs write it as w: and as W:, and each result
    // repeats the letter as it was given.
    platform::initDrives(("W=" + tmp.path()).c_str());
    Names drive = expand("w:*.h");
    Names rooted = expand("W:\\sub\\i*");
    platform::resetDrives();
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(relative, (Names{"c.h"}));
    EXPECT_EQ(sub, (Names{"sub\\inner.c"}));
    EXPECT_EQ(drive, (Names{"w:c.h"}));
    EXPECT_EQ(rooted, (Names{"W:\\sub\\inner.c"}));
}

// Two names that both begin with digits compare by number: 1, 01, 2x, 10x. Other pairs go by
// bytes, so the digits come before A, A before _ and _ before b.
TEST(SortNames, ByteOrderExceptBetweenNamesThatBeginWithDigits) {
    const char *input[] = {"b", "10x", "2x", "A", "01", "1", "_"};
    std::vector<char *> names;
    for (const char *n : input)
        names.push_back(strdup(n));
    // sortNames gets no count; the null pointer is what ends the list.
    names.push_back(nullptr);
    sortNames(names.data());
    Names out;
    for (char **p = names.data(); *p; ++p) {
        out.push_back(*p);
        free(*p);
    }
    EXPECT_EQ(out, (Names{"1", "01", "2x", "10x", "A", "_", "b"}));
    sortNames(nullptr);
    freeNames(nullptr);
}

} // namespace
} // namespace trelk
