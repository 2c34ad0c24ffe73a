#include "interpreter/history_expansion.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "command/history_list.h"
#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"

namespace trelk {

namespace {

// Reads the digits at *p (there is at least one) and steps over them. Any
// number of digits; values beyond int saturate, so they find no entry.
int readNumber(const char **p) {
    long long value = 0;
    const char *s = *p;
    for (; isAsciiDigit(*s); ++s)
        if (value <= INT_MAX)
            value = value * 10 + (*s - '0');
    *p = s;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

void appendWord(const Parameter &words, int i, StrBuffer &out) {
    out.append(words.words[i].start, words.words[i].length);
}

// Where the word designator at p ends.
const char *designatorEnd(const char *p) {
    if (*p == '$' || *p == '^' || *p == '*')
        return p + 1;
    if (*p == '-' && isAsciiDigit(p[1])) {
        ++p;
        readNumber(&p);
        return p;
    }
    if (isAsciiDigit(*p)) {
        readNumber(&p);
        if (*p == '-') {
            ++p;
            if (isAsciiDigit(*p))
                readNumber(&p);
        }
    }
    return p; // anything else stays in the line
}

// Appends the words of `event` that the designator at p selects.
void expand_words(const char *p, const char *event, StrBuffer &out) {
    // Only the event's first command counts; its words are lexer words.
    Parameter words(event);
    parse(words);
    const int last = words.argc - 1;
    if (*p == '$') {
        if (last >= 0)
            appendWord(words, last, out);
    } else if (*p == '^') {
        if (last >= 1)
            appendWord(words, 1, out);
    } else if (*p == '*') {
        for (int i = 1; i <= last; ++i) {
            appendWord(words, i, out);
            out << ' ';
        }
    } else if (*p == '-' && isAsciiDigit(p[1])) {
        ++p;
        int m = readNumber(&p);
        for (int i = 0; i <= m && i <= last; ++i) {
            appendWord(words, i, out);
            out << ' ';
        }
    } else if (isAsciiDigit(*p)) {
        int n = readNumber(&p);
        if (n <= last)
            appendWord(words, n, out);
        if (*p == '-') {
            ++p;
            int m = isAsciiDigit(*p) ? readNumber(&p) : last;
            for (int i = n; i < m && i < last;) {
                out << ' ';
                appendWord(words, ++i, out);
            }
        }
    } else {
        out << event;
    }
}

// The event a reference names, and where the reference ends.
struct Event {
    const char *text = nullptr; // null when not found
    const char *next = nullptr; // the cursor after the event (before a designator)
};

Event findEvent(const char *bang) {
    Event ev;
    const char *c = bang + 1;
    const char *subjectStart;
    int subjectLength;
    if (*c == '!' || *c == '$' || *c == '*' || *c == '^' || *c == ':') {
        ev.text = history_from_newest(0);
        ev.next = *c == '!' ? c + 1 : c;
        subjectStart = "!";
        subjectLength = 1;
    } else if ((*c == '-' && isAsciiDigit(c[1])) || isAsciiDigit(*c)) {
        const char *digits = *c == '-' ? c + 1 : c;
        int n = readNumber(&digits);
        ev.text = *c == '-' ? history_from_newest(n > 0 ? n - 1 : 0) : history_from_oldest(n);
        ev.next = digits;
        subjectStart = bang;
        subjectLength = -1; // the rest of the line
    } else if (*c == '?') {
        const char *start = c + 1;
        const char *stop = start;
        while (*stop != '\0' && *stop != '?')
            stop += charLength(stop);
        subjectStart = start;
        subjectLength = static_cast<int>(stop - start);
        StrBuffer text;
        text.append(start, subjectLength);
        ev.text = history_find_substring(text.text());
        ev.next = *stop == '?' ? stop + 1 : stop;
    } else {
        // A `-` without digits is dropped: !-x looks for the prefix x.
        const char *start = *c == '-' ? c + 1 : c;
        const char *stop = start;
        while (*stop != '\0' && !isBlank(*stop))
            stop += charLength(stop);
        subjectStart = start;
        subjectLength = static_cast<int>(stop - start);
        ev.text = history_find_prefix(start, subjectLength);
        ev.next = stop;
    }
    if (ev.text == nullptr) {
        StrBuffer subject;
        if (subjectLength < 0)
            subject << subjectStart;
        else
            subject.append(subjectStart, subjectLength);
        reportError(ERR_EVENT_NOT_FOUND, subject.text());
    }
    return ev;
}

// One reference: p points at the `!`. Appends the replacement and returns
// the cursor after the reference. Memory exhaustion is reported here; the
// reference then keeps what was appended before the failure.
const char *expand_event(const char *p, StrBuffer &out) {
    const char *next = p + 1;
    try {
        Event ev = findEvent(p);
        const char *words = ev.next;
        if (*words == ':')
            ++words;
        bool designator = *ev.next == ':' || *ev.next == '$' || *ev.next == '*' || *ev.next == '^';
        // A designator belongs to the reference even when the event is
        // missing: `!$` on an empty history leaves nothing behind to run.
        next = designator ? designatorEnd(words) : ev.next;
        if (ev.text == nullptr)
            return next;
        if (designator)
            expand_words(words, ev.text, out);
        else
            out << ev.text;
    } catch (ChrBuffer::CantExpand &) {
        reportError(ERR_MEMORY);
    } catch (std::bad_alloc &) {
        reportError(ERR_MEMORY);
    }
    return next;
}

bool isPathMark(char c) {
    return c == '.' || c == '\\' || c == '/';
}

// cd.. -> cd .., dir/w -> dir /w (only at the start of the line).
const char *splitShorthand(const char *p, StrBuffer &out) {
    if ((p[0] == 'c' || p[0] == 'C') && (p[1] == 'd' || p[1] == 'D') && isPathMark(p[2])) {
        out.append(p, 2) << ' ' << p[2];
        return p + 3;
    }
    if ((p[0] == 'd' || p[0] == 'D') && (p[1] == 'i' || p[1] == 'I') &&
        (p[2] == 'r' || p[2] == 'R') && isPathMark(p[3])) {
        out.append(p, 3) << ' ' << p[3];
        return p + 4;
    }
    return p;
}

// Length of a forced-overwrite redirection at p (>!, >&!, >>!, >>&!), or 0.
int forcedRedirection(const char *p) {
    if (p[1] == '!')
        return 2;
    if (p[1] == '&' && p[2] == '!')
        return 3;
    if (p[1] == '>' && p[2] == '!')
        return 3;
    if (p[1] == '>' && p[2] == '&' && p[3] == '!')
        return 4;
    return 0;
}

bool isSpecial(char c) {
    return c == '"' || c == '\'' || c == '>' || c == '!' || c == '\0' || isLeadByte(c);
}

} // namespace

const char *handOnHistory(const char *line, char **owned) {
    *owned = nullptr;
    if (line == nullptr || *line == '\0')
        return nullptr;
    // Only a reference or a shorthand at the start changes anything; a
    // trail byte that equals `!` is counted as one, which only costs a copy.
    StrBuffer probe;
    if (std::strchr(line, '!') == nullptr && splitShorthand(line, probe) == line) {
        history_add(line);
        return line;
    }
    *owned = expand_history(line);
    return *owned;
}

char *expand_history(const char *line) {
    if (line == nullptr)
        line = "";
    StrBuffer out;
    // Room for the whole line at once: most lines have no reference at all.
    size_t length = std::strlen(line);
    if (length < INT_MAX / 2)
        out.expand(static_cast<int>(length) + 101);
    bool inDouble = false;
    bool inSingle = false;
    bool echo = false;
    const char *p = line;

    if (*p == '!') {
        p = expand_event(p, out);
        echo = true;
    }
    p = splitShorthand(p, out);

    while (*p != '\0') {
        const char *run = p;
        while (!isSpecial(*p))
            ++p;
        out.append(run, static_cast<int>(p - run));
        switch (*p) {
        case '\0':
            continue;
        case '"':
            if (!inSingle)
                inDouble = !inDouble;
            out << *p++;
            break;
        case '\'':
            if (!inDouble)
                inSingle = !inSingle;
            out << *p++;
            break;
        case '>': {
            int n = forcedRedirection(p);
            int take = n > 0 ? n : 1;
            out.append(p, take);
            p += take;
            break;
        }
        case '!': {
            bool active = opt::history_in_doublequote ? !inSingle : !inSingle && !inDouble;
            if (opt::anywhere_history && active)
                p = expand_event(p, out);
            else
                out << *p++;
            break;
        }
        default: {
            // A double-byte character: its trail byte is never examined.
            int n = charLength(p);
            out.append(p, n);
            p += n;
            break;
        }
        }
    }

    if (echo) {
        put_caret_string(out.text(), stdout);
        std::putc('\n', stdout);
        std::fflush(stdout);
    }
    history_add(out.text());
    return out.release();
}

} // namespace trelk
