#include "command/lexer.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/multibyte.h"

namespace trelk {
namespace {

// A null start marks the slot after the last word or a redirection without a name, and gives an
// empty string.
std::string slice(const Word &w) {
    return w.start ? std::string(w.start, w.length) : std::string();
}

// One command as parse leaves it: "t" terminator, words, and the three
// redirections as "name|dupTo|flags" (empty when untouched).
struct Command {
    // The defaults let a table row leave out words or redirections that are expected to be empty.
    Command(int t, std::vector<std::string> w = {}, std::array<std::string, 3> r = {})
        : terminator(t), words(std::move(w)), redir(std::move(r)) {}
    int terminator;
    std::vector<std::string> words;
    std::array<std::string, 3> redir;
    bool operator==(const Command &o) const {
        return terminator == o.terminator && words == o.words && redir == o.redir;
    }
};

std::ostream &operator<<(std::ostream &os, const Command &c) {
    os << "{t=" << c.terminator << " words=[";
    for (auto &w : c.words)
        os << '<' << w << '>';
    os << "] in=" << c.redir[0] << " out=" << c.redir[1] << " err=" << c.redir[2] << '}';
    return os;
}

// Writes the parts in a fixed order: name, duplicated handle, append mark, force mark. So ">>!f"
// becomes "f+a+f", where the first f is the name and the last the force mark, and "2>&1" becomes
// "&1" in the error slot.
std::string describe(const Redirection &r) {
    if (r.name.start == nullptr && r.dupTo == Redirection::NO_DUP && r.flags == 0)
        return "";
    std::string s = slice(r.name);
    if (r.dupTo != Redirection::NO_DUP)
        s += "&" + std::to_string(r.dupTo);
    if (r.flags & Redirection::APPEND)
        s += "+a";
    if (r.flags & Redirection::FORCE)
        s += "+f";
    return s;
}

// Walks the whole line as the executor does.
std::vector<Command> lexAll(const char *line) {
    std::vector<Command> out;
    Parameter p(line);
    for (;;) {
        int t = parse(p);
        Command c(t);
        for (int i = 0; i < p.argc; ++i)
            c.words.push_back(slice(p.words[i]));
        // The slot after the last word has to be cleared on each parse, so that a reader can stop
        // there without knowing argc.
        EXPECT_EQ(p.words[p.argc].length, 0);
        EXPECT_EQ(p.words[p.argc].start, nullptr);
        for (int i = 0; i < 3; ++i)
            c.redir[i] = describe(p.redirections[i]);
        out.push_back(c);
        EXPECT_EQ(p.status, t < 0 ? -1 : 0);
        // An error ends the walk as well: a redirection without a name gives -1, and the rest of
        // the line is not parsed, as "dir 2> | more" shows.
        if (t == TERM_END || t < 0)
            break;
        // Without this step the next parse would start at the same command again.
        p.cursor = p.next;
    }
    return out;
}

struct LexCase {
    const char *line;
    std::vector<Command> commands;
};

// A line in letters, digits and `_` for a blank, every other byte as _xHH:
// how a case is named in test listings.
void printAsName(const char *line, std::ostream *os) {
    static const char digits[] = "0123456789ABCDEF";
    for (const char *p = line; *p != '\0'; ++p) {
        unsigned char u = static_cast<unsigned char>(*p);
        if (std::isalnum(u))
            *os << *p;
        else if (u == ' ')
            *os << '_';
        else
            *os << "_x" << digits[u >> 4] << digits[u & 15];
    }
}

void PrintTo(const LexCase &c, std::ostream *os) {
    printAsName(c.line, os);
}

class LexerTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTable, CutsCommandsWordsAndRedirections) {
    const LexCase &c = GetParam();
    EXPECT_EQ(lexAll(c.line), c.commands) << "line: " << c.line;
}

// A 1 or 2 directly before > picks the handle even when glued to a word: "a2>x" leaves "a", and
// "12>x" leaves "1". Any other digit, or one behind a caret, stays in the word and output is
// redirected: "a3>x", "a^1>x". A semicolon separates just after &, so "a ; b" is one command of
// three words. ">&f" sends output to f and errors after it, while "2>&f" does the reverse. A
// redirection name runs on through > and |, so "a<in>out" names "in>out".
INSTANTIATE_TEST_SUITE_P(
    Lines, LexerTable,
    ::testing::Values(
        LexCase{"echo a&&echo b", {{TERM_AND, {"echo", "a"}}, {TERM_END, {"echo", "b"}}}},
        LexCase{"echo a & echo b", {{TERM_AMPERSAND, {"echo", "a"}}, {TERM_END, {"echo", "b"}}}},
        LexCase{"a &; b", {{TERM_SEMICOLON, {"a"}}, {TERM_END, {"b"}}}},
        LexCase{"a||b", {{TERM_OR, {"a"}}, {TERM_END, {"b"}}}},
        LexCase{"a | b", {{TERM_PIPE, {"a"}}, {TERM_END, {"b"}}}},
        LexCase{"a|&b", {{TERM_PIPE_ALL, {"a"}}, {TERM_END, {"b"}}}},
        LexCase{"a ; b", {{TERM_END, {"a", ";", "b"}}}},
        LexCase{"echo \"a && b\"", {{TERM_END, {"echo", "\"a && b\""}}}},
        LexCase{"echo a^&b", {{TERM_END, {"echo", "a^&b"}}}},
        LexCase{"echo a^ b", {{TERM_END, {"echo", "a^ b"}}}},
        LexCase{"echo a^", {{TERM_END, {"echo", "a^"}}}},
        LexCase{"echo a\"b c\"d e", {{TERM_END, {"echo", "a\"b c\"d", "e"}}}},
        LexCase{"echo a2>x", {{TERM_END, {"echo", "a"}, {"", "", "x"}}}},
        LexCase{"echo 2>x", {{TERM_END, {"echo"}, {"", "", "x"}}}},
        LexCase{"echo 12>x", {{TERM_END, {"echo", "1"}, {"", "", "x"}}}},
        LexCase{"echo a^1>x", {{TERM_END, {"echo", "a^1"}, {"", "x", ""}}}},
        LexCase{"echo \"a\"2>x", {{TERM_END, {"echo", "\"a\""}, {"", "", "x"}}}},
        LexCase{"echo a3>x", {{TERM_END, {"echo", "a3"}, {"", "x", ""}}}},
        LexCase{"echo 21 12 2>>x", {{TERM_END, {"echo", "21", "12"}, {"", "", "x+a"}}}},
        LexCase{"echo 3>x", {{TERM_END, {"echo", "3"}, {"", "x", ""}}}},
        LexCase{">f", {{TERM_END, {}, {"", "f", ""}}}},
        LexCase{"a > f", {{TERM_END, {"a"}, {"", "f", ""}}}},
        LexCase{"a 1>f", {{TERM_END, {"a"}, {"", "f", ""}}}},
        LexCase{"a >>f", {{TERM_END, {"a"}, {"", "f+a", ""}}}},
        LexCase{"a >!f", {{TERM_END, {"a"}, {"", "f+f", ""}}}},
        LexCase{"a >>!f", {{TERM_END, {"a"}, {"", "f+a+f", ""}}}},
        LexCase{"a >&f", {{TERM_END, {"a"}, {"", "f", "&1"}}}},
        LexCase{"a 2>&f", {{TERM_END, {"a"}, {"", "&2", "f"}}}},
        LexCase{"a 2>&1", {{TERM_END, {"a"}, {"", "", "&1"}}}},
        LexCase{"a 1>&2 b", {{TERM_END, {"a", "b"}, {"", "&2", ""}}}},
        LexCase{"a <in b", {{TERM_END, {"a", "b"}, {"in", "", ""}}}},
        LexCase{"a<in>out", {{TERM_END, {"a"}, {"in>out", "", ""}}}},
        LexCase{"a >x|more", {{TERM_END, {"a"}, {"", "x|more", ""}}}},
        LexCase{"a >\"my file\" b", {{TERM_END, {"a", "b"}, {"", "\"my file\"", ""}}}},
        LexCase{"a >\"open", {{TERM_END, {"a"}, {"", "\"open", ""}}}},
        LexCase{"a >f | b >g",
                {{TERM_PIPE, {"a"}, {"", "f", ""}}, {TERM_END, {"b"}, {"", "g", ""}}}},
        // Append and force marks belong to one command only.
        LexCase{"a >>f & b >g",
                {{TERM_AMPERSAND, {"a"}, {"", "f+a", ""}}, {TERM_END, {"b"}, {"", "g", ""}}}},
        LexCase{"dir >", {{-1, {"dir"}}}}, LexCase{"dir > &", {{-1, {"dir"}}}},
        LexCase{"dir 2> | more", {{-1, {"dir"}}}},
        LexCase{"a \"unterminated b", {{TERM_END, {"a", "\"unterminated b"}}}},
        LexCase{"a \"x & y", {{TERM_END, {"a", "\"x & y"}}}}, LexCase{"", {{TERM_END, {}}}},
        LexCase{" \t  ", {{TERM_END, {}}}},
        LexCase{"a &", {{TERM_AMPERSAND, {"a"}}, {TERM_END, {}}}},
        LexCase{"& a", {{TERM_AMPERSAND, {}}, {TERM_END, {"a"}}}}));

TEST(Lexer, TerminatorPositionsMarkEndAndNext) {
    const char *line = "ab  &&cd";
    Parameter p(line);
    ASSERT_EQ(parse(p), TERM_AND);
    // The end is the terminator itself at offset 4, past the blanks after "ab", and next is 6,
    // just behind both ampersands. For the last command both stop at offset 8, on the closing NUL.
    EXPECT_EQ(p.end, line + 4);
    EXPECT_EQ(p.next, line + 6);
    p.cursor = p.next;
    ASSERT_EQ(parse(p), TERM_END);
    EXPECT_EQ(p.end, line + 8);
    EXPECT_EQ(p.next, line + 8);
}

TEST(Lexer, WordArrayGrowsAndKeepsEveryWord) {
    for (int n : {29, 30, 31, 61, 10000}) {
        std::string line;
        for (int i = 0; i < n; ++i)
            line += "w" + std::to_string(i) + " ";
        line += "& next";
        Parameter p(line.c_str());
        ASSERT_EQ(parse(p), TERM_AMPERSAND) << n;
        ASSERT_EQ(p.argc, n);
        // Capacity has to exceed the word count, because the slot after the last word is in use
        // too.
        EXPECT_GT(p.capacity, n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(slice(p.words[i]), "w" + std::to_string(i)) << n;
        EXPECT_EQ(p.words[n].start, nullptr);
        // The next parse reuses the grown array.
        p.cursor = p.next;
        ASSERT_EQ(parse(p), TERM_END);
        ASSERT_EQ(p.argc, 1);
        EXPECT_EQ(slice(p.words[0]), "next");
        // Slot 1 held "w1" after the first parse, so this fails if the second parse doesn't clear
        // the slot after its single word.
        EXPECT_EQ(p.words[1].start, nullptr);
    }
}

TEST(Lexer, MegabyteWordAndBinaryBytes) {
    std::string big(1 << 20, 'x');
    // The second big word opens a quote that is never closed. It runs to the end of the line and
    // is one byte longer than the first, since the quote counts.
    std::string line = "echo " + big + " \"" + big;
    Parameter p(line.c_str());
    ASSERT_EQ(parse(p), TERM_END);
    ASSERT_EQ(p.argc, 3);
    EXPECT_EQ(p.words[1].length, 1 << 20);
    EXPECT_EQ(p.words[2].length, (1 << 20) + 1);

    // Control and high bytes, without a lead-byte table, are word bytes like
    // any letter.
    std::string bytes;
    // Leaves out 0x09 to 0x0D and the space, which separate words, and the printable ASCII range,
    // which holds the special characters. Zero is left out because it would end the line.
    for (int c = 1; c < 0x100; ++c)
        if (c < 0x09 || (c > 0x0D && c < 0x20) || c >= 0x7F)
            bytes += static_cast<char>(c);
    std::string bin = "x " + bytes + " y";
    Parameter q(bin.c_str());
    ASSERT_EQ(parse(q), TERM_END);
    ASSERT_EQ(q.argc, 3);
    EXPECT_EQ(slice(q.words[1]), bytes);
}

// Code page 932: 0x81-0x9F and 0xE0-0xFC start a two-byte character, whose
// second byte may be any of 0x40-0xFC, including the ASCII specials.
class DoubleByte : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each row is the first and last lead byte of a range, and the zero row ends the list.
        static const unsigned char ranges[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
        setLeadByteRanges(ranges);
    }
    // The table outlives the test, and other tests expect plain single-byte text.
    void TearDown() override { resetCharTables(); }
};

TEST_F(DoubleByte, OnlyAValidTrailByteCompletesALeadByte) {
    // A trail byte belongs to its lead byte whatever it looks like; a byte
    // that cannot be a trail byte (a quote, a blank, &, <, >) keeps its own
    // meaning, and the lead byte before it stands alone.
    struct Case {
        // The bar (0x7C) and the caret (0x5E) lie within 0x40-0xFC, so after 0x81 they are
        // swallowed: no pipe starts, and the blank after the caret still splits words. The
        // ampersand (0x26) and the quote (0x22) lie below that range, so they still end the
        // command or toggle quoting. A caret before a lead byte covers the whole pair, as in
        // "^\x81|".
        std::string line;
        std::vector<std::string> words;
        int terminator;
    } cases[] = {
        {"echo a\x81|b", {"echo", "a\x81|b"}, TERM_END},
        {"echo \x81^ z", {"echo", "\x81^", "z"}, TERM_END},
        {"echo ^\x81| x", {"echo", "^\x81|", "x"}, TERM_END},
        {"echo \x81\"x y\"", {"echo", "\x81\"x y\""}, TERM_END},
        {"echo \x81&& z", {"echo", "\x81"}, TERM_AND},
        {"echo \x81&touch P", {"echo", "\x81"}, TERM_AMPERSAND},
        {"echo \x81 x", {"echo", "\x81", "x"}, TERM_END},
        {"echo \"\x81\" x\"", {"echo", "\"\x81\"", "x\""}, TERM_END},
    };
    for (auto &c : cases) {
        Parameter p(c.line.c_str());
        int t = parse(p);
        std::vector<std::string> words;
        for (int i = 0; i < p.argc; ++i)
            words.push_back(slice(p.words[i]));
        EXPECT_EQ(words, c.words) << c.line;
        EXPECT_EQ(t, c.terminator) << c.line;
    }
}

TEST_F(DoubleByte, LeadByteBeforeAQuoteInANameStandsAlone) {
    std::string line = "echo >\x81\"a b\" c";
    Parameter p(line.c_str());
    ASSERT_EQ(parse(p), TERM_END);
    // The quote still opens, so the blank between a and b belongs to the name and "c" is the next
    // word.
    EXPECT_EQ(slice(p.redirections[1].name), "\x81\"a b\"");
    ASSERT_EQ(p.argc, 2);
    EXPECT_EQ(slice(p.words[1]), "c");
}

TEST_F(DoubleByte, LeadByteBeforeTheEndDoesNotOverrun) {
    // The byte after 0x81 is the closing NUL. A scan that always stepped two bytes for a lead byte
    // would run past it.
    std::string line = "echo \"\x81";
    Parameter p(line.c_str());
    ASSERT_EQ(parse(p), TERM_END);
    ASSERT_EQ(p.argc, 2);
    EXPECT_EQ(slice(p.words[1]), "\"\x81");
    StrBuffer out;
    copyArgument(p, 1, out, 0);
    // The unclosed quote is dropped and the lone lead byte is kept.
    EXPECT_EQ(std::string(out.text()), "\x81");
}

// Plain words (the lines the alias pass may copy as they stand): blanks
// between words that hold no quote, caret, terminator, redirection mark or
// control byte; a lead byte only while the code page has lead bytes.
TEST(Lexer, OnlyPlainWordsAsksOfEveryByte) {
    struct Case {
        std::string line;
        bool plainWithoutLeadBytes, plainWithLeadBytes;
    } cases[] = {
        {"", true, true},
        {"rem x 12345", true, true},
        {" \tset\tA=1 ", true, true},
        {"a|b", false, false},
        {"a>b", false, false},
        {"a<b", false, false},
        {"a&b", false, false},
        {"a^b", false, false},
        {"\"q\"", false, false},
        {"a\x01b", false, false},
        {"a\x7f", false, false},
        {"a\rb", false, false},
        {"caf\xc3\xa9 x", true, true},
        {"\x81\x40 x", true, false},
        {"x \xe0", true, false},
    };
    static const unsigned char ranges[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(onlyPlainWords(c.line.c_str()), c.plainWithoutLeadBytes) << c.line;
        setLeadByteRanges(ranges);
        EXPECT_EQ(onlyPlainWords(c.line.c_str()), c.plainWithLeadBytes) << c.line;
        resetCharTables();
    }
}

// copyArgument / copyRest on the words of one line.
std::string copyWord(const char *line, int index, int flags, bool rest = false) {
    // Just the first command is parsed, so with rest set the copy stops before its terminator.
    Parameter p(line);
    parse(p);
    StrBuffer out;
    if (rest)
        copyRest(p, index, out, flags);
    else
        copyArgument(p, index, out, flags);
    return std::string(out.text(), out.length());
}

struct CopyCase {
    const char *line;
    // Words count from 0, with the command's own name as word 0. An index past the last word
    // copies nothing.
    int index;
    int flags;
    bool rest;
    const char *expected;
};

void PrintTo(const CopyCase &c, std::ostream *os) {
    printAsName(c.line, os);
    *os << "_word" << c.index << "_flags" << c.flags << (c.rest ? "_rest" : "");
}

class CopyTable : public ::testing::TestWithParam<CopyCase> {};

// With rest set, the blanks between words are kept, including the one before a terminator: the
// copy of "d^&e & f" ends in "d&e ". The COPY_DOS changes apply word by word, so "-a b/ c/d"
// becomes "/a b\. c\d".
TEST_P(CopyTable, Unquotes) {
    const CopyCase &c = GetParam();
    EXPECT_EQ(copyWord(c.line, c.index, c.flags, c.rest), c.expected)
        << "line: " << c.line << " flags " << c.flags << (c.rest ? " rest" : "");
}

// Outside quotes a caret disappears and protects the next character; inside quotes it is plain
// text. A doubled quote inside quotes gives one quote. COPY_DOS turns a leading dash into a slash
// and slashes into backslashes, but leaves quoted or caret-protected ones alone. It also adds a
// dot after a final separator: "a/b/" gives "a\b\.". With COPY_KEEP_QUOTES the closing quote comes
// last, so "a/" in quotes gets no dot.
INSTANTIATE_TEST_SUITE_P(
    Words, CopyTable,
    ::testing::Values(
        CopyCase{"echo a^&b", 1, 0, false, "a&b"}, CopyCase{"x \"a\"\"b\"", 1, 0, false, "a\"b"},
        CopyCase{"x \"a\"\"b\"", 1, COPY_KEEP_QUOTES, false, "\"a\"\"b\""},
        CopyCase{"x \"a && b\"", 1, 0, false, "a && b"}, CopyCase{"x \"a^b\"", 1, 0, false, "a^b"},
        CopyCase{"x a^^b", 1, 0, false, "a^b"}, CopyCase{"x ab^", 1, 0, false, "ab"},
        CopyCase{"x \"open", 1, 0, false, "open"}, CopyCase{"x -s", 1, COPY_DOS, false, "/s"},
        CopyCase{"x a-s", 1, COPY_DOS, false, "a-s"},
        CopyCase{"x a/b/", 1, COPY_DOS, false, "a\\b\\."},
        CopyCase{"x a/b", 1, COPY_DOS, false, "a\\b"},
        CopyCase{"x a\\", 1, COPY_DOS, false, "a\\."},
        CopyCase{"x \"a/b\"", 1, COPY_DOS, false, "a/b"},
        // A dropped quote writes nothing: the word still ends in a separator.
        CopyCase{"x \"a/\"", 1, COPY_DOS, false, "a/."},
        CopyCase{"x \"a/\"", 1, COPY_DOS | COPY_KEEP_QUOTES, false, "\"a/\""},
        CopyCase{"x a^/b", 1, COPY_DOS, false, "a/b"}, CopyCase{"x a", 5, 0, false, ""},
        CopyCase{"x a \"b  c\" d^&e & f", 1, 0, true, "a b  c d&e "},
        CopyCase{"x a \"b c\"", 1, COPY_KEEP_QUOTES, true, "a \"b c\""},
        CopyCase{"x -a b/ c/d e\\ f-g", 1, COPY_DOS, true, "/a b\\. c\\d e\\. f-g"},
        CopyCase{"x \"-a b/\" c/", 1, COPY_DOS, true, "-a b/ c\\."},
        CopyCase{"x a -b", 2, COPY_DOS, true, "/b"}));

// Quotes are resolved as in arguments, but a caret stays: "a^b" is copied unchanged.
TEST(Lexer, CopyRedirectName) {
    struct Case {
        const char *name;
        const char *expected;
    } cases[] = {
        {"plain", "plain"}, {"\"my file\"", "my file"}, {"a\"\"b", "a\"b"}, {"a^b", "a^b"},
        {"", ""},
    };
    for (auto &c : cases) {
        Word w;
        w.start = c.name;
        w.length = static_cast<int>(std::strlen(c.name));
        char buf[64];
        char *end = copyRedirectName(w, buf);
        EXPECT_STREQ(buf, c.expected);
        // The returned pointer is the position of the closing NUL, so a caller can append there.
        // An empty name returns buf itself.
        EXPECT_EQ(end, buf + std::strlen(c.expected));
        EXPECT_EQ(redirectName(w), c.expected);
        // A slice ends at its length, not at a NUL.
        std::string longer = std::string(c.name) + "tail";
        w.start = longer.c_str();
        EXPECT_EQ(redirectName(w), c.expected) << c.name;
    }
}

} // namespace
} // namespace trelk
