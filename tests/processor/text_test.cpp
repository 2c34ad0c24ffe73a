// The processor's text handling, in-process: batch-line references, the
// word form of outside arguments, quote checks and argument wildcards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "interpreter/lexer.h"
#include "processor/processor.h"
#include "support/support.h"

namespace trelk::processor {
namespace {

TEST(BatchLine, ReplacesReferences) {
    setenv("TRELK_TEST_VALUE", "val", 1);
    unsetenv("TRELK_TEST_UNSET");
    const std::vector<std::string> args{"run.cmd", "one", "\"two three\""};
    struct Case {
        const char *line;
        const char *expected;
    } cases[] = {
        {"echo %0 %1 %2", "echo run.cmd one \"two three\""},
        {"echo [%3] [%9]", "echo [] []"},
        {"echo %*", "echo one \"two three\""},
        {"echo 100%%", "echo 100%"},
        {"echo %%1", "echo %1"},
        {"echo %TRELK_TEST_VALUE%!", "echo val!"},
        {"echo [%TRELK_TEST_UNSET%]", "echo []"},
        {"echo 10% and 20%", "echo 10% and 20%"}, // blanks end a name
        {"echo 50%", "echo 50%"},
        {"echo %", "echo %"},
        {"%1%2", "one\"two three\""},
    };
    for (auto &c : cases)
        EXPECT_EQ(expandBatchLine(c.line, args), c.expected) << c.line;
    unsetenv("TRELK_TEST_VALUE");
}

TEST(BatchLine, SplitsAtLineEndsWithOrWithoutCarriageReturn) {
    EXPECT_EQ(splitBatchText("a\r\nb\nc\r\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(splitBatchText("a\r\n\r\nlast"), (std::vector<std::string>{"a", "", "last"}));
    EXPECT_EQ(splitBatchText(std::string("x\0y\nz", 5)), (std::vector<std::string>{"x", "z"}));
    EXPECT_TRUE(splitBatchText("").empty());
}

// A ready-made argument, written as a word and cut and unquoted again by
// the lexer, must come back exactly.
TEST(ArgumentWord, SurvivesTheLexer) {
    for (std::string arg :
         {"plain", "a b", "x|y", "a&&b", "$(id)", "`id`", "a;b", "*.txt", "q\"uote", "\"\"", "\"",
          "^", "100%", "tab\there", "<in", "2>x", "1", "\x81|"}) {
        std::string line = "prog " + argumentWord(arg) + " next";
        Parameter p(line.c_str());
        ASSERT_EQ(parse(p), TERM_END) << arg;
        ASSERT_EQ(p.argc, 3) << arg;
        StrBuffer out;
        copyArgument(p, 1, out, 0);
        EXPECT_EQ(std::string(out.text(), out.length()), arg);
    }
    // An empty argument is a quoted empty text, as batch files expect it.
    EXPECT_EQ(argumentWord(""), "\"\"");
}

TEST(QuoteCheck, FindsAnOpenQuote) {
    struct Case {
        const char *text;
        bool open;
    } cases[] = {
        {"echo a", false},       {"echo \"a\"", false},  {"echo \"a", true},
        {"echo ^\"a", false},    {"echo \"a^\"", false}, {"echo \"\"\"", true},
        {"echo a\"b\"c", false},
    };
    for (auto &c : cases)
        EXPECT_EQ(hasUnterminatedQuote(c.text), c.open) << c.text;
}

class ArgumentWildcards : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *f : {"b.txt", "a.txt", "c.log", ".hidden.txt", "10.n", "9.n", "sub/x.txt",
                              "[x].txt", "a b.dat"})
            dir.write(f, "");
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(previous.c_str()), 0); }

    std::vector<std::string> expand(const char *word) {
        Word w;
        w.start = word;
        w.length = static_cast<int>(std::strlen(word));
        return expandArgument(w);
    }

    test::TempDir dir;
    std::string previous;
};

TEST_F(ArgumentWildcards, ExpandsOnlyUnquotedWildcards) {
    using V = std::vector<std::string>;
    struct Case {
        const char *word;
        V expected;
    } cases[] = {
        {"*.txt", V{"[x].txt", "a.txt", "b.txt"}}, // byte order, hidden names left out
        {"*.TXT", V{"[x].txt", "a.txt", "b.txt"}}, // case does not matter
        {".*.txt", V{".hidden.txt"}},
        {"?.log", V{"c.log"}},
        {"*.n", V{"9.n", "10.n"}}, // numbers in numeric order
        {"s*/*.txt", V{"sub/x.txt"}},
        {"sub\\*", V{"sub\\x.txt"}},
        {"*/", V{"sub/"}},
        {"[x]*", V{"[x].txt"}}, // brackets are plain characters
        {"\"a\"*", V{"a b.dat", "a.txt"}},
        {"\"*.txt\"", V{"*.txt"}},
        {"^*.txt", V{"*.txt"}},
        {"*.none", V{"*.none"}},
        {"\"*\".none*", V{"*.none*"}},
        {"plain", V{"plain"}},
        {"nosuchdir/*", V{"nosuchdir/*"}},
    };
    for (auto &c : cases)
        EXPECT_EQ(expand(c.word), c.expected) << c.word;
}

} // namespace
} // namespace trelk::processor
