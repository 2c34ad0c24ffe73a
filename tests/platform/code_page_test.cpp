// The process code page and its double-byte ranges.

#include "foundation/reset.h"
#include "platform/code_page.h"
#include "platform/environment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace trelk::platform {
namespace {

// Checks the double-byte tables of several pages, setting and querying the page, and the page a
// process starts on. The ranges helper turns a table into a vector so that contents can be
// compared. The starting page is worked out after resetCodePage, so the locale tests change the
// environment first, then reset, then query.
std::vector<std::pair<int, int>> ranges(int page) {
    std::vector<std::pair<int, int>> out;
    // A pair of two zeros ends the table, so a page without double-byte characters gives an empty
    // vector.
    for (auto r = leadByteRanges(page); (*r)[0] || (*r)[1]; ++r)
        out.emplace_back((*r)[0], (*r)[1]);
    return out;
}

TEST(CodePage, LeadByteRangesPerPage) {
    using R = std::vector<std::pair<int, int>>;
    EXPECT_EQ(ranges(932), (R{{0x81, 0x9F}, {0xE0, 0xFC}}));
    EXPECT_EQ(ranges(942), ranges(932));
    EXPECT_EQ(ranges(943), ranges(932));
    EXPECT_EQ(ranges(954), (R{{0x8E, 0x8E}, {0xA1, 0xFE}}));
    EXPECT_EQ(ranges(850), R{});
    EXPECT_EQ(ranges(1208), R{});
    EXPECT_EQ(ranges(12345), R{});
}

TEST(CodePage, SetOnlyKnownPages) {
    resetCodePage();
    // The starting page depends on the environment, so it is remembered here instead of being
    // written as a constant.
    int start = queryCodePage();
    EXPECT_EQ(setCodePage(932), 0);
    EXPECT_EQ(queryCodePage(), 932);
    EXPECT_NE(setCodePage(12345), 0);
    // A refused page must leave the one set before in force.
    EXPECT_EQ(queryCodePage(), 932);
    EXPECT_NE(setCodePage(0), 0);
    EXPECT_TRUE(isKnownCodePage(850));
    EXPECT_FALSE(isKnownCodePage(-1));
    resetCodePage();
    EXPECT_EQ(queryCodePage(), start);
}

class LocaleCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *old = std::getenv("LC_ALL");
        hadLcAll = old != nullptr;
        if (old)
            savedLcAll = old;
    }
    void TearDown() override {
        if (hadLcAll)
            setEnv("LC_ALL", savedLcAll.c_str());
        else
            unsetEnv("LC_ALL");
        // Comes after LC_ALL is restored, so that whatever is next worked out from the environment
        // does not see a test's locale.
        resetProcessState();
    }
    int pageFor(const char *locale) {
        setEnv("LC_ALL", locale);
        resetCodePage();
        return queryCodePage();
    }
    bool hadLcAll = false;
    std::string savedLcAll;
};

TEST_F(LocaleCodePage, StartsFromTheLocalesCharacterSet) {
    EXPECT_EQ(pageFor("C.UTF-8"), 1208);
    EXPECT_EQ(pageFor("C"), 850);
    EXPECT_EQ(pageFor("no_SUCH.locale"), 850);
}

TEST_F(LocaleCodePage, BytesFoundWithoutTheLocaleAgreeWithThePageFound) {
    for (const char *locale : {"C", "POSIX", "C.UTF-8", "C.utf8", "ja_JP.SJIS", "ja_JP.eucJP",
                               "ja_JP.UTF-8@x", "no_SUCH.UTF-8", "no_SUCH.locale"}) {
        setEnv("LC_ALL", locale);
        resetCodePage();
        int bytes = byteRangesCodePage();
        int page = queryCodePage();
        // The two page numbers may differ; what must agree is the tables they lead to, so that
        // bytes are split into characters the same way before and after the number is known.
        EXPECT_EQ(leadByteRanges(bytes), leadByteRanges(page)) << locale;
        EXPECT_EQ(trailByteRanges(bytes), trailByteRanges(page)) << locale;
    }
    // The number looked up later is the one of the locale the process
    // started on, whatever the environment says by then.
    setEnv("LC_ALL", "C.UTF-8");
    resetCodePage();
    const int fresh = queryCodePage();
    resetCodePage();
    // This call alone must settle the locale: LC_ALL changes to C right after it, yet the query
    // still has to give the page of C.UTF-8.
    byteRangesCodePage();
    setEnv("LC_ALL", "C");
    EXPECT_EQ(queryCodePage(), fresh);
    // A page handed down wins as it does for the number.
    setEnv("LC_ALL", "C.UTF-8");
    setEnv("TRELKCODEPAGE", "932");
    resetCodePage();
    EXPECT_EQ(byteRangesCodePage(), 932);
    EXPECT_EQ(queryCodePage(), 932);
    // The fixture restores only LC_ALL, so this variable has to be removed here or it would reach
    // later tests.
    unsetEnv("TRELKCODEPAGE");
}

} // namespace
} // namespace trelk::platform
