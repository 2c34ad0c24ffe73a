// The shell's own arguments that need no process of their own: joining -c
// words, the -g and --NAME values.

#include "session/arguments.h"

#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "state/screen_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelk {
namespace {

TEST(JoinCommandWords, QuotesWordsHoldingBlanksOrSyntaxAndDoublesTheirQuotes) {
    struct Case {
        std::vector<const char *> words;
        const char *line;
    } cases[] = {
        {{"echo", "a b"}, "echo \"a b\""},
        {{"x^y", "!!", "plain"}, "\"x^y\" \"!!\" plain"},
        {{"tab\there"}, "\"tab\there\""},
        {{""}, ""},
        // A trail byte equal to ^ is part of its character, not a caret.
        {{"\x83^"}, "\x83^"},
        // A quoted word's own quotes cannot end it.
        {{"ls", "a\" & touch P & \"b c"}, "ls \"a\"\" & touch P & \"\"b c\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        // Syntax of the line inside a word is data: the word is quoted, its
        // quotes and back-quotes doubled.
        {{"a\"b"}, "\"a\"\"b\""},
        {{"a&b", "x|y", "c>d", "e<f"}, "\"a&b\" \"x|y\" \"c>d\" \"e<f\""},
        {{"%PATH%", "(x)", ";rm", "b`cmd`b"}, "\"%PATH%\" \"(x)\" \";rm\" \"b``cmd``b\""},
        {{"two\nlines", "cr\r"}, "\"two\nlines\" \"cr\r\""},
        // A word that is an operator alone stays one.
        {{"ls", "|", "sort", "&&", "echo", ">>", "log"}, "ls | sort && echo >> log"},
        {{"(", "echo", ")"}, "( echo )"},
    };
    const unsigned char shiftJis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(shiftJis);
    for (const Case &c : cases) {
        std::vector<char *> words;
        for (const char *w : c.words)
            words.push_back(const_cast<char *>(w));
        EXPECT_EQ(joinCommandWords(static_cast<int>(words.size()), words.data()), c.line);
    }
    resetCharTables();
}

TEST(SetScreenMode, RefusesSizesOutsideTheRanges) {
    struct Case {
        const char *text;
        int result;
    } cases[] = {
        {"79x25", 1},          {"201x25", 1}, {"80", 1},     {"x25", 1}, {"80*25", 1},
        {"99999999999x25", 1}, {"80x19", 2},  {"80x101", 2}, {"80x", 2}, {"80X99999999999", 2},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(setScreenMode(c.text), c.result) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("trelk -g: ") + c.text + ": Bad parameter\n");
    }
    EXPECT_EQ(screenWidth(), 80);
    EXPECT_EQ(screenHeight(), 25);
}

TEST(SetOptionFromArgument, SignAfterTheNameTurnsItOnOrOff) {
    struct Case {
        const char *text;
        int result;
        int noclobber;
    } cases[] = {
        {"noclobber", 0, 1},      {"noclobber-", 0, 0}, {"NOCLOBBER+", 0, 1},
        {"noclobber-junk", 0, 0}, {"nocl", 1, 0},
    };
    for (const Case &c : cases) {
        resetOptions();
        testing::internal::CaptureStderr();
        EXPECT_EQ(setOptionFromArgument(c.text), c.result) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opt::noclobber, c.noclobber) << c.text;
        EXPECT_EQ(err, c.result ? "trelk: nocl: Unknown Option.\n" : "") << c.text;
    }
    resetOptions();
}

} // namespace
} // namespace trelk
