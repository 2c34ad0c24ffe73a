// Start-up pieces that need no process of their own: joining -c words, the
// -g and --NAME values, the placeholder prompt, the console size and the
// banner's logo.

#include "session/arguments.h"
#include "session/banner.h"
#include "session/loops.h"

#include "files/current_directory.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "platform/environment.h"
#include "state/screen_size.h"
#include "state/variables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace trelk {
namespace {

// Each case gives the words as they come from argv and the one line they make. In the last but
// one, `say "hi"` has a blank, so it is wrapped in quotes and each inner quote becomes two, which
// leaves three at the end.
TEST(JoinCommandWords, QuotesWordsWithABlankCaretOrBangAndDoublesTheirQuotes) {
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
        {{"a\"b"}, "a\"b"},
    };
    // With these ranges 0x83 is a lead byte (0x81 to 0x9F), which makes the ^ after it a trail
    // byte in the "\x83^" case. The {0, 0} pair ends the list.
    const unsigned char shiftJis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(shiftJis);
    for (const Case &c : cases) {
        // joinCommandWords takes an argv-like array of char *, so const is cast away; the words
        // are string literals and must not be written to.
        std::vector<char *> words;
        for (const char *w : c.words)
            words.push_back(const_cast<char *>(w));
        EXPECT_EQ(joinCommandWords(static_cast<int>(words.size()), words.data()), c.line);
    }
    // The tables are shared by the whole process, so later tests must not find the Shift_JIS
    // ranges.
    resetCharTables();
}

// Result 1 means the width or the separator was refused, 2 the height. "80X99999999999" gives 2,
// so a capital X separates too, and numbers too long for an int are refused, not wrapped.
TEST(SetScreenMode, RefusesSizesOutsideTheRanges) {
    struct Case {
        const char *text;
        int result;
    } cases[] = {
        {"79x25", 1},          {"201x25", 1}, {"80", 1},     {"x25", 1}, {"80*25", 1},
        {"99999999999x25", 1}, {"80x19", 2},  {"80x101", 2}, {"80x", 2}, {"80X99999999999", 2},
    };
    for (const Case &c : cases) {
        // GetCapturedStderr ends the capture, so each case starts its own.
        testing::internal::CaptureStderr();
        EXPECT_EQ(setScreenMode(c.text), c.result) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("trelk -g: ") + c.text + ": Bad parameter\n");
    }
    // A refused size must leave the old one in place, even where the width alone was good, as in
    // "80x19". This counts on the size being 80x25 when the test starts.
    EXPECT_EQ(screenWidth(), 80);
    EXPECT_EQ(screenHeight(), 25);
}

// The name matches in either case but not when shortened ("nocl"). No sign means on, and what
// follows the sign is ignored, as in "noclobber-junk".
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
        // Each case starts from the defaults, so that no value carries over from the case before.
        resetOptions();
        testing::internal::CaptureStderr();
        EXPECT_EQ(setOptionFromArgument(c.text), c.result) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opt::noclobber, c.noclobber) << c.text;
        EXPECT_EQ(err, c.result ? "trelk: nocl: Unknown Option.\n" : "") << c.text;
    }
    resetOptions();
}

TEST(NextPrompt, ExpandsTheChosenTemplate) {
    char cwd[CURRENT_DIRECTORY_SIZE];
    current_directory(cwd);
    std::string dir = cwd;
    // With neither name set in the environment or the shell, the built-in template applies:
    // directory, then ">".
    trelk::platform::unsetEnv("TRELKPROMPT");
    trelk::platform::unsetEnv("PROMPT");
    resetVariables();
    prompt_result prompt = nextPrompt();
    EXPECT_EQ(prompt.text, dir + ">");
    EXPECT_EQ(prompt.status_drawn, 0);
    setVariable("TRELKPROMPT", "[$P] $G$I");
    prompt = nextPrompt();
    EXPECT_EQ(prompt.status_drawn, 1);
    EXPECT_EQ(prompt.text.rfind("\x1b[1A\x1b[1B[" + dir + "] >", 0), 0u) << prompt.text;
    resetVariables();
}

// Each assignment is added on top of the earlier ones, so every check shows which source wins over
// those already set.
TEST(PromptTemplate, ShellVariableThenTrelkpromptThenPrompt) {
    trelk::platform::unsetEnv("TRELKPROMPT");
    trelk::platform::unsetEnv("PROMPT");
    resetVariables();
    EXPECT_STREQ(promptTemplate(), "$p$g");
    trelk::platform::setEnv("PROMPT", "p>");
    EXPECT_STREQ(promptTemplate(), "p>");
    trelk::platform::setEnv("TRELKPROMPT", "t>");
    EXPECT_STREQ(promptTemplate(), "t>");
    // The name counts before the place: the shell's own PROMPT still loses to TRELKPROMPT from the
    // environment.
    setVariable("PROMPT", "shell>");
    EXPECT_STREQ(promptTemplate(), "t>");
    setVariable("TRELKPROMPT", "own>");
    EXPECT_STREQ(promptTemplate(), "own>");
    resetVariables();
    trelk::platform::unsetEnv("TRELKPROMPT");
    trelk::platform::unsetEnv("PROMPT");
}

// Width and height fall back separately: "abc" with "2" gives 80 by 2, and a number too large with
// "30" gives 80 by 30. A value of 1 is refused for both.
TEST(GetScreenSize, FallsBackToColumnsAndLinesThenTo80By25) {
    struct Case {
        const char *columns;
        const char *lines;
        int width;
        int height;
    } cases[] = {
        {nullptr, nullptr, 80, 25}, {"1", "1", 80, 25},  {"132", "43", 132, 43},
        {"0", "-5", 80, 25},        {"abc", "2", 80, 2}, {"99999999999", "30", 80, 30},
    };
    FILE *file = std::tmpfile(); // never a terminal
    ASSERT_NE(file, nullptr);
    for (const Case &c : cases) {
        // A null entry removes the variable, so neither the caller's environment nor the case
        // before can supply a value.
        c.columns ? trelk::platform::setEnv("COLUMNS", c.columns)
                  : trelk::platform::unsetEnv("COLUMNS");
        c.lines ? trelk::platform::setEnv("LINES", c.lines) : trelk::platform::unsetEnv("LINES");
        ScreenSize size = getScreenSize(file);
        EXPECT_EQ(size.columns, c.width) << (c.columns ? c.columns : "unset");
        EXPECT_EQ(size.rows, c.height) << (c.lines ? c.lines : "unset");
    }
    // The environment still holds the last case's oversized COLUMNS, which alone would give 80.
    setVariable("COLUMNS", "100"); // the shell's own variable wins
    EXPECT_EQ(getScreenSize(file).columns, 100);
    resetVariables();
    trelk::platform::unsetEnv("COLUMNS");
    trelk::platform::unsetEnv("LINES");
    // Closing the temporary file also deletes it.
    std::fclose(file);
}

TEST(Logo, BothFormsHaveTheSameShapeAndTheBoxFormIsWholeCharacters) {
    const unsigned char shiftJis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(shiftJis);
    std::string slashes = logoText(false);
    std::string boxes = logoText(true);
    EXPECT_NE(slashes.find("//"), std::string::npos);
    EXPECT_EQ(slashes.find('\x84'), std::string::npos);
    // Line by line, every "//" cell is one two-byte character in the other.
    size_t s = 0, b = 0;
    // `s` and `b` step through the two forms together: two bytes each for a cell, one byte each
    // for anything else, which must be equal in both.
    while (s < slashes.size() && b < boxes.size()) {
        if (slashes[s] == '/') {
            ASSERT_TRUE(isLeadByte(boxes[b])) << "at " << b;
            // For a character cut off at the end of the string, boxes[b + 1] is the terminating
            // '\0', so this catches half a character.
            ASSERT_NE(boxes[b + 1], '\0');
            s += 2;
            b += 2;
        } else {
            ASSERT_EQ(slashes[s], boxes[b]) << "at " << b;
            ++s;
            ++b;
        }
    }
    // Both indexes must reach the end, or one form has cells left over that the loop never
    // compared.
    EXPECT_EQ(s, slashes.size());
    EXPECT_EQ(b, boxes.size());
    resetCharTables();
}

} // namespace
} // namespace trelk
