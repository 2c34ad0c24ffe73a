#include "foundation/name_match.h"

#include "foundation/multibyte.h"

#include <gtest/gtest.h>

#include <string>

namespace trelk {
namespace {

// A matcher from a small pattern text: * and ? are wild, [xy] a set of
// single characters, ! marks where the optional tail begins, and every
// other character (a double-byte pair too) stands for itself.
NameMatcher build(const std::string &pattern) {
    NameMatcher m;
    for (const char *p = pattern.c_str(); *p;) {
        int n = charLength(p);
        if (*p == '*') {
            m.addStar();
        } else if (*p == '?') {
            m.addAny();
        } else if (*p == '!') {
            m.markOptionalTail();
        } else if (*p == '[') {
            m.beginSet(false);
            for (++p; *p != ']'; ++p)
                m.addRange(p, 1, p, 1);
            m.endSet();
        } else {
            m.addChar(p, n);
        }
        p += n;
    }
    return m;
}

TEST(NameMatcher, StarsAnyCharactersSetsAndTheOptionalTail) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"a*b", "ab", true},
        {"a*b", "axxb", true},
        {"a*b", "axxbx", false},
        {"a**b*c", "aXbYbZc", true},
        {"?", "", false},
        {"?.c", "x.c", true},
        {"?.c", "xy.c", false},
        {"README", "readme", true},
        {"readme", "READ", false},
        {"[abc]*", "B.txt", true},
        {"[abc]*", "d.txt", false},
        {"*!.*", "name", true},
        {"*!.*", "name.c", true},
        {"a!.", "a", true},
        {"a!.", "a.", true},
        {"a!.", "ab", false},
        {"a.*", "a", false}, // no optional tail marked
        {"*x*y*z", "xxyyzz", true},
        {"*x*y*z", "zzyyxx", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(build(c.pattern).matches(c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(NameMatcher, DoubleByteCharactersAreOneCharacterAndKeepTheirCase) {
    static const unsigned char cp932[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(cp932);
    // The trail byte 0x41 is 'A': it must not fold, and ? takes the pair.
    EXPECT_TRUE(build("?.txt").matches("\x82\x41.txt"));
    EXPECT_TRUE(build("\x82\x41*").matches("\x82\x41x"));
    EXPECT_FALSE(build("\x82\x61*").matches("\x82\x41x"));
    EXPECT_FALSE(build("?").matches("\x82\x41\x82\x41"));
    EXPECT_TRUE(build("*\x82\x41").matches("x\x82\x41"));
    resetCharTables();
}

} // namespace
} // namespace trelk
