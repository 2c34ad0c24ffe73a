#include "interpreter/alias_expansion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/alias.h"
#include "command/alias_table.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "support/support.h"

namespace trelk {
namespace {

// Defines an alias the way the command does, from the text after "alias ".
void define(const std::string &definition) {
    std::string line = "alias " + definition;
    Parameter param(line.c_str());
    parse(param);
    ASSERT_EQ(aliasCommand(nullptr, param), 0) << line;
}

// The pass's output for a line; "<null>" for a null result.
std::string expand(const std::string &line) {
    return test::takeText(expandAliases(line.c_str()));
}

class AliasExpansion : public ::testing::Test {
  protected:
    void TearDown() override { resetProcessState(); }
};

struct Case {
    const char *definition; // null: no alias
    const char *line;
    const char *expected;
};

void expectAll(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        resetAliases();
        if (c.definition)
            define(c.definition);
        EXPECT_EQ(expand(c.line), c.expected)
            << "alias " << (c.definition ? c.definition : "(none)") << " / line " << c.line;
    }
}

TEST_F(AliasExpansion, ReferenceForms) {
    expectAll({
        {"ll=ls -l", "ll x", "ls -l x"},
        {"ll=ls -l", "ll", "ls -l "},
        {"ll=ls -l", "ll a   \"b  c\"", "ls -l a \"b  c\""},
        {"e=\"echo [%1] [%2]\"", "e a", "echo [a] []"},
        {"e=\"echo [%1] [%2]\"", "e", "echo [] []"},
        {"e=\"echo [%1]\"", "e \"a b\" c", "echo [a^ b]"},
        {"z=\"echo %0\"", "z q", "echo z"},
        {"p=\"echo %%\"", "p", "echo % "},
        {"p=\"echo 100%%%1\"", "p x", "echo 100%x"},
        {"c=\"cd %1%/sub\"", "c dir\\", "cd dir\\sub"},
        {"c=\"cd %1%/sub\"", "c dir", "cd dir/sub"},
        {"c=\"cd %1%\\sub\"", "c dir/", "cd dir/sub"},
        {"c=\"cd %1%\\sub\"", "c dir", "cd dir\\sub"},
        {"s=\"echo <%*>\"", "s a  \"b c\"  d", "echo <a \"b c\" d>"},
        {"s=\"echo <%*>\"", "s", "echo <>"},
        {"d=\"cmd %@\"", "d -x a/b/ \"q r\"", "cmd /x a\\b\\. q^ r"},
        {"f=\"x %2*\"", "f a b c", "x b c"},
        {"f=\"x %2*\"", "f a", "x "},
        {"g=\"x %1@\"", "g -a -b \"c d\"", "x -a -b \"c d\""},
        {"n=\"x %10\"", "n 1 2 3 4 5 6 7 8 9 ten", "x ten"},
        {"n=\"x %99999999999999999999\"", "n a", "x "},
        {"o=\"a%xb%\"", "o", "axb "},
        {"o=\"a%+xb\"", "o", "axb "},
        {"m=\"echo %1:h %1:t %1:r %1:e\"", "m c:\\dir\\name.txt",
         "echo c:\\dir\\ name.txt c:\\dir\\name .txt"},
        {"m=\"echo %1:H\"", "m \"c:\\my dir\\f.txt\"", "echo c:\\my^ dir\\"},
        {"m=\"echo %1:q\"", "m \"a b\"", "echo \"a b\":q"},
        {"m=\"echo %1:5\"", "m a", "echo a:5"},
    });
}

TEST_F(AliasExpansion, ArgumentsReadBackAsTheSameWords) {
    // Whatever an argument holds, it lands as one word of text where the
    // body puts it: never a terminator, a quote or a redirection.
    struct Row {
        const char *definition;
        const char *line;
        std::vector<std::string> words;
    } rows[] = {
        {"e=\"echo [%1]\"", "e \"a&touch PWNED\"", {"echo", "[a&touch PWNED]"}},
        {"e=\"echo [%1]\"", "e a^&touch^ X", {"echo", "[a&touch X]"}},
        {"e=\"echo [%1]\"", "e \"a \"\"b\"\" c\"", {"echo", "[a \"b\" c]"}},
        {"e=\"echo [%1]\"", "e \"^|<>\"", {"echo", "[^|<>]"}},
        {"f=\"echo %2*\"", "f x \"y&touch P\" \"z|w\"", {"echo", "y&touch P", "z|w"}},
        {"g=\"echo %@\"", "g \"a&touch P\" -x", {"echo", "a&touch P", "/x"}},
        {"g=\"echo %@\"", "g \"\" x", {"echo", "\"", "x"}},
        {"n=\"echo %1@\"", "n -a \"b&c\" d^|e", {"echo", "-a", "b&c", "d|e"}},
        {"h=\"echo %1:t\"", "h \"d/a&touch P\"", {"echo", "a&touch P"}},
        {"m=\"echo %1:q\"", "m \"a&b\"", {"echo", "a&b:q"}},
        {"w=\"echo %+1\"", "w \"a&b\"", {"echo", "a&b"}},
        {"t=\"echo %*\"", "t \"a&b\" c^|d", {"echo", "a&b", "c|d"}},
        // Inside the body's quotes, and in its file names.
        {"q=\"echo \"\"[%1]\"\"\"", "q \"a\"\"&\"\" b\"", {"echo", "[a\"&\" b]"}},
        {"q=\"echo \"\"[%*]\"\"\"", "q \"a b\" c^&d", {"echo", "[a b c&d]"}},
        {"s=\"sort >%1\"", "s \"my file&x\"", {"sort", "1>my file&x"}},
        {"s=\"sort >%1\"", "s ^&x", {"sort", "1>&x"}},
        {"s=\"sort >\"\"o\"\"%1\"", "s \"a b\"", {"sort", "1>oa b"}},
        {"s=\"sort >%1\"\"o\"\"\"", "s \"a b\"", {"sort", "1>a bo"}},
        // Next to the body's caret, digits and terminators.
        {"k=\"echo ^%1\"", "k ^&x", {"echo", "&x"}},
        {"c=\"echo x%1>f\"", "c 2", {"echo", "x2", "1>f"}},
        {"a=\"echo a&%1\"", "a ;x", {"echo", "a", "|", ";x"}},
    };
    for (const Row &r : rows) {
        resetAliases();
        define(r.definition);
        std::string out = expand(r.line);
        EXPECT_EQ(test::wordsOf(out), r.words)
            << "alias " << r.definition << " / line " << r.line << " gives " << out;
    }
}

TEST_F(AliasExpansion, ArgumentsThatNeedNothingStayAsTyped) {
    expectAll({
        {"c=\"cd %1%/sub\"", "c \"dir\\\"", "cd dir\\sub"},
        {"e=\"echo %1 %2\"", "e *.c \"*.h\"", "echo *.c ^*.h"},
        {"t=\"rem <%@>\"", "t \"\" x", "rem <\"\" x>"},
        {"e=\"echo [%1]\"", "e \"\"", "echo []"},
        {"e=\"echo %1 x\"", "e \"\"", "echo \"\" x"},
    });
}

TEST_F(AliasExpansion, WordsOfOtherCommandsAreCopiedOneBlankApart) {
    expectAll({
        {nullptr, "dir   /w>x", "dir /w  1>x "},
        {nullptr, "echo \"a  b\" c^&d", "echo \"a  b\" c^&d "},
        {"ll=ls -l", "LL x", "LL x "},
        {"ll=ls -l", "\"ll\" x", "\"ll\" x "},
        {nullptr, "   ", "<null>"},
        {nullptr, ">f", "<null>"},
    });
}

// Lines of plain words and lines with one thing more that the lexer reads:
// an alias at the front still expands, and every line comes out canonical.
TEST_F(AliasExpansion, PlainWordLinesAndTheirNeighbours) {
    expectAll({
        {nullptr, "rem x 12345", "rem x 12345 "},
        {nullptr, "  rem \t x\t\t12  ", "rem x 12 "},
        {nullptr, " \t ", "<null>"},
        {nullptr, "a1 2b 21 12", "a1 2b 21 12 "},
        {nullptr, "rem x\r\vy", "rem x y "},
        {nullptr, "rem a 2>x", "rem a  2>x "},
        {nullptr, "rem a<x", "rem a  <x "},
        {nullptr, "rem a&&rem b", "rem a &&rem b "},
        {nullptr, "rem a|rem b", "rem a |rem b "},
        {nullptr, "rem ^a", "rem ^a "},
        {nullptr, "rem \"a  b\"", "rem \"a  b\" "},
        {"ll=ls -l", "ll x", "ls -l x"},
        {"ll=ls -l", "  ll\tx  y", "ls -l x y"},
        {"ll=ls -l", "x ll", "x ll "},
        {"ll=ls -l", "ll", "ls -l "},
        {"ll=\"ls -l %1\"", "ll a b", "ls -l a"},
    });
}

TEST_F(AliasExpansion, AliasOutputIsNotExpandedAgain) {
    define("ll=ls -l");
    define("a1=ll foo");
    define("ls=ls -F");
    define("self=\"self %*\"");
    EXPECT_EQ(expand("a1 x"), "ll foo x");
    EXPECT_EQ(expand("ls x"), "ls -F x");
    EXPECT_EQ(expand("self x"), "self x");
}

TEST_F(AliasExpansion, EscapedTerminatorsInArgumentsStayEscaped) {
    // A caret-escaped & or | must not turn into a terminator on the way
    // through an alias.
    expectAll({
        {"ll=ls -l", "ll a^&b", "ls -l a^&b"},
        {"g=\"grep %*\"", "g a^|b f", "grep a^|b f"},
    });
}

TEST_F(AliasExpansion, RedirectionsAreCanonical) {
    expectAll({
        {nullptr, "echo a >f", "echo a  1>f "},
        {nullptr, "echo a > \"f g\"", "echo a  1>\"f g\" "},
        {nullptr, "echo a >>f", "echo a  1>>f "},
        {nullptr, "echo a 2>&1", "echo a  2>&1 "},
        {nullptr, "echo a >&f", "echo a  1>f  2>&1 "},
        {nullptr, "echo a 2>e", "echo a  2>e "},
        {nullptr, "echo a >!f", "echo a  1>f "},
        {nullptr, "sort <in", "sort  <in "},
        {"ll=ls -l", "ll x >f", "ls -l x 1>f "},
        {"s=\"echo <%*>\"", "s a >f b", "echo <a b> 1>f "},
        // The DOS form of the words leaves the redirections to the canonical
        // re-emission: once, quotes intact, no force mark.
        {"d=\"cmd %@\"", "d -w >\"my file\"", "cmd /w 1>\"my file\" "},
        {"d=\"cmd %@\"", "d -w >!f x/ 2>&1", "cmd /w x\\. 1>f  2>&1 "},
    });
}

TEST_F(AliasExpansion, TerminatorsAreKept) {
    expectAll({
        {"ll=ls -l", "ll a && ll b | more", "ls -l a&&ls -l b|more "},
        {nullptr, "a &; b || c |& d & e", "a &;b ||c |&d &e "},
        {nullptr, "echo a &", "echo a &"},
        // An empty command between two terminators must not fuse them.
        {nullptr, "echo a & & echo b", "echo a & &echo b "},
        {nullptr, "a | | b", "a | |b "},
        {"t=\"echo %1 &\"", "t a & echo b", "echo a & &echo b "},
    });
}

TEST_F(AliasExpansion, OutputReadsBackAsTheSameCommands) {
    // What the pass writes behind a word or name, and what follows a
    // terminator, must not join it when the line is cut again.
    expectAll({
        // A terminator right after the input name.
        {nullptr, "<c s&", "s  <c &"},
        // A word that begins with ; behind a lone &.
        {nullptr, "&\n;x", "& ;x "},
        {nullptr, "a & ;x", "a & ;x "},
        {"t=;y", "a & t", "a & ;y "},
        {nullptr, "a && ;x", "a &&;x "},
        // An open quote at the end must not take in the blanks and the
        // redirections; a caret at the end escapes nothing.
        {nullptr, ">f echo \"a b", "echo \"a b\"  1>f "},
        {nullptr, "echo >\"a", "echo  1>\"a\" "},
        {nullptr, "echo a\"", "echo a "},
        {nullptr, "echo \"a\"\"", "echo \"a\"\"\" "},
        {nullptr, ">f echo a^", "echo a  1>f "},
        {nullptr, "echo a^^", "echo a^^ "},
    });
}

TEST_F(AliasExpansion, MissingRedirectionNameIsLeftForTheExecutor) {
    expectAll({
        {"ll=ls -l", "ll >", "ll >"},
        {nullptr, "echo a & dir > & b", "echo a & dir > & b"},
    });
}

TEST_F(AliasExpansion, NoclobberRefusesAnExistingFile) {
    test::TempDir dir;
    std::string existing = dir.write("f", "keep");
    std::string fresh = dir.file("new");
    opt::noclobber = 1;
    EXPECT_THROW(expand("echo a >" + existing), Noclobber);
    EXPECT_THROW(expand("echo a >\"" + existing + "\""), Noclobber);
    EXPECT_THROW(expand("echo a 2>" + existing), Noclobber);
    EXPECT_THROW(expand("echo a >&" + existing), Noclobber);
    EXPECT_EQ(expand("echo a >>" + existing), "echo a  1>>" + existing + " ");
    EXPECT_EQ(expand("echo a >!" + existing), "echo a  1>" + existing + " ");
    EXPECT_EQ(expand("echo a >" + fresh), "echo a  1>" + fresh + " ");
    opt::noclobber = 0;
    EXPECT_EQ(expand("echo a >" + existing), "echo a  1>" + existing + " ");
    EXPECT_EQ(test::readFile(existing), "keep");
}

class WildcardReferences : public AliasExpansion {
  protected:
    void SetUp() override {
        AliasExpansion::SetUp();
        for (const char *name : {"b.c", "a.c", "sp ace.c", "x&y.c", "d\"q.c", "q`z`.c", "n.h"})
            dir.write(name, "");
        d = dir.path();
        dos = d;
        for (char &c : dos)
            if (c == '/')
                c = '\\';
    }
    test::TempDir dir;
    std::string d, dos;
};

TEST_F(WildcardReferences, PatternsBecomeTheMatchingNames) {
    define("w=\"echo %+*\"");
    define("v=\"echo %+@\"");
    define("one=\"echo %+1\"");
    define("later=\"echo %+1*\"");
    define("laterdos=\"echo %+1@\"");
    const std::string all = d + "/a.c " + d + "/b.c \"" + d + "/d\"\"q.c\" " + d + "/q``z``.c \"" +
                            d + "/sp ace.c\" \"" + d + "/x&y.c\" ";
    EXPECT_EQ(expand("w " + d + "/*.c"), "echo " + all);
    EXPECT_EQ(expand("w " + d + "/\"\"*.h -x"), "echo " + d + "/n.h  -x");
    EXPECT_EQ(expand("v " + d + "/?.h"), "echo " + dos + "\\n.h ");
    EXPECT_EQ(expand("one " + d + "/n.* -y"), "echo " + d + "/n.h ");
    EXPECT_EQ(expand("later a " + d + "/n.*"), "echo a " + d + "/n.h ");
    EXPECT_EQ(expand("laterdos -a " + d + "/n.*"), "echo /a " + dos + "\\n.h ");
}

TEST_F(WildcardReferences, BackquotesInNamesStaySingleWithoutTheBackquotePass) {
    opt::backquote = 0;
    define("w=\"echo %+*\"");
    EXPECT_EQ(expand("w " + d + "/q*"), "echo " + d + "/q`z`.c ");
}

TEST_F(WildcardReferences, WordsWithoutMatchesAreCopied) {
    define("w=\"echo %+*\"");
    define("v=\"echo %+@\"");
    EXPECT_EQ(expand("w nomatch*.q \"a/b\" -x c/"), "echo nomatch*.q \"a/b\" -x c/");
    EXPECT_EQ(expand("w \"" + d + "/*.c\""), "echo \"" + d + "/*.c\"");
    EXPECT_EQ(expand("v nomatch*.q \"a/b\" -x c/ d\\"), "echo nomatch*.q \"a\\b\" /x c/. d\\.");
}

TEST_F(AliasExpansion, DoubleByteCharactersStayWhole) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    // A lead byte before a reference stands alone (% is no trail byte) and
    // must not take the argument's first byte: it is dropped. A trail byte
    // equal to a backslash is not a separator.
    define("k=\"echo \x81%1\"");
    EXPECT_EQ(expand("k ab"), "echo ab");
    // An argument with a lead byte that has no trail byte keeps it, in
    // quotes: a caret written after it would become its trail byte.
    define("e=\"echo [%1]\"");
    EXPECT_EQ(expand("e \"x\x81&y\""), "echo [\"x\x81&y\"]");
    EXPECT_EQ(expand("e \"x\x81\""), "echo [\"x\x81\"]");
    define("c=\"cd %1%\\sub\"");
    EXPECT_EQ(expand("c \x95\\"), "cd \x95\\\\sub");
}

} // namespace
} // namespace trelk
