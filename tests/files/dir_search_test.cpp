// The directory search object: code page while open, path normalisation.

#include "files/dir_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "platform/code_page.h"
#include "support/support.h"

#include <gtest/gtest.h>
#include <string>

namespace trelk {
namespace {

// A search object changes the process's code page for its lifetime, steps through a directory by
// its status, and is checked here for both. Path normalisation is checked to turn backslashes into
// slashes. Code page and lead byte table are shared state, so the tests that change them reset
// them at the end.
TEST(DirSearch, CodePageIs932WhileASearchIsOpenAndRestoredAfter) {
    platform::resetCodePage();
    ASSERT_EQ(platform::setCodePage(850), 0);
    {
        DirSearch outer;
        EXPECT_EQ(currentCodePage(), 932u);
        EXPECT_EQ(outer.savedCodePage, 850u);
        {
            // The inner object saves the 932 set by the outer one, so its end leaves 932 in force;
            // 850 comes back when the outer one ends.
            DirSearch inner;
            EXPECT_EQ(inner.savedCodePage, 932u);
        }
        EXPECT_EQ(currentCodePage(), 932u);
    }
    EXPECT_EQ(currentCodePage(), 850u);
    platform::resetCodePage();
}

TEST(DirSearch, StatusFollowsTheSearch) {
    test::TempDir tmp;
    tmp.write("only", "");
    DirSearch search;
    EXPECT_EQ(search.handle, nullptr);
    EXPECT_EQ(search.count, 1u);
    std::string seen;
    // Opening already delivers the first match, so the body reads it before findNext moves on.
    for (search.openDirectory(tmp.path().c_str(), FIND_EVERYTHING); search.status == 0;
         search.findNext())
        seen += std::string(search.found.name) + " ";
    EXPECT_EQ(seen, ". .. only ");
    EXPECT_NE(search.findNext(), 0u); // stays finished
    EXPECT_NE(search.openPattern(tmp.file("none*").c_str(), FIND_EVERYTHING), 0u);
    EXPECT_NE(search.openDirectory(tmp.file("missing").c_str(), FIND_EVERYTHING), 0u);
    // A directory given with its separator gets no second one.
    EXPECT_EQ(search.openDirectory((tmp.path() + "\\").c_str(), FIND_EVERYTHING), 0u);
}

TEST(DirSearch, NormalizePathKeepsDoubleByteCharactersWhole) {
    // With these ranges 0x95 starts a pair. The value returned is the last whole character, so
    // 0x95 0x5c gives 0x955c.
    setLeadByteRanges(platform::leadByteRanges(932));
    struct Case {
        const char *in, *out;
        int last;
    } cases[] = {
        {"a\\b/c", "a/b/c", 'c'},
        {"dir\\", "dir/", '/'},
        {"c:", "c:", ':'},
        {"\x95\x5c\\x", "\x95\x5c/x", 'x'}, // the trail byte 0x5c stays
        {"x\\\x95\x5c", "x/\x95\x5c", 0x955c},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        StrBuffer out;
        EXPECT_EQ(normalizePath(out, c.in), c.last) << c.in;
        EXPECT_STREQ(out.text(), c.out) << c.in;
    }
    resetCharTables();
}

} // namespace
} // namespace trelk
