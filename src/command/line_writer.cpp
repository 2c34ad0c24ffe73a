#include "command/line_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "command/lexer.h"
#include "foundation/multibyte.h"

namespace trelk {

// ----------------------------------------------------------- QuoteTracker

// The class of each byte that is no lead byte.
struct QuoteTracker::ByteClasses {
    CharClass of[256] = {};
    constexpr ByteClasses() {
        mark(" \t\n\v\f\r", BLANK);
        mark("\"", QUOTE);
        mark("^", CARET);
        mark("&", AMP);
        mark("|", BAR);
        mark("<", LT);
        mark(">", GT);
        mark("!", BANG);
        mark("0123456789", DIGIT);
    }
    constexpr void mark(const char *bytes, CharClass k) {
        for (; *bytes != '\0'; ++bytes)
            of[static_cast<unsigned char>(*bytes)] = k;
    }
};
const QuoteTracker::ByteClasses QuoteTracker::CLASS_OF;

// Where the next byte leaves the lexer. A caret escapes the next character
// in words but not in redirection file names; a blank ends a name; a ! right
// after > (>>, >&) overrides noclobber, a digit after >& names a stream.
// clang-format off
const QuoteTracker::State QuoteTracker::NEXT[STATES][CLASSES] = {
    //            OTHER        LEAD         BLANK        QUOTE        CARET        AMP          BAR          LT           GT           BANG         DIGIT
    /*BETWEEN*/  {WORD,        WORD,        BETWEEN,     WORD_QUOTED, WORD_CARET,  BETWEEN,     BETWEEN,     BEFORE_NAME, AFTER_GT,    WORD,        WORD},
    /*WORD*/     {WORD,        WORD,        BETWEEN,     WORD_QUOTED, WORD_CARET,  BETWEEN,     BETWEEN,     BEFORE_NAME, AFTER_GT,    WORD,        WORD},
    /*CARET*/    {WORD,        WORD,        WORD,        WORD,        WORD,        WORD,        WORD,        WORD,        WORD,        WORD,        WORD},
    /*QUOTED*/   {WORD_QUOTED, WORD_QUOTED, WORD_QUOTED, WORD,        WORD_QUOTED, WORD_QUOTED, WORD_QUOTED, WORD_QUOTED, WORD_QUOTED, WORD_QUOTED, WORD_QUOTED},
    /*GT*/       {NAME,        NAME,        BEFORE_NAME, NAME_QUOTED, NAME,        AFTER_AMP,   NAME,        NAME,        AFTER_GT2,   BEFORE_NAME, NAME},
    /*GT2*/      {NAME,        NAME,        BEFORE_NAME, NAME_QUOTED, NAME,        AFTER_AMP,   NAME,        NAME,        NAME,        BEFORE_NAME, NAME},
    /*AMP*/      {NAME,        NAME,        BEFORE_NAME, NAME_QUOTED, NAME,        NAME,        NAME,        NAME,        NAME,        BEFORE_NAME, BETWEEN},
    /*BEFORE*/   {NAME,        NAME,        BEFORE_NAME, NAME_QUOTED, NAME,        NAME,        NAME,        NAME,        NAME,        NAME,        NAME},
    /*NAME*/     {NAME,        NAME,        BETWEEN,     NAME_QUOTED, NAME,        NAME,        NAME,        NAME,        NAME,        NAME,        NAME},
    /*NQUOTED*/  {NAME_QUOTED, NAME_QUOTED, NAME_QUOTED, NAME,        NAME_QUOTED, NAME_QUOTED, NAME_QUOTED, NAME_QUOTED, NAME_QUOTED, NAME_QUOTED, NAME_QUOTED},
};
// clang-format on

void QuoteTracker::feed(const char *p, size_t n) {
    const CharTable &leads = leadByteTable();
    const CharTable &trails = trailByteTable();
    for (const char *e = p + n; p < e; ++p)
        step(*p, leads, trails);
}

void QuoteTracker::step(char c) {
    step(c, leadByteTable(), trailByteTable());
}

void QuoteTracker::step(char c, const CharTable &leads, const CharTable &trails) {
    closed = false;
    if (trail) {
        trail = false;
        if (trails[c])
            return;
        // Not a trail byte: the lead byte stood alone, this one counts.
    }
    trail = leads[c] != 0;
    CharClass k = trail ? LEAD : CLASS_OF.of[static_cast<unsigned char>(c)];
    closed = k == QUOTE && (state == WORD_QUOTED || state == NAME_QUOTED);
    state = NEXT[state][k];
}

// ------------------------------------------------------------- LineWriter

namespace {

// What the lexer acts on in a word: blanks, quotes, carets, terminators and
// the start of a redirection; and parentheses, which open and close the
// processor's groups.
bool isWordSpecial(char c) {
    return isBlank(c) || std::strchr("\"^&|<>()", c) != nullptr;
}

bool isWildcard(char c) {
    return c == '*' || c == '?';
}

// A byte that would end the data's word or fuse with its last character.
bool endsWord(char next) {
    return next == '\0' || isBlank(next) || std::strchr("&|<>", next) != nullptr;
}

bool hasLoneLeadByte(const char *p, const char *e) {
    for (; p < e; p += charLength(p, e))
        if (isLoneLeadByte(p, e))
            return true;
    return false;
}

} // namespace

bool wildcardsAllBare(const char *p, const char *e) {
    bool quoted = false;
    while (p < e) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == '^' && !quoted) {
            if (++p >= e)
                break;
            if (isWildcard(*p))
                return false;
        } else if (quoted && isWildcard(*p)) {
            return false;
        }
        p += charLength(p, e);
    }
    return true;
}

void appendWordValue(const char *p, const char *e, ChrBuffer &out, int copyFlags) {
    if (e - p == 2 && p[0] == '"' && p[1] == '"')
        return;
    copyTextRange(p, e, out, copyFlags);
}

LineWriter::LineWriter(ChrBuffer &out) : out(out), start(out.length()), tracked(start) {}

// Syntax is only appended: the lexer's view of it is needed, and read, only
// where data goes in.
void LineWriter::syntax(const char *text, int n) {
    out.append(text, n);
}

void LineWriter::syntax(const char *text) {
    syntax(text, static_cast<int>(std::strlen(text)));
}

void LineWriter::syntax(char c) {
    out << c;
}

const QuoteTracker &LineWriter::state() {
    sync();
    return tracker;
}

void LineWriter::sync() {
    tracker.feed(out.text() + tracked, static_cast<size_t>(out.length() - tracked));
    tracked = out.length();
}

// Takes the last byte back and reads the line again up to there.
void LineWriter::dropLast() {
    if (out.length() <= start)
        return;
    out.truncate(out.length() - 1);
    tracker = QuoteTracker();
    tracked = start;
    sync();
}

// A lead byte at the end of the line so far stands alone: dropped, so that
// the first byte written next cannot complete it.
void LineWriter::settle() {
    while (tracker.midCharacter() && out.length() > start)
        dropLast();
}

// Between words, a & before is a terminator (written here, or the one the
// command written here follows).
bool LineWriter::endsInTerminatorAmpersand() const {
    return tracker.betweenWords() && out.length() > 0 && out.text()[out.length() - 1] == '&';
}

// Inside a quoted stretch only a quote needs anything. A lead byte without
// its trail byte stays, as the byte after it is none; only at the end, where
// `next` follows it and may be a trail byte, does it go.
void LineWriter::quoted(const char *p, const char *e, int flags, char next) {
    const char *last = lastChar(p, static_cast<int>(e - p));
    bool keepsLast =
        last == nullptr || !isLoneLeadByte(last, e) || (next != '\0' && !isTrailByte(next));
    if (keepsLast && std::find_if(p, e, [flags](char c) {
                         return c == '"' || (c == '`' && (flags & DOUBLE_BACKQUOTES));
                     }) == e) {
        syntax(p, static_cast<int>(e - p)); // nothing to double
        return;
    }
    while (p < e) {
        int n = charLength(p, e);
        if (n == 1 && *p == '"')
            syntax("\"\"", 2);
        else if (n == 1 && *p == '`' && (flags & DOUBLE_BACKQUOTES))
            syntax("``", 2);
        else if (!(p + 1 == e && isLoneLeadByte(p, e) && (next == '\0' || isTrailByte(next))))
            syntax(p, n);
        p += n;
    }
}

// The data in a quoted stretch of its own. Two quoted stretches side by side
// would read as a literal quote: the one before is opened again instead, and
// the one after is joined (true: the caller drops its opening quote).
bool LineWriter::quotedWord(const char *p, const char *e, int flags, char next) {
    if (tracker.afterClosingQuote()) {
        dropLast();
        settle();
    } else {
        syntax('"');
    }
    if (next == '"') {
        quoted(p, e, flags, '\0'); // what follows the caller's quote is unknown
        return true;
    }
    quoted(p, e, flags, '"');
    syntax('"');
    return false;
}

bool LineWriter::nameData(const char *p, const char *e, int flags, char next) {
    // Carets mean nothing in a file name: it is written as it is when it
    // holds no blank, no quote and no lone lead byte and cannot be read as
    // more of the redirection, else in quotes.
    bool plain = p < e && !hasLoneLeadByte(p, e);
    if (plain && tracker.beforeName())
        plain = std::strchr("&|<>!", *p) == nullptr &&
                !(tracker.afterDuplicate() && std::isdigit(static_cast<unsigned char>(*p)));
    // A parenthesis would close the group the redirection stands in.
    for (const char *q = p; plain && q < e; q += charLength(q, e))
        plain = charLength(q, e) == 2 || !(isBlank(*q) || *q == '"' || *q == '(' || *q == ')');
    if (plain) {
        quoted(p, e, flags, next); // no quote in it: only backquotes change
        return false;
    }
    // Quotes alone are pairs, each read as one quote; in a quoted stretch
    // their pairs would run into its own quotes.
    if (p < e && std::find_if(p, e, [](char c) { return c != '"'; }) == e) {
        for (; p < e; ++p)
            syntax("\"\"", 2);
        return false;
    }
    return quotedWord(p, e, flags, next);
}

// Whether a caret would go before any character of the data in a word.
bool LineWriter::needsEscapes(const char *p, const char *e, int flags, char next) const {
    if (p < e && *p == ';' && endsInTerminatorAmpersand())
        return true;
    for (const char *q = p; q < e; q += charLength(q, e)) {
        if (charLength(q, e) == 2)
            continue;
        char c = *q;
        if (isWordSpecial(c) || (isWildcard(c) && !(flags & KEEP_WILDCARDS)) ||
            (c == '\'' && (flags & ESCAPE_SINGLE_QUOTES)) ||
            (q + 1 == e && (c == '1' || c == '2') && next == '>'))
            return true;
    }
    return false;
}

bool LineWriter::wordData(const char *p, const char *e, int flags, char next) {
    if (p == e) {
        // An empty word of its own stays one.
        if (tracker.betweenWords() && endsWord(next))
            syntax("\"\"", 2);
        return false;
    }
    // A caret written after a lead byte without its trail byte would become
    // that trail byte: such text goes in quotes.
    if (hasLoneLeadByte(p, e))
        return quotedWord(p, e, flags, next);
    bool escapes = needsEscapes(p, e, flags, next);
    if (escapes && (flags & PREFER_QUOTES))
        return quotedWord(p, e, flags, next);
    if (!escapes && !((flags & DOUBLE_BACKQUOTES) && std::find(p, e, '`') != e)) {
        syntax(p, static_cast<int>(e - p)); // nothing to escape
        return false;
    }
    bool first = true;
    while (p < e) {
        int n = charLength(p, e);
        if (n == 2) {
            syntax(p, 2);
        } else {
            char c = *p;
            bool last = p + 1 == e;
            bool caret = isWordSpecial(c) || (isWildcard(c) && !(flags & KEEP_WILDCARDS)) ||
                         (first && c == ';' && endsInTerminatorAmpersand()) ||
                         (last && (c == '1' || c == '2') && next == '>');
            caret = caret || (c == '\'' && (flags & ESCAPE_SINGLE_QUOTES));
            if (caret)
                syntax('^');
            syntax(c);
            if (c == '`' && (flags & DOUBLE_BACKQUOTES))
                syntax('`');
        }
        first = false;
        p += n;
    }
    return false;
}

// Each stretch between blanks is data of its own; the blanks are syntax.
bool LineWriter::splitData(const char *p, const char *e, int flags, char next) {
    if (tracker.afterCaret())
        dropLast(); // the caret would take the first blank as text
    bool joined = false;
    while (p < e) {
        const char *end = p;
        while (end < e && !(charLength(end, e) == 1 && isBlank(*end)))
            end += charLength(end, e);
        if (end > p)
            joined = data(p, static_cast<int>(end - p), flags, end < e ? *end : next);
        const char *blanks = end;
        while (end < e && isBlank(*end))
            ++end;
        if (end > blanks) {
            syntax(blanks, static_cast<int>(end - blanks));
            joined = false;
        }
        p = end;
    }
    return joined;
}

bool LineWriter::data(const char *text, int n, int flags, char next) {
    const char *p = text;
    const char *e = text + (n > 0 ? n : 0);
    sync();
    settle();
    if ((flags & SPLIT_AT_BLANKS) && !tracker.inQuotes() &&
        std::find_if(p, e, [](char c) { return isBlank(c); }) != e)
        return splitData(p, e, flags & ~SPLIT_AT_BLANKS, next);
    if (tracker.inQuotes()) {
        quoted(p, e, flags, next);
        return false;
    }
    if (tracker.afterCaret()) {
        // The caret before would take the first character as it is: the
        // data is text all through anyway, so the caret goes and the data
        // is written as everywhere else. Without data it escapes what
        // follows, as written.
        if (p == e)
            return false;
        dropLast();
    }
    if (tracker.beforeName() || tracker.inName())
        return nameData(p, e, flags, next);
    return wordData(p, e, flags, next);
}

bool LineWriter::word(const char *text, int n, char next, int flags) {
    const char *e = text + n;
    sync();
    settle();
    const char *last = lastChar(text, n);
    bool asItIs = last != nullptr && !tracker.inQuotes() && !tracker.afterCaret() &&
                  !tracker.beforeName() && !tracker.inName() && !isLoneLeadByte(last, e) &&
                  !(*text == ';' && endsInTerminatorAmpersand()) &&
                  !(next == '>' && (*last == '1' || *last == '2'));
    if (asItIs) {
        syntax(text, n);
        return false;
    }
    StrBuffer value;
    appendWordValue(text, e, value, 0);
    if (wildcardsAllBare(text, e))
        flags |= KEEP_WILDCARDS;
    return data(value.text(), value.length(), flags, next);
}

} // namespace trelk
