// The conversion library's loading and the library's text in the code page.

#include "platform/input_method.h"

#include <gtest/gtest.h>
#include <string>

namespace trelk::platform {
namespace {

const char NIHONGO_EUC[] = "\xc6\xfc\xcb\xdc\xb8\xec";

struct Conversion {
    int codePage;
    std::string euc;
    bool representable;
    std::string expected;
};

TEST(KanjiText, EucJpBecomesTheCodePage) {
    const Conversion cases[] = {
        {932, NIHONGO_EUC, true, "\x93\xfa\x96\x7b\x8c\xea"},
        // Odd rows whose trail byte reaches 0x7F skip it; half-width kana
        // lose their single shift.
        {932, "\xa4\xdf\xa1\xa1\x8e\xb1", true, "\x82\xdd\x81\x40\xb1"},
        {932, "ab\xb0\xa1", true, "ab\x88\x9f"},
        {954, NIHONGO_EUC, true, NIHONGO_EUC},
        {1208, NIHONGO_EUC, true, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {1208, "\x8e\xb1", true, "\xef\xbd\xb1"},
        // JIS X 0212 has no Shift_JIS form; a lone lead byte is no text.
        {932, "\x8f\xb0\xa1", false, ""},
        {932, "a\xc6", false, ""},
        {1208, "\xc6", false, ""},
        {850, NIHONGO_EUC, false, ""},
        {850, "plain", true, "plain"},
    };
    for (const Conversion &c : cases) {
        std::string out;
        bool ok = eucToCodePage(c.euc.data(), static_cast<int>(c.euc.size()), c.codePage, out);
        EXPECT_EQ(ok, c.representable) << c.codePage << " " << c.euc;
        if (ok && c.representable) {
            EXPECT_EQ(out, c.expected) << c.codePage;
        }
    }
}

TEST(KanjiLibrary, MissingLibraryLoadsNothing) {
    unloadKanjiLibrary();
    setKanjiLibraryName("libtrelk-no-such-library.so.1");
    EXPECT_FALSE(loadKanjiLibrary());
    EXPECT_FALSE(kanjiLibraryLoaded());
    KanjiStatus status{};
    char buffer[256];
    EXPECT_EQ(kanjiString('a', buffer, sizeof buffer, &status), -1);
    setKanjiLibraryName(nullptr);
}

void wait(void *) {
    for (;;) {
    }
}
void quick(void *context) {
    *static_cast<int *>(context) = 1;
}

TEST(KanjiLibrary, RunWithinGivesUpOnABodyThatNeverEnds) {
    int done = 0;
    EXPECT_TRUE(runWithin(5, quick, &done));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(runWithin(1, wait, nullptr));
}

} // namespace
} // namespace trelk::platform
