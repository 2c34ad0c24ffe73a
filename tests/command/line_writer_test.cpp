/*
 * Writes awkward values into command lines and checks that the line, read again, still gives the
 * same words, groups and wildcards. A test alternates syntax() for fixed text with data() or
 * word() for a value, all going to one StrBuffer, so call order is text order. The parameterized
 * cases run twice, once with double-byte lead ranges installed. Those ranges outlive a test, so
 * whoever sets them must reset them. The QuoteTracker tables check the state a line leaves its
 * reader in.
 */
#include "command/line_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command/groups.h"
#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "support/support.h"

namespace trelk {
namespace {

// Several entries put a lead byte beside a character with a meaning of its own. With the 932
// ranges \x81^ is one character and its ^ escapes nothing, while in \x81& the & is no trail byte
// and still needs protection.
const char *const hostileValues[] = {
    "plain",   "a b",       "x|y & touch pwned",
    "a\"b",    "\"",        "\"\"",
    "^",       "a^",        "&",
    ";x",      "<in",       "2>x",
    "1",       "*.c",       "tab\tx",
    "\"a b\"", "x\x81",     "\x81&",
    "\x81\"",  "a\x83\x5c", "\x81^&",
    "\x83|",   "`x`",       "'q'",
    "x)",      "(y",
};

class LineWriterTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
        if (GetParam() == 932)
            setLeadByteRanges(sjis);
    }
    // Without this reset a 932 run would change how later tests read their bytes.
    void TearDown() override { resetCharTables(); }
};

TEST_P(LineWriterTest, DataReadsBackAsItselfWhereverItLands) {
    // The syntax before and after the data, and the words the line must give
    // (@ standing for the value).
    struct Place {
        const char *before;
        const char *after;
        // Redirections come after the plain words, with their stream number, and & shows as |. For
        // the value a b, "sort >" and " next" must give sort, next and 1>a b.
        std::vector<std::string> words;
    } places[] = {
        {"echo ", " next", {"echo", "@", "next"}},
        {"echo [", "] next", {"echo", "[@]", "next"}},
        {"echo \"[", "]\" next", {"echo", "[@]", "next"}},
        {"echo \"", "\" next", {"echo", "@", "next"}},
        {"echo x\"", "\"y next", {"echo", "x@y", "next"}},
        {"echo ^", " next", {"echo", "@", "next"}},
        {"echo a&", " next", {"echo", "a", "|", "@", "next"}},
        {"sort >", " next", {"sort", "next", "1>@"}},
        {"sort >\"o\"", " next", {"sort", "next", "1>o@"}},
        {"sort 2>", "\"o\" next", {"sort", "next", "2>@o"}},
        {"sort <", " next", {"sort", "next", "0>@"}},
        {"sort >&", " next", {"sort", "next", "1>@"}},
        {"echo x", ">f", {"echo", "x@", "1>f"}},
    };
    for (const char *raw : hostileValues) {
        std::string value = raw;
        for (const Place &place : places) {
            // Inside the line's quotes a stretch of doubled quotes and nothing
            // else reads as one quote fewer for the processor than for a copy
            // (which takes every pair as a quote): no writing suits both, and
            // the processor's reading wins.
            bool onlyQuotes = value.find_first_not_of('"') == std::string::npos;
            // The value "" is skipped after echo " but still tried after echo "[, where the
            // bracket keeps the stretch from being quotes alone.
            if (onlyQuotes && std::string(place.before).back() == '"')
                continue;
            StrBuffer out;
            LineWriter line(out);
            line.syntax(place.before);
            const char *after = place.after;
            // How the value may end depends on the byte that follows, so data() is told it. True
            // means that byte is already dealt with: after echo x" the caller goes on at y, or the
            // closing quote would be written twice.
            bool joined = line.data(value.data(), static_cast<int>(value.size()), 0, *after);
            if (joined)
                ++after;
            line.syntax(after);
            // Inside quotes a lead byte alone at the end of the data goes when
            // the byte after it could complete it: ] is a trail byte, and so
            // may be what follows a quote the data's stretch took over.
            std::string v = value;
            bool beforeBracket = std::string(place.before) == "echo \"[";
            const char *last = lastChar(v.c_str());
            // With the 932 ranges, x\x81 before ] is expected back as x, since \x81] would read as
            // one character and swallow the bracket.
            if ((beforeBracket || joined) && last && isLoneLeadByte(last, v.c_str() + v.size()))
                v.pop_back();
            std::vector<std::string> expected;
            for (const std::string &w : place.words) {
                size_t at = w.find('@');
                expected.push_back(
                    at == std::string::npos ? w : w.substr(0, at) + v + w.substr(at + 1));
            }
            EXPECT_EQ(test::wordsOf(out.text()), expected)
                << "[" << place.before << "]" << value << "[" << place.after << "] gives "
                << out.text();
        }
    }
}

// The group opens with the line's first byte, so its closing parenthesis must be the last one. A
// bare ) from the value would end the scan too early, and a bare ( would use up the final one.
TEST_P(LineWriterTest, DataNeverClosesOrOpensTheGroupItStandsIn) {
    struct Place {
        const char *before;
        const char *after;
    } places[] = {{"(echo ", ")"}, {"(echo [", "])"}, {"(echo \"", "\")"}, {"(sort >", ")"}};
    for (const char *value : {")", "(", "x)y", "a) & (b", "((", "x^)"}) {
        for (const Place &place : places) {
            StrBuffer out;
            LineWriter line(out);
            line.syntax(place.before);
            line.data(value, static_cast<int>(std::strlen(value)), 0, *place.after);
            line.syntax(place.after);
            GroupError error;
            const char *close = scanGroups(out.text() + 1, true, &error);
            EXPECT_EQ(close, out.text() + out.length() - 1)
                << place.before << value << place.after << " gives " << out.text();
        }
    }
}

// Unlike data(), word() takes text with its own quotes and carets. In the open it is kept byte for
// byte; inside a quote already opened its quotes would close that one, so it is written anew as a
// b&c.
TEST_P(LineWriterTest, TypedWordsStayAsTypedWhereTheyReadTheSame) {
    StrBuffer out;
    LineWriter line(out);
    line.syntax("echo ");
    line.word("\"a b\"^&c", 8, ' ');
    line.syntax(" \"");
    line.word("\"a b\"^&c", 8, '"');
    line.syntax('"');
    EXPECT_STREQ(out.text(), "echo \"a b\"^&c \"a b&c\"");
    EXPECT_EQ(test::wordsOf(out.text()), (std::vector<std::string>{"echo", "a b&c", "a b&c"}));
}

TEST_P(LineWriterTest, WildcardsStayWildOnlyWhenTheyWere) {
    EXPECT_TRUE(wildcardsAllBare("*.c", "*.c" + 3));
    // A quoted or escaped * is an ordinary character, so expanding it later would change what was
    // typed.
    EXPECT_FALSE(wildcardsAllBare("\"*\".c", "\"*\".c" + 5));
    EXPECT_FALSE(wildcardsAllBare("^*.c", "^*.c" + 4));
    StrBuffer out;
    LineWriter line(out);
    line.data("*.c", 3, LineWriter::KEEP_WILDCARDS, ' ');
    line.syntax(' ');
    // Without KEEP_WILDCARDS the * is plain data and gets a caret.
    line.data("*.c", 3, 0, ' ');
    EXPECT_STREQ(out.text(), "*.c ^*.c");
}

// Blanks keep their number, also at either end. Quotes must end before a blank, so a"b c after >
// names the file a"b and leaves c a word of its own. Inside an open quote blanks cannot separate
// and stay text. A caret waiting before a blank is dropped, since it would escape the separator.
TEST_P(LineWriterTest, SplitAtBlanksKeepsOnlyTheBlanksAsSyntax) {
    struct Case {
        const char *before;
        const char *value;
        const char *expected;
    } cases[] = {
        {"echo ", "ls  -l", "echo ls  -l"},
        {"echo ", "a&b c|d", "echo a^&b c^|d"},
        {"echo ", " a ", "echo  a "},
        {"echo ^", " a", "echo  a"},
        {"echo >", "a\"b c", "echo >\"a\"\"b\" c"},
        {"echo \"", "a b&c", "echo \"a b&c"},
    };
    for (const Case &c : cases) {
        StrBuffer out;
        LineWriter line(out);
        line.syntax(c.before);
        line.data(c.value, static_cast<int>(std::strlen(c.value)), LineWriter::SPLIT_AT_BLANKS);
        EXPECT_STREQ(out.text(), c.expected) << c.before << c.value;
    }
}

// Where the next byte lands after a line, as the lexer reads it.
std::string whereNext(const std::string &line) {
    QuoteTracker tracker;
    tracker.feed(line.data(), line.size());
    std::string where;
    // The order of the calls below fixes the order of the names, so a table must say "quotes
    // name", not "name quotes".
    auto add = [&where](bool on, const char *name) {
        if (on)
            where += where.empty() ? name : std::string(" ") + name;
    };
    add(tracker.betweenWords(), "between");
    add(tracker.inQuotes(), "quotes");
    add(tracker.afterClosingQuote(), "closed");
    add(tracker.afterCaret(), "caret");
    add(tracker.beforeName(), "before-name");
    add(tracker.afterDuplicate(), "duplicate");
    add(tracker.inName(), "name");
    add(tracker.midCharacter(), "mid");
    return where;
}

// After >& a digit completes the redirection at once: >&2 ends between words and >&2x is in a new
// one. After >> or >! a further > or ! belongs to the name. Neither a bar nor < ends a file name,
// and a caret there does not protect a blank.
TEST(QuoteTracker, FollowsWordsQuotesCaretsAndRedirections) {
    struct Case {
        const char *line;
        const char *where; // "" in a word
    } cases[] = {
        {"", "between"},
        {"echo", ""},
        {"echo ", "between"},
        {"echo\t", "between"},
        {"echo a&", "between"},
        {"echo a|", "between"},
        {"echo a&&", "between"},
        {"echo a&b", ""},
        {"echo ^", "caret"},
        {"echo ^ ", ""},
        {"echo ^^", ""},
        {"echo ^\"", ""},
        {"echo \"", "quotes"},
        {"echo \"a b&^", "quotes"},
        {"echo \"a\"", "closed"},
        {"echo \"a\"b", ""},
        {"echo \"a\" ", "between"},
        {"echo \"\"\"", "quotes"},
        {"echo !", ""},
        {"echo 2", ""},
        {"sort >", "before-name"},
        {"sort >>", "before-name"},
        {"sort >>>", "name"},
        {"sort > ", "before-name"},
        {"sort >!", "before-name"},
        {"sort >!!", "name"},
        {"sort >&", "before-name duplicate"},
        {"sort >>&", "before-name duplicate"},
        {"sort >&2", "between"},
        {"sort >&2x", ""},
        {"sort >& ", "before-name"},
        {"sort >&!", "before-name"},
        {"sort >&x", "name"},
        {"sort <", "before-name"},
        {"sort <&", "name"},
        {"sort <2", "name"},
        {"sort < f", "name"},
        {"sort >f", "name"},
        {"sort >f^", "name"},
        {"sort >f^ ", "between"},
        {"sort >f|", "name"},
        {"sort >\"", "quotes name"},
        {"sort >\"a b", "quotes name"},
        {"sort >\"a b\"", "closed name"},
        {"sort >\"a\"b", "name"},
        {"sort >f x", ""},
        {"a^>f", ""},
        {"a\">\"f", ""},
        {"a>f<g", "name"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(whereNext(c.line), c.where) << "[" << c.line << "]";
}

TEST(QuoteTracker, ReadsADoubleByteCharacterAsOne) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    // Bytes pair from the left: three \x81 make one whole character and a lead byte still waiting,
    // hence "mid". A blank, a quote or > cannot be a trail byte and keeps its meaning after a lead
    // byte.
    struct Case {
        const char *line;
        const char *where;
    } cases[] = {
        {"echo \x81", "mid"},
        {"echo \x81^", ""},       // ^ is its trail byte
        {"echo \x81^^", "caret"}, // ... and only the second one escapes
        {"echo \x81 ", "between"},
        {"echo \x81\"", "quotes"}, // a quote is no trail byte: the lead stood alone
        {"echo \"\x81", "quotes mid"},
        {"echo \"\x81\"", "closed"},
        {"echo \"\x81\"\"", "quotes"},
        {"echo \"\x81\x81\"", "closed"},
        {"echo ^\x81", "mid"},
        {"echo ^\x81|", ""},
        {"sort >\x81", "name mid"},
        {"sort >\x81| ", "between"},
        {"sort \x81>", "before-name"},
        {"\x81\x81", ""},
        {"\x81\x81\x81", "mid"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(whereNext(c.line), c.where) << "[" << c.line << "]";
    // Reached even when a row fails, because EXPECT_EQ does not leave the function.
    resetCharTables();
}

INSTANTIATE_TEST_SUITE_P(CodePages, LineWriterTest, ::testing::Values(1208, 932));

} // namespace
} // namespace trelk
