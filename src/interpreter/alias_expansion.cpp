#include "interpreter/alias_expansion.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "command/alias_table.h"
#include "command/groups.h"
#include "command/lexer.h"
#include "command/line_writer.h"
#include "command/output_stream.h"
#include "files/wildcard.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "interpreter/variable_expansion.h"

namespace trelk {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool hasWildcard(const Word &w) {
    bool quoted = false;
    const char *e = w.start + w.length;
    for (const char *p = w.start; p < e; p += charLength(p, e)) {
        if (*p == '"')
            quoted = !quoted;
        else if (!quoted && (*p == '*' || *p == '?'))
            return true;
    }
    return false;
}

// How an argument's value goes in: its wildcards stay wild when they were,
// and a single quote stays one when the back-quote pass would turn it into
// a double quote.
int quoteFlags() {
    return opt::backquote && opt::single_quote ? LineWriter::ESCAPE_SINGLE_QUOTES : 0;
}

int valueFlags(const Word &w) {
    int flags = wildcardsAllBare(w.start, w.start + w.length) ? LineWriter::KEEP_WILDCARDS : 0;
    return flags | quoteFlags();
}

// Expands the alias references of one command into the output line. Every
// reference puts its words in so that they read back as the same words,
// whatever the body has around them.
class CommandExpander {
  public:
    CommandExpander(const Parameter &p, StrBuffer &o) : param(p), out(o), line(o) {}

    void expandAlias(const char *body);

  private:
    void reference(const char *&b);
    void numbered(const char *&b, bool wildcard);
    void value(const StrBuffer &text, const Word &w, const char *&b, char next);
    void argument(int index, const char *&b, char next);
    void typedWordsFrom(int first, const char *&b);
    void dosWordsFrom(int first, const char *&b);
    void wildcardWordsFrom(int first, bool dos, const char *&b);
    void wildcardWord(int index, bool dos, const char *&b, char next);
    bool modifiedWord(int index, char letter, const char *&b, char next);
    bool outputEndsWithSeparator() const;

    const Parameter &param;
    StrBuffer &out;
    LineWriter line;
    bool used = false;
};

// A command that is not an alias: each word's slice, followed by a blank.
void appendPlainWords(const Parameter &param, ChrBuffer &out) {
    for (int i = 0; i < param.argc; ++i) {
        out.append(param.words[i].start, param.words[i].length);
        out << ' ';
    }
}

// An alias without references gets its arguments at the end.
void CommandExpander::expandAlias(const char *body) {
    const char *b = body;
    while (*b != '\0') {
        if (*b == '%') {
            ++b;
            reference(b);
            continue;
        }
        int n = charLength(b);
        line.syntax(b, n);
        b += n;
    }
    if (!used) {
        line.syntax(' ');
        typedWordsFrom(1, b);
    }
}

// b is just after the %. Leaves b at the first character not consumed.
void CommandExpander::reference(const char *&b) {
    bool wildcard = false;
    if (*b == '+') {
        wildcard = true;
        ++b;
    }
    switch (*b) {
    case '%':
        line.syntax('%');
        ++b;
        return;
    case '/':
    case '\\':
        if (!outputEndsWithSeparator())
            line.syntax(*b);
        ++b;
        return;
    case '*':
        ++b;
        used = true;
        if (wildcard)
            wildcardWordsFrom(1, false, b);
        else
            typedWordsFrom(1, b);
        return;
    case '@':
        ++b;
        used = true;
        if (wildcard)
            wildcardWordsFrom(1, true, b);
        else
            dosWordsFrom(1, b);
        return;
    default:
        if (std::isdigit(static_cast<unsigned char>(*b)))
            numbered(b, wildcard);
        // Anything else: the % (and +) are dropped, the character stays.
        return;
    }
}

// A value written as data. When it left a quoted file name open for the
// body's own quote that follows, that quote is taken as read.
void CommandExpander::value(const StrBuffer &text, const Word &w, const char *&b, char next) {
    if (line.data(text.text(), text.length(), valueFlags(w), next))
        ++b;
}

void CommandExpander::argument(int index, const char *&b, char next) {
    const Word &w = param.words[index];
    StrBuffer text;
    appendWordValue(w.start, w.start + w.length, text, 0);
    value(text, w, b, next);
}

void CommandExpander::numbered(const char *&b, bool wildcard) {
    int n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*b)); ++b)
        n = n > (INT_MAX - 9) / 10 ? INT_MAX : n * 10 + (*b - '0');
    used = true;

    if (wildcard) {
        bool dos = *b == '@';
        bool later = *b == '@' || *b == '*';
        if (later)
            ++b;
        if (n >= param.argc)
            return;
        wildcardWord(n, dos, b, later && n + 1 < param.argc ? ' ' : *b);
        if (later)
            for (int i = n + 1; i < param.argc; ++i) {
                line.syntax(' ');
                wildcardWord(i, dos, b, i + 1 < param.argc ? ' ' : *b);
            }
        return;
    }

    if (*b == ':' && std::isalpha(static_cast<unsigned char>(b[1]))) {
        if (modifiedWord(n, b[1], b, b[2]))
            return;
        // Not a modifier: the word as typed, and the :x stays as ordinary text.
        if (n < param.argc)
            line.word(param.words[n].start, param.words[n].length, ':', quoteFlags());
        return;
    }
    // %N* gives the later words unquoted, %N@ with their quotes kept.
    char later = (*b == '*' || *b == '@') ? *b : '\0';
    if (later != '\0')
        ++b;
    if (n >= param.argc)
        return;
    argument(n, b, later != '\0' && n + 1 < param.argc ? ' ' : *b);
    for (int i = n + 1; later != '\0' && i < param.argc; ++i) {
        line.syntax(' ');
        char next = i + 1 < param.argc ? ' ' : *b;
        if (later == '*')
            argument(i, b, next);
        else if (line.word(param.words[i].start, param.words[i].length, next, quoteFlags()))
            ++b;
    }
}

// The words from `first` on as they were typed, one blank apart: quotes
// and carets kept, so that an escaped & or | remains part of its word. The
// command's redirections are not among them: they are re-emitted after the
// body.
void CommandExpander::typedWordsFrom(int first, const char *&b) {
    for (int i = first; i < param.argc; ++i) {
        if (i > first)
            line.syntax(' ');
        if (line.word(param.words[i].start, param.words[i].length, i + 1 < param.argc ? ' ' : *b,
                      quoteFlags()))
            ++b;
    }
}

// The words from `first` on in the DOS form, one blank apart. As with the
// words as typed, the redirections stay out: they are re-emitted once, after
// the body, with their names as typed and without the force mark.
void CommandExpander::dosWordsFrom(int first, const char *&b) {
    for (int i = first; i < param.argc; ++i) {
        if (i > first)
            line.syntax(' ');
        const Word &w = param.words[i];
        StrBuffer text;
        appendWordValue(w.start, w.start + w.length, text, COPY_DOS);
        value(text, w, b, i + 1 < param.argc ? ' ' : *b);
    }
}

void CommandExpander::wildcardWordsFrom(int first, bool dos, const char *&b) {
    for (int i = first; i < param.argc; ++i) {
        if (i > first)
            line.syntax(' ');
        wildcardWord(i, dos, b, i + 1 < param.argc ? ' ' : *b);
    }
}

void CommandExpander::wildcardWord(int index, bool dos, const char *&b, char next) {
    const Word &w = param.words[index];
    const char *e = w.start + w.length;
    if (hasWildcard(w)) {
        std::string pattern;
        for (const char *p = w.start; p < e;) {
            int n = charLength(p, e);
            if (*p != '"')
                pattern.append(p, static_cast<size_t>(n));
            p += n;
        }
        if (char **names = expandWildcard(pattern.c_str())) {
            // A name found on disk means nothing but itself, backquotes
            // included when the back-quote pass will run over the line.
            int flags = LineWriter::PREFER_QUOTES;
            if (opt::backquote)
                flags |= LineWriter::DOUBLE_BACKQUOTES | quoteFlags();
            try {
                for (char **name = names; *name != nullptr; ++name) {
                    std::string text = *name;
                    if (dos)
                        for (size_t i = 0; i < text.size(); i += charLength(&text[i]))
                            if (text[i] == '/')
                                text[i] = '\\';
                    line.data(text.data(), static_cast<int>(text.size()), flags, ' ');
                    line.syntax(' ');
                }
            } catch (...) {
                freeNames(names);
                throw;
            }
            freeNames(names);
            return;
        }
    }
    if (!dos) {
        if (line.word(w.start, w.length, next, quoteFlags()))
            ++b;
        return;
    }
    StrBuffer text;
    const char *p = w.start;
    if (p < e && *p == '-') {
        text << '/';
        ++p;
    }
    bool quoted = false;
    while (p < e) {
        if (*p == '"')
            quoted = !quoted;
        if (quoted && *p == '/') {
            text << '\\';
            ++p;
            continue;
        }
        int n = charLength(p, e);
        text.append(p, n);
        p += n;
    }
    const char *last = lastChar(w.start, w.length);
    if (last != nullptr && last + 1 == e && isSeparator(*last))
        text << '.';
    if (line.word(text.text(), text.length(), next, quoteFlags()))
        ++b;
}

// %N:x. False when x is not a modifier (nothing appended); b is then still
// at the colon, else after the letter.
bool CommandExpander::modifiedWord(int index, char letter, const char *&b, char next) {
    Word none;
    const Word &w = index < param.argc ? param.words[index] : none;
    // A word of two quotes alone is the empty word, as for every reference.
    std::string copy;
    if (w.length > 0 && !(w.length == 2 && w.start[0] == '"' && w.start[1] == '"'))
        copy = redirectName(w);
    const char *result = path_modifier(&copy[0], letter);
    if (result == nullptr)
        return false;
    b += 2;
    StrBuffer text;
    text << result;
    value(text, w, b, next);
    return true;
}

bool CommandExpander::outputEndsWithSeparator() const {
    const char *last = lastChar(out.text(), out.length());
    return last != nullptr && last + 1 == out.text() + out.length() && isSeparator(*last);
}

// True when a terminator written now would fuse with what precedes it
// (a & after &, a | after |) or be escaped by a caret.
bool wouldFuse(const StrBuffer &out, int segmentStart) {
    const char *text = out.text();
    int length = out.length();
    if (length == 0)
        return false;
    const char *last;
    if (length == segmentStart)
        last = text + length - 1; // the previous terminator: plain ASCII
    else
        last = lastChar(text + segmentStart, length - segmentStart);
    return last + 1 == text + length && std::strchr("&|^", *last) != nullptr;
}

// A command that begins with ; written right behind the terminator & would
// read back as the terminator &; (the blank between them is not copied).
bool endsInLoneAmpersand(const StrBuffer &out) {
    const char *text = out.text();
    int length = out.length();
    return length > 0 && text[length - 1] == '&' &&
           (length == 1 || (text[length - 2] != '&' && text[length - 2] != '|'));
}

// The lexer leaves the last slice of a line open when a quote in it has no
// partner or it ends in a caret with nothing to escape. The pass writes a
// blank behind every word and the redirections behind the words, which an
// open quote would take in and such a caret would escape. So the slice is
// closed first, its copy unchanged: the missing quote added (or a last quote
// that opens nothing dropped), the idle caret dropped. A slice of that one
// character, and one that ends in a lead byte without its trail byte (any
// byte written behind would become the trail), stay as they are.
// True when the line needs closing; `closed` then holds the closed line.
bool closeLastSlice(const char *line, std::string &closed) {
    const char *stop = line + std::strlen(line);
    // Nothing is left open without a quote, nor idle without a caret at the
    // end: such a line needs no cutting to know it.
    if (stop == line || (stop[-1] != '^' && std::strchr(line, '"') == nullptr))
        return false;
    const char *last = nullptr;
    bool isName = false;
    Parameter param(line);
    for (;;) {
        int t = parse(param);
        if (t < 0)
            return false; // kept as typed anyway
        if (t == TERM_END)
            break;
        param.cursor = param.next;
    }
    for (int i = 0; i < param.argc; ++i)
        if (param.words[i].start + param.words[i].length == stop)
            last = param.words[i].start;
    for (const Redirection &r : param.redirections)
        if (r.name.start != nullptr && r.name.start + r.name.length == stop) {
            last = r.name.start;
            isName = true;
        }
    if (last == nullptr || stop - last < 2)
        return false;
    bool quoted = false;
    const char *toggle = nullptr; // the quote that opened, when it opens nothing yet
    for (const char *p = last; p < stop;) {
        if (*p == '"') {
            if (p + 1 < stop && p[1] == '"') {
                p += 2; // one quote character when copied; the state stays
                continue;
            }
            quoted = !quoted;
            toggle = p++;
        } else if (*p == '^' && !quoted && !isName) {
            if (p + 1 == stop) {
                closed.assign(line, stop - 1);
                return true;
            }
            p += 1 + charLength(p + 1, stop);
        } else {
            if (isLeadByte(*p) && p + 1 == stop)
                return false;
            p += charLength(p, stop);
        }
    }
    if (!quoted)
        return false;
    if (toggle + 1 == stop)
        closed.assign(line, toggle);
    else
        closed = std::string(line) + '"';
    return true;
}

// Just after the `)` of the group that the command at p begins with, or
// null when it begins with none (or with one that is not closed).
const char *groupEnd(const char *p) {
    while (isBlank(*p))
        ++p;
    if (*p != '(')
        return nullptr;
    GroupError error;
    const char *close = scanGroups(p + 1, true, &error);
    return close != nullptr ? close + 1 : nullptr;
}

} // namespace

char *expandAliases(const char *line) {
    if (line == nullptr)
        return nullptr;
    StrBuffer out;
    Parameter param;
    expandAliasesInto(line, out, param);
    return out.release();
}

namespace {

// A line of plain words (see onlyPlainWords) whose first word is no alias
// comes out as its words, each followed by one blank, as the full pass
// gives it. False, with nothing written, for any other line.
bool plainLine(const char *line, StrBuffer &out) {
    if (!onlyPlainWords(line))
        return false;
    const char *p = line;
    bool first = true;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            return true;
        const char *start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
        if (first) {
            first = false;
            if (findAlias(Word{static_cast<int>(p - start), start}) != nullptr)
                return false;
        }
        out.append(start, static_cast<int>(p - start));
        out << ' ';
    }
}

} // namespace

void expandAliasesInto(const char *line, StrBuffer &out, Parameter &param) {
    out.clear();
    if (line == nullptr)
        return;
    if (plainLine(line, out))
        return;
    std::string closed;
    if (closeLastSlice(line, closed))
        line = closed.c_str();
    StrBuffer command; // one alias's expansion, reused
    param.cursor = line;
    for (;;) {
        const char *start = param.cursor;
        int segmentStart = out.length();
        // A group goes to the processor as typed, with what follows it up
        // to its terminator: its words and redirections are the
        // processor's, and cutting it here would take its `)` into a word
        // or a file name.
        const char *group = groupEnd(start);
        if (group != nullptr)
            param.cursor = group;
        if (parse(param) < 0) {
            // Kept as typed, so that the executor's own parse reports it
            // instead of running the command without its redirection.
            out << start;
            break;
        }
        if (group != nullptr) {
            out.append(start, static_cast<int>(param.end - start));
        } else if (param.argc > 0) {
            const Alias *alias = findAlias(param.words[0]);
            if (alias == nullptr) {
                // Words as they were typed: the command starts with its first
                // word, and goes straight into the line.
                if (*param.words[0].start == ';' && endsInLoneAmpersand(out)) {
                    out << ' ';
                    segmentStart = out.length();
                }
                appendPlainWords(param, out);
                appendRedirections(param, out);
            } else {
                command.clear();
                CommandExpander expander(param, command);
                expander.expandAlias(alias->value);
                appendRedirections(param, command);
                if (*command.text() == ';' && endsInLoneAmpersand(out)) {
                    out << ' ';
                    segmentStart = out.length();
                }
                out.append(command.text(), command.length());
            }
        }
        if (param.terminator == TERM_END)
            break;
        if (wouldFuse(out, segmentStart))
            out << ' ';
        out.append(param.end, static_cast<int>(param.next - param.end));
        if (*param.next == '\0')
            break;
        param.cursor = param.next;
    }
}

} // namespace trelk
