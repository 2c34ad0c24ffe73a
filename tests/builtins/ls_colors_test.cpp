// LS_COLORS: codes in either case, escapes, entries that end the parsing.

#include "builtins/ls_colors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace trelk {
namespace {

class LsColorsTest : public ::testing::Test {
  protected:
    // The colour table outlives a test, so it is set back to its defaults both before and after
    // each one.
    void SetUp() override { resetLsColors(); }
    void TearDown() override { resetLsColors(); }
};

TEST_F(LsColorsTest, DefaultsColourADirectoryGreen) {
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    startLsColor(f, LS_DIRECTORY);
    std::fputs("src", f);
    endLsColor(f);
    // A stream needs a repositioning between writing and reading; this one also flushes the text
    // and returns to its start.
    std::rewind(f);
    char text[64] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(text, n), "\x1b[32;1msrc\x1b[0m");
}

TEST_F(LsColorsTest, ParsingTable) {
    const std::string hundredKb(100 * 1024, '7');
    // Each row gives one LS_COLORS text, the codes to look up afterwards and the exact message on
    // standard output. A row that expects "32;1" for the directory or "1" for files shows that the
    // default was left alone. An unknown code or a bad entry stops the parsing, but codes set
    // before it stay: "di=1:bad entry:fi=2" changes the directory only. Numeric escapes keep the
    // low byte, so \x141 and \501, both 321, give 0x41, "A"; an octal escape takes three digits at
    // most, so \1012 is "A" followed by "2".
    struct Case {
        const char *what;
        std::string text;
        std::map<LsColor, std::string> expected; // codes that must hold these values
        std::string printed;
    } cases[] = {
        {"two codes",
         "di=1;34:ex=36",
         {{LS_DIRECTORY, "1;34"}, {LS_EXECUTABLE, "36"}, {LS_LEFT, "\x1b["}},
         ""},
        {"codes in either case", "DI=1:Fi=0", {{LS_DIRECTORY, "1"}, {LS_FILE, "0"}}, ""},
        {"unknown code", "zz=1:di=5", {{LS_DIRECTORY, "32;1"}}, "LS_COLORS: zz: Bad code name\n"},
        {"bad entry stops the parsing",
         "di=1:bad entry:fi=2",
         {{LS_DIRECTORY, "1"}, {LS_FILE, "1"}},
         "LS_COLORS: bad entry: Bad entry\n"},
        {"codes of other programs are taken and ignored",
         "rs=0:no=7:mh=00:pi=40;33:so=01;35:do=01;35:bd=40;33;01:cd=40;33;01:or=40;31;01:"
         "mi=00:su=37;41:sg=30;43:ca=00:tw=30;42:ow=34;42:st=37;44:cl=\\e[K:di=01;34:ex=01;32",
         {{LS_DIRECTORY, "01;34"}, {LS_EXECUTABLE, "01;32"}, {LS_FILE, "1"}, {LS_END, "\x1b[0m"}},
         ""},
        {"name patterns are ignored",
         "*.tar=01;31:*~=00;90:*=1:di=2",
         {{LS_DIRECTORY, "2"}, {LS_FILE, "1"}},
         ""},
        {"a pattern without a value",
         "di=2:*.tar:fi=3",
         {{LS_DIRECTORY, "2"}, {LS_FILE, "1"}},
         "LS_COLORS: *.tar: Bad entry\n"},
        {"empty entries", ":di=3::fi=4:", {{LS_DIRECTORY, "3"}, {LS_FILE, "4"}}, ""},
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
        {"one letter", "d=1", {{LS_DIRECTORY, "32;1"}}, "LS_COLORS: d=1: Bad entry\n"},
        // The entry is the user's text, the message goes to a terminal.
        {"controls of a bad entry as carets",
         "\x1b]0;pwned\x07\x1b[2J",
         {{LS_DIRECTORY, "32;1"}},
         "LS_COLORS: ^[]0;pwned^G^[[2J: Bad entry\n"},
        {"empty text", "", {{LS_FILE, "1"}}, ""},
        {"100 KB of codes", "sj=" + hundredKb, {{LS_SUBJECT, hundredKb}}, ""},
    };
    for (const Case &c : cases) {
        // Values persist from one text to the next, so without this a row would see the codes set
        // by the row before.
        resetLsColors();
        testing::internal::CaptureStdout();
        readLsColors(c.text.c_str());
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        // Only the codes named in the row are compared; others may have changed unnoticed.
        for (const auto &[code, value] : c.expected)
            EXPECT_EQ(lsColor(code), value) << c.what << ", code " << code;
    }
}

TEST_F(LsColorsTest, AMistakeIsReportedOnceForOneText) {
    for (const char *text : {"zz=1", "di=1:oops"}) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < 3; ++i)
            readLsColors(text);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("LS_COLORS: "), 0u) << text;
        // Searching from offset 1 skips the message found at the start, so a hit would be a second
        // report from the repeated reads.
        EXPECT_EQ(out.find("LS_COLORS: ", 1), std::string::npos) << out;
    }
    // A text that was mended and broken again is reported again.
    testing::internal::CaptureStdout();
    readLsColors("di=1");
    readLsColors("zz=1");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LS_COLORS: zz: Bad code name\n");
}

TEST_F(LsColorsTest, WhatThisMachinesDircolorsWritesIsTakenSilently) {
    // popen starts a shell, so it succeeds even where dircolors is missing; the script is then
    // empty and the test skips below.
    std::FILE *p = popen("LC_ALL=C dircolors -b 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    std::string script;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        script.append(buffer, n);
    pclose(p);
    size_t open = script.find("LS_COLORS='");
    if (open == std::string::npos)
        GTEST_SKIP() << "no dircolors here";
    // Steps over the 11 characters of LS_COLORS=' to the first character of the value; the next
    // quote ends it.
    open += 11;
    std::string value = script.substr(open, script.find('\'', open) - open);
    testing::internal::CaptureStdout();
    readLsColors(value.c_str());
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Its directory and executable colours are used.
    EXPECT_NE(value.find("di=" + lsColor(LS_DIRECTORY) + ":"), std::string::npos) << value;
    // The colon makes the whole value match: without it a stored "01" would also be found in an
    // entry that reads "01;32".
    EXPECT_NE(value.find("ex=" + lsColor(LS_EXECUTABLE) + ":"), std::string::npos) << value;
    EXPECT_NE(lsColor(LS_DIRECTORY), "32;1");
}

TEST_F(LsColorsTest, ValuesStayUntilReplacedAgain) {
    readLsColors("di=1");
    readLsColors("fi=2");
    EXPECT_EQ(lsColor(LS_DIRECTORY), "1");
    EXPECT_EQ(lsColor(LS_FILE), "2");
    // A null text changes nothing; it does not bring back the defaults.
    readLsColors(nullptr);
    EXPECT_EQ(lsColor(LS_DIRECTORY), "1");
}

TEST_F(LsColorsTest, ThousandsOfEntriesParse) {
    std::string text;
    // Even rounds set the file code to three ESC characters, spelled \e, \x1b and \033, and odd
    // rounds set the directory code. The final cm entry takes effect only if the parsing gets
    // through all 20000 before it.
    for (int i = 0; i < 20000; ++i)
        text += i % 2 ? "di=1;3" + std::to_string(i % 8) + ":" : "fi=\\e\\x1b\\033:";
    text += "cm=end";
    readLsColors(text.c_str());
    EXPECT_EQ(lsColor(LS_COMMENT), "end");
    EXPECT_EQ(lsColor(LS_FILE), "\x1b\x1b\x1b");
}

} // namespace
} // namespace trelk
