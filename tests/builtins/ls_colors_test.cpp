// LS_COLORS: codes in either case, escapes, entries that end the parsing.

#include "builtins/ls_colors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace trelk {
namespace {

// Checks how a text such as di=1;34:ex=36 is parsed into one value per code, and how those values
// wrap what is written to a file. readLsColors changes a table that outlives the call, lsColor
// reads it back, and startLsColor and endLsColor print from it. The fixture resets that table
// before and after each test, so a test begins with the defaults and leaves none of its own values
// behind.
class LsColorsTest : public ::testing::Test {
  protected:
    void SetUp() override { resetLsColors(); }
    void TearDown() override { resetLsColors(); }
};

TEST_F(LsColorsTest, DefaultsColourADirectoryGreen) {
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    startLsColor(f, LS_DIRECTORY);
    std::fputs("src", f);
    endLsColor(f);
    std::rewind(f);
    char text[64] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    // The default 32;1 stands between the left part, ESC [, and an m; endLsColor adds ESC [0m.
    EXPECT_EQ(std::string(text, n), "\x1b[32;1msrc\x1b[0m");
}

TEST_F(LsColorsTest, ParsingTable) {
    const std::string hundredKb(100 * 1024, '7');
    struct Case {
        const char *what;
        std::string text;
        std::map<LsColor, std::string> expected; // codes that must hold these values
        // Standard output must match exactly, so an empty string demands that the parser stays
        // silent.
        std::string printed;
    } cases[] = {
        {"two codes",
         "di=1;34:ex=36",
         {{LS_DIRECTORY, "1;34"}, {LS_EXECUTABLE, "36"}, {LS_LEFT, "\x1b["}},
         ""},
        {"codes in either case", "DI=1:Fi=0", {{LS_DIRECTORY, "1"}, {LS_FILE, "0"}}, ""},
        {"unknown code", "zz=1:di=5", {{LS_DIRECTORY, "32;1"}}, "LS_COLORS: zz: Bad code name\n"},
        {"bad entry stops silently",
         "di=1:bad entry:fi=2",
         {{LS_DIRECTORY, "1"}, {LS_FILE, "1"}},
         ""},
        {"backslash-e", "ec=\\e[m", {{LS_END, "\x1b[m"}}, ""},
        {"upper-case E", "lc=\\E[", {{LS_LEFT, "\x1b["}}, ""},
        {"hexadecimal", "fi=\\x41\\x4a", {{LS_FILE, "AJ"}}, ""},
        {"three hex digits keep the low byte", "fi=\\x141", {{LS_FILE, "A"}}, ""},
        {"octal", "fi=\\101\\1012", {{LS_FILE, "AA2"}}, ""},
        {"octal beyond a byte", "fi=\\501", {{LS_FILE, "A"}}, ""},
        {"other escapes drop the backslash", "fi=\\q\\;", {{LS_FILE, "q;"}}, ""},
        {"\\x without digits", "fi=\\xg", {{LS_FILE, "xg"}}, ""},
        {"unterminated escape at the end",
         "di=1:fi=2\\",
         {{LS_DIRECTORY, "1"}, {LS_FILE, "2"}},
         ""},
        {"unterminated hex", "fi=\\x", {{LS_FILE, "x"}}, ""},
        {"escaped colon still ends the value",
         "fi=a\\:di=4",
         {{LS_FILE, "a"}, {LS_DIRECTORY, "4"}},
         ""},
        {"newline ends the parsing", "fi=3\ndi=4", {{LS_FILE, "3"}, {LS_DIRECTORY, "32;1"}}, ""},
        {"empty value", "fi=", {{LS_FILE, ""}}, ""},
        {"one letter", "d=1", {{LS_DIRECTORY, "32;1"}}, ""},
        {"empty text", "", {{LS_FILE, "1"}}, ""},
        {"100 KB of codes", "sj=" + hundredKb, {{LS_SUBJECT, hundredKb}}, ""},
    };
    for (const Case &c : cases) {
        // SetUp runs once for the whole table, so each row needs its own reset: otherwise the di=1
        // of an earlier row would still hold where the unknown-code row expects the default 32;1.
        resetLsColors();
        testing::internal::CaptureStdout();
        readLsColors(c.text.c_str());
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        for (const auto &[code, value] : c.expected)
            EXPECT_EQ(lsColor(code), value) << c.what << ", code " << code;
    }
}

TEST_F(LsColorsTest, ValuesStayUntilReplacedAgain) {
    readLsColors("di=1");
    readLsColors("fi=2");
    EXPECT_EQ(lsColor(LS_DIRECTORY), "1");
    EXPECT_EQ(lsColor(LS_FILE), "2");
    // A null text changes nothing; it does not bring back the defaults either.
    readLsColors(nullptr);
    EXPECT_EQ(lsColor(LS_DIRECTORY), "1");
}

TEST_F(LsColorsTest, ThousandsOfEntriesParse) {
    std::string text;
    // Even rounds spell ESC as a letter, in hexadecimal and in octal. Each entry ends in a colon,
    // so cm=end below is an entry of its own and shows that the parser reached the end.
    for (int i = 0; i < 20000; ++i)
        text += i % 2 ? "di=1;3" + std::to_string(i % 8) + ":" : "fi=\\e\\x1b\\033:";
    text += "cm=end";
    readLsColors(text.c_str());
    EXPECT_EQ(lsColor(LS_COMMENT), "end");
    EXPECT_EQ(lsColor(LS_FILE), "\x1b\x1b\x1b");
}

} // namespace
} // namespace trelk
