// The processor's text handling, in-process: batch-line references, the
// word form of outside arguments, quote checks and argument wildcards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "command/lexer.h"
#include "foundation/multibyte.h"
#include "processor/processor.h"
#include "support/support.h"

namespace trelk::processor {
namespace {

std::vector<BatchArgument> written(const std::vector<std::string> &slices) {
    std::vector<BatchArgument> args;
    for (const std::string &s : slices)
        args.push_back(writtenArgument(s));
    return args;
}

TEST(BatchLine, ReplacesReferences) {
    setenv("TRELK_TEST_VALUE", "val", 1);
    unsetenv("TRELK_TEST_UNSET");
    const std::vector<BatchArgument> args = written({"run.cmd", "one", "\"two three\""});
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
        // inside quotes an argument's value goes in, its own quotes left out
        {"if \"%2\"==\"two three\" x", "if \"two three\"==\"two three\" x"},
        {"echo \"%*\"", "echo \"one two three\""},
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

const char *const nastyValues[] = {"plain", "a b",        "x|y & touch pwned",
                                   "$(id)", "`id`",       "a;b",
                                   "*.txt", "q\"uote",    "\"\"",
                                   "\"",    "^",          "^^",
                                   "100%",  "%1",         "<in",
                                   "2>x",   "1",          "a\"",
                                   "\"a",   " lead",      "trail ",
                                   "&",     "a^",         "tab\there",
                                   "",      "!x",         "\x81|",
                                   "x\x81", "a b\x81\"&", "\x81\""};

// A ready-made argument, written as a word and cut and unquoted again by
// the lexer, must come back exactly.
TEST(ArgumentWord, SurvivesTheLexer) {
    for (std::string arg : nastyValues) {
        std::string line = "prog " + argumentWord(arg) + " next";
        Parameter p(line.c_str());
        ASSERT_EQ(parse(p), TERM_END) << arg;
        ASSERT_EQ(p.argc, 3) << arg;
        EXPECT_EQ(unquoteWord(p.words[1]), arg);
    }
    // An empty argument is a quoted empty text, as batch files expect it.
    EXPECT_EQ(argumentWord(""), "\"\"");
    EXPECT_EQ(argumentWord("plain"), "plain");
}

// Ready-made arguments put into batch lines, wherever the line puts them,
// are read back as exactly that argument and never as syntax: in a word,
// in quotes, after a caret, in a file name, next to another argument.
class GivenArguments : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        static const unsigned char ranges932[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
        if (GetParam() == 932)
            setLeadByteRanges(ranges932);
    }
    void TearDown() override { resetCharTables(); }
};

TEST_P(GivenArguments, LandAsTheirValueWhereverTheLinePutsThem) {
    struct Template {
        const char *line;
        const char *word; // what word 1 reads, @ standing for the value
    } templates[] = {
        {"prog %1 next", "@"},          {"prog \"%1\" next", "@"},
        {"prog x\"%1\"y next", "x@y"},  {"prog ^%1 next", "@"},
        {"prog %1%2 next", "@z"},       {"prog %1%3 next", "@@"},
        {"prog %1\"x\" next", "@x"},    {"prog \"x\"%1 next", "x@"},
        {"prog >x^\"y\" %1 next", "@"}, // a caret means nothing in a file name
        {"prog \"%*\" next", "@ z @"},
    };
    for (const char *value : nastyValues) {
        std::vector<BatchArgument> args{givenArgument("run.cmd"), givenArgument(value),
                                        givenArgument("z"), givenArgument(value)};
        const std::string &v = args[1].value;
        for (const Template &t : templates) {
            if (v.empty() && std::string(t.line).find("^%1") != std::string::npos)
                continue; // the caret then takes what follows, as written
            std::string expected;
            for (const char *w = t.word; *w; ++w)
                expected += *w == '@' ? v : std::string(1, *w);
            std::string line = expandBatchLine(t.line, args);
            SCOPED_TRACE(t.line + std::string(" with [") + value + "]: " + line);
            ASSERT_FALSE(hasUnterminatedQuote(line.c_str()));
            Parameter p(line.c_str());
            ASSERT_EQ(parse(p), TERM_END);
            ASSERT_EQ(p.argc, 3);
            EXPECT_EQ(unquoteWord(p.words[0]), "prog");
            EXPECT_EQ(unquoteWord(p.words[1]), expected);
            EXPECT_EQ(unquoteWord(p.words[2]), "next");
        }
        // In a file name the argument stays one name.
        for (const char *line : {"prog >%1 next", "prog >\"%1\" next"}) {
            if (v.empty())
                continue;
            std::string text = expandBatchLine(line, args);
            SCOPED_TRACE(text);
            Parameter p(text.c_str());
            ASSERT_EQ(parse(p), TERM_END);
            EXPECT_EQ(p.argc, 2);
            EXPECT_NE(p.redirections[1].name.start, nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, GivenArguments, ::testing::Values(850, 932));

TEST(ProgramArguments, UnquoteAsTheProgramsRuntimeWould) {
    struct Case {
        const char *word, *value;
    } cases[] = {
        {"\"\"", ""},       {"\"a\"\"b\"", "a\"b"}, {"a\"\"b", "ab"}, {"\"\"\"q\"\"\"", "\"q\""},
        {"\"\"\"\"", "\""}, {"^\"", "\""},          {"\"^\"", "^"},   {"a^", "a"},
        {"a^&b", "a&b"},    {"\"a b\"c", "a bc"},
    };
    for (auto &c : cases) {
        Word w;
        w.start = c.word;
        w.length = static_cast<int>(std::strlen(c.word));
        EXPECT_EQ(unquoteWord(w), c.value) << c.word;
    }
}

TEST(QuoteCheck, FindsAnOpenQuote) {
    struct Case {
        const char *text;
        bool open;
    } cases[] = {
        {"echo a", false},
        {"echo \"a\"", false},
        {"echo \"a", true},
        {"echo ^\"a", false},
        {"echo \"a^\"", false},
        {"echo \"\"\"", true},
        {"echo a\"b\"c", false},
        // carets mean nothing in file names
        {"echo >a^\"b", true},
        {"echo >a^\"b\" c", false},
        {"echo >>\"a\" ^\"", false},
        {"echo 2>&1 ^\"", false},
        {"echo >&\"f\" \"", true},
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
