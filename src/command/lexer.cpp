#include "command/lexer.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "command/output_stream.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"

namespace trelk {

namespace {

// The ASCII bytes that a word simply goes on over: not a blank, a quote, a
// caret, a terminator or a redirection mark. (A stream digit, 1 or 2, right
// before > begins a redirection; the word gives it back at the >.)
struct PlainBytes {
    bool plain[0x80] = {};
    bool plainOrBlank[0x80] = {}; // the same, and the two blanks between words
    constexpr PlainBytes() {
        for (int c = 0x21; c < 0x7f; ++c)
            plain[c] = true;
        for (char c : {'"', '&', '<', '>', '^', '|'})
            plain[static_cast<unsigned char>(c)] = false;
        for (int c = 0; c < 0x80; ++c)
            plainOrBlank[c] = plain[c] || c == ' ' || c == '\t';
    }
};
constexpr PlainBytes plainBytes;

// A byte a word goes on over, without a trail byte to take with it.
inline bool plainAt(const char *s) {
    unsigned char u = static_cast<unsigned char>(*s);
    return u < 0x80 ? plainBytes.plain[u] : !isLeadByte(*s);
}

bool atRedirection(const char *s) {
    return *s == '<' || *s == '>' || ((*s == '1' || *s == '2') && s[1] == '>');
}

// Length of the terminator at s (0 for none), its kind in *kind. The end of
// the text counts as a terminator of length 0 with kind TERM_END.
int terminatorAt(const char *s, int *kind) {
    switch (*s) {
    case '\0':
        *kind = TERM_END;
        return 0;
    case '&':
        if (s[1] == '&') {
            *kind = TERM_AND;
            return 2;
        }
        if (s[1] == ';') {
            *kind = TERM_SEMICOLON;
            return 2;
        }
        *kind = TERM_AMPERSAND;
        return 1;
    case '|':
        if (s[1] == '|') {
            *kind = TERM_OR;
            return 2;
        }
        if (s[1] == '&') {
            *kind = TERM_PIPE_ALL;
            return 2;
        }
        *kind = TERM_PIPE;
        return 1;
    default:
        *kind = TERM_NONE;
        return 0;
    }
}

// Records the terminator at s in the Parameter when there is one.
int takeTerminator(Parameter &p, const char *s) {
    int kind;
    int len = terminatorAt(s, &kind);
    p.terminator = kind;
    if (kind != TERM_NONE) {
        p.end = s;
        p.next = s + len;
        p.cursor = p.next;
        p.words[p.argc] = Word();
    }
    return kind;
}

// The array doubles, so that a line of n words copies O(n) words in all.
void grow(Parameter &p) {
    if (p.capacity > INT_MAX / 2)
        throw std::bad_alloc(); // ends the line in the executor
    int capacity = p.capacity * 2;
    Word *words = new Word[capacity]; // bad_alloc ends the line in the executor
    for (int i = 0; i < p.argc; ++i)
        words[i] = p.words[i];
    if (p.words != p.inlineWords)
        delete[] p.words;
    p.words = words;
    p.capacity = capacity;
}

void addWord(Parameter &p, const char *start, const char *stop) {
    p.words[p.argc].start = start;
    p.words[p.argc].length = static_cast<int>(stop - start);
    ++p.argc;
    p.words[p.argc] = Word();
}

// Parses one redirection at *sp; 0, or -1 on a syntax error.
int parseRedirection(Parameter &p, const char **sp) {
    const char *s = *sp;
    int stream = 1;
    if (*s >= '0' && *s <= '2')
        stream = *s++ - '0';
    Redirection *r = p.redirections;
    if (*s == '<') {
        stream = 0;
        ++s;
    } else if (*s == '>') {
        ++s;
        if (*s == '>') {
            r[stream].flags |= Redirection::APPEND;
            ++s;
        }
        if (*s == '&' && std::isdigit(static_cast<unsigned char>(s[1]))) {
            r[stream].dupTo = static_cast<unsigned char>(s[1] - '0');
            *sp = s + 2;
            return 0;
        }
        if (*s == '&') {
            ++s;
            if (stream == 1)
                r[2].dupTo = 1;
            else
                r[1].dupTo = 2;
        }
        if (*s == '!') {
            r[stream].flags |= Redirection::FORCE;
            ++s;
        }
    } else {
        reportError(ERR_INTERNAL, "trelk");
        return -1;
    }

    while (isBlank(*s))
        ++s;
    int kind;
    terminatorAt(s, &kind);
    if (kind != TERM_NONE)
        return -1;
    const char *start = s;
    while (*s != '\0' && !isBlank(*s) && !(p.marksEndNames && (*s == '<' || *s == '>'))) {
        if (*s == '"') {
            ++s;
            while (*s != '\0' && *s != '"')
                s += charLength(s);
            if (*s == '"')
                ++s;
        } else {
            s += charLength(s);
        }
    }
    r[stream].name.start = start;
    r[stream].name.length = static_cast<int>(s - start);
    *sp = s;
    return 0;
}

// Collects what a copy writes so that bytes taken over unchanged from the
// slice reach the buffer in runs, not one by one: a heap buffer grows per
// append, and a megabyte word must not mean thousands of reallocations.
class RunWriter {
  public:
    explicit RunWriter(ChrBuffer &out) : out(out) {}
    // The character at p, n bytes, written unchanged; returns n.
    int source(const char *p, int n) {
        if (p != runEnd) {
            flush();
            runStart = p;
        }
        runEnd = p + n;
        return n;
    }
    int source(const char *p, const char *e) { return source(p, charLength(p, e)); }
    void put(const char *text) {
        flush();
        out << text;
    }
    void put(char c) {
        flush();
        out << c;
    }
    void flush() {
        if (runEnd != runStart)
            out.append(runStart, static_cast<int>(runEnd - runStart));
        runStart = runEnd = nullptr;
    }

  private:
    ChrBuffer &out;
    const char *runStart = nullptr;
    const char *runEnd = nullptr;
};

} // namespace

Parameter::~Parameter() {
    if (words != inlineWords)
        delete[] words;
    for (Redirection &r : redirections)
        if (r.stream != nullptr)
            closeStream(r);
}

bool onlyPlainWords(const char *text) {
    // One look per byte: every line of a script asks.
    for (const char *p = text;; ++p) {
        const unsigned char u = static_cast<unsigned char>(*p);
        if (u < 0x80) {
            if (!plainBytes.plainOrBlank[u])
                return u == '\0';
        } else if (isLeadByte(*p)) {
            return false;
        }
    }
}

void Parameter::finish() {
    for (Redirection &r : redirections)
        if (r.stream != nullptr)
            closeStream(r);
    constexpr int KEPT_WORDS = 1024;
    if (words != inlineWords && capacity > KEPT_WORDS) {
        delete[] words;
        words = inlineWords;
        capacity = INLINE_WORDS;
        argc = 0;
        words[0] = Word();
    }
}

int parse(Parameter &p) {
    p.argc = 0;
    p.status = 0;
    p.terminator = TERM_NONE;
    for (Redirection &r : p.redirections) {
        if (r.stream != nullptr) // a built-in opened it
            closeStream(r);
        r.name = Word();
        r.dupTo = Redirection::NO_DUP;
        r.flags = 0; // an append or force mark must not carry over
        r.watch = nullptr;
    }
    p.words[0] = Word();

    const char *s = p.cursor;
    for (;;) {
        if (p.argc + 1 >= p.capacity)
            grow(p);
        while (isBlank(*s))
            ++s;
        int t = takeTerminator(p, s);
        if (t != TERM_NONE)
            return t;
        if (atRedirection(s)) {
            if (parseRedirection(p, &s) < 0) {
                p.status = -1;
                p.cursor = s;
                return -1;
            }
            continue;
        }
        const char *start = s;
        for (;;) {
            // Letters, digits and most marks end nothing and begin nothing:
            // step over them without testing each for every case below.
            const char *run = s;
            while (plainAt(s))
                ++s;
            // A stream digit stepped over right before > begins a redirection.
            if (*s == '>' && s > run && (s[-1] == '1' || s[-1] == '2'))
                --s;
            if (isBlank(*s))
                break;
            int kind;
            terminatorAt(s, &kind);
            if (kind != TERM_NONE) {
                addWord(p, start, s);
                return takeTerminator(p, s);
            }
            if (atRedirection(s))
                break;
            if (*s == '^' && s[1] != '\0') {
                ++s;
                s += charLength(s);
            } else if (*s == '"') {
                ++s;
                while (*s != '\0' && *s != '"')
                    s += charLength(s);
                if (*s == '\0') {
                    addWord(p, start, s);
                    return takeTerminator(p, s);
                }
                ++s;
            } else {
                s += charLength(s);
            }
        }
        addWord(p, start, s);
    }
}

void copyArgument(const Parameter &param, int index, ChrBuffer &out, int flags) {
    if (index < 0 || index >= param.argc)
        return;
    const char *p = param.words[index].start;
    const char *e = p + param.words[index].length;
    bool dos = (flags & COPY_DOS) != 0;
    bool keep = (flags & COPY_KEEP_QUOTES) != 0;
    bool quoted = false;
    bool lastSeparator = false; // the last character written was / or backslash
    RunWriter w(out);

    if (dos && p < e && *p == '-') {
        w.put('/');
        lastSeparator = true;
        ++p;
    }
    while (p < e) {
        char c = *p;
        if (c == '"') {
            // A quote that is dropped writes nothing: "a/" still ends in a separator.
            if (!keep && p + 1 < e && p[1] == '"') {
                w.source(p, 1);
                p += 2;
                lastSeparator = false;
            } else {
                quoted = !quoted;
                if (keep) {
                    w.source(p, 1);
                    lastSeparator = false;
                }
                ++p;
            }
        } else if (c == '^' && !quoted) {
            if (++p >= e)
                break;
            lastSeparator = charLength(p, e) == 1 && (*p == '/' || *p == '\\');
            p += w.source(p, e);
        } else if (dos && c == '/' && !quoted) {
            w.put('\\');
            lastSeparator = true;
            ++p;
        } else {
            int n = w.source(p, e);
            lastSeparator = n == 1 && (c == '/' || c == '\\');
            p += n;
        }
    }
    if (dos && lastSeparator)
        w.put('.');
    w.flush();
}

void copyRest(const Parameter &param, int index, ChrBuffer &out, int flags) {
    if (index < 0 || index >= param.argc)
        return;
    const char *p = param.words[index].start;
    const char *e = param.end;
    if (e == nullptr || e < p)
        return;
    copyTextRange(p, e, out, flags);
}

void copyTextRange(const char *p, const char *e, ChrBuffer &out, int flags) {
    bool dos = (flags & COPY_DOS) != 0;
    bool keep = (flags & COPY_KEEP_QUOTES) != 0;
    bool quoted = false;
    bool afterBlank = true; // the text starts like after a blank
    auto blankOrEnd = [e](const char *q) { return q >= e || isBlank(*q); };
    RunWriter w(out);

    while (p < e) {
        char c = *p;
        bool wasAfterBlank = afterBlank;
        afterBlank = isBlank(c);
        if (c == '"') {
            if (!keep && p + 1 < e && p[1] == '"') {
                w.source(p, 1);
                p += 2;
            } else {
                quoted = !quoted;
                if (keep)
                    w.source(p, 1);
                ++p;
            }
        } else if (c == '^' && !quoted) {
            if (++p >= e)
                break;
            p += w.source(p, e);
        } else if (dos && !quoted && c == '/') {
            w.put('\\');
            ++p;
            if (blankOrEnd(p))
                w.put('.');
        } else if (dos && !quoted && c == '-' && wasAfterBlank) {
            w.put('/');
            ++p;
        } else if (dos && !quoted && c == '\\' && blankOrEnd(p + 1)) {
            w.source(p, 1);
            w.put('.');
            ++p;
        } else {
            p += w.source(p, e);
        }
    }
    w.flush();
}

char *copyRedirectName(const Word &name, char *out) {
    const char *p = name.start;
    const char *e = p + name.length;
    while (p < e) {
        if (*p == '"') {
            if (p + 1 < e && p[1] == '"') {
                *out++ = '"';
                p += 2;
            } else {
                ++p;
            }
        } else {
            int n = charLength(p, e);
            std::memcpy(out, p, n);
            out += n;
            p += n;
        }
    }
    *out = '\0';
    return out;
}

std::string redirectName(const Word &name) {
    if (name.length <= 0)
        return std::string();
    // Only quotes are taken out: a name without any is its slice.
    const size_t length = static_cast<size_t>(name.length);
    if (std::memchr(name.start, '"', length) == nullptr)
        return std::string(name.start, length);
    std::string text(static_cast<size_t>(name.length) + 1, '\0');
    char *end = copyRedirectName(name, &text[0]);
    text.resize(static_cast<size_t>(end - text.data()));
    return text;
}

} // namespace trelk
