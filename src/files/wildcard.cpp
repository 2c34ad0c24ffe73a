#include "files/wildcard.h"

#include "files/dir_search.h"
#include "files/file_list.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace trelk {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The tables fetched once for a whole text (they are asked for per
// character otherwise). A character's value: a single byte folded to lower
// case, a double-byte character as lead << 8 | trail (never folded).
struct Chars {
    const CharTable &lead = leadByteTable();
    const CharTable &trail = trailByteTable();
    const CharTable &lower = lowerCaseTable();
    int length(const char *p) const { return lead[*p] && trail[p[1]] ? 2 : 1; }
    unsigned value(const char *p, int n) const {
        if (n == 2)
            return (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
        return lower[*p];
    }
};

// The pattern compiled once, so that matching many names costs no parsing.
class Matcher {
  public:
    // False for a bad pattern.
    bool compile(const char *pattern);
    bool matches(const char *name) const;
    bool hasDrive() const { return drive != 0; }

    char drive = 0; // lower-case drive letter of a prefix, or 0

  private:
    enum Kind { STAR, ANY, CHAR, SET };
    struct Token {
        Kind kind;
        unsigned value;  // CHAR
        bool negate;     // SET
        int first, last; // SET: members [first, last) of ranges
    };
    struct Range {
        unsigned low, high;
    };
    bool matchOne(const Token &t, unsigned c) const;
    const char *compileSet(const char *p);

    std::vector<Token> tokens;
    std::vector<Range> ranges;
};

// A set at p (just after `[`): its token and the text after `]`, or null
// when it has no closing `]`. Members are folded like the name's characters,
// so that [A-C] and [a-c] both take b.txt and B.TXT: with only the name
// folded, an upper-case set would match no letter at all.
const char *Matcher::compileSet(const char *p) {
    Token t{SET, 0, false, static_cast<int>(ranges.size()), 0};
    size_t mark = ranges.size();
    if (*p == '!' || *p == '^') {
        t.negate = true;
        ++p;
    }
    bool first = true;
    for (;;) {
        if (*p == '\0') {
            ranges.resize(mark);
            return nullptr;
        }
        if (*p == ']' && !first)
            break;
        first = false;
        if (*p == '\\' && p[1] != '\0')
            ++p;
        int n = charLength(p);
        unsigned low = Chars().value(p, n), high = low;
        p += n;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            ++p;
            if (*p == '\\' && p[1] != '\0')
                ++p;
            n = charLength(p);
            high = Chars().value(p, n);
            p += n;
        }
        ranges.push_back({low, high});
    }
    t.last = static_cast<int>(ranges.size());
    tokens.push_back(t);
    return p + 1;
}

bool Matcher::compile(const char *pattern) {
    tokens.clear();
    ranges.clear();
    drive = 0;
    const char *p = pattern;
    if (isAsciiLetter(p[0]) && p[1] == ':') {
        drive = toLowerChar(p[0]);
        p += 2;
    }
    for (const char *q = p; *q; q += charLength(q))
        if (*q == ':')
            return false;
    while (*p) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            tokens.push_back({STAR, 0, false, 0, 0});
            continue;
        }
        if (*p == '?') {
            tokens.push_back({ANY, 0, false, 0, 0});
            ++p;
            continue;
        }
        if (*p == '[') {
            if (const char *after = compileSet(p + 1)) {
                p = after;
                continue;
            }
        } else if (*p == '\\') {
            if (p[1] == '*' || p[1] == '?') {
                tokens.push_back({CHAR, static_cast<unsigned char>(p[1]), false, 0, 0});
                p += 2;
                continue;
            }
            ++p; // dropped; the next character is read as usual
            continue;
        }
        int n = charLength(p);
        tokens.push_back({CHAR, Chars().value(p, n), false, 0, 0});
        p += n;
    }
    return true;
}

bool Matcher::matchOne(const Token &t, unsigned c) const {
    switch (t.kind) {
    case ANY:
        return true;
    case CHAR:
        return t.value == c;
    case SET: {
        bool in = false;
        for (int i = t.first; i < t.last && !in; ++i)
            in = ranges[i].low <= c && c <= ranges[i].high;
        return in != t.negate;
    }
    default:
        return false;
    }
}

bool Matcher::matches(const char *name) const {
    // Every token but `*` takes exactly one character, so going back to the
    // last `*` is enough.
    const Chars chars;
    size_t ti = 0, starToken = SIZE_MAX;
    const char *n = name, *starName = nullptr;
    for (;;) {
        if (ti < tokens.size() && tokens[ti].kind == STAR) {
            starToken = ++ti;
            starName = n;
            continue;
        }
        if (*n == '\0') {
            if (ti == tokens.size())
                return true;
        } else if (ti < tokens.size()) {
            int len = chars.length(n);
            if (matchOne(tokens[ti], chars.value(n, len))) {
                ++ti;
                n += len;
                continue;
            }
        }
        if (starToken == SIZE_MAX || *starName == '\0')
            return false;
        starName += chars.length(starName);
        ti = starToken;
        n = starName;
    }
}

// Splits off a drive prefix; false when the text has a `:` elsewhere.
bool driveOf(const char *&text, char *drive) {
    *drive = 0;
    if (isAsciiLetter(text[0]) && text[1] == ':') {
        *drive = toLowerChar(text[0]);
        text += 2;
    }
    const Chars chars;
    for (const char *q = text; *q; q += chars.length(q))
        if (*q == ':')
            return false;
    return true;
}

int matchCompiled(const Matcher &matcher, const char *name) {
    char drive;
    if (!driveOf(name, &drive))
        return BAD_PATTERN;
    if (drive != matcher.drive)
        return NO_MATCH;
    return matcher.matches(name) ? MATCH : NO_MATCH;
}

bool beginsWithDigit(const char *s) {
    return *s >= '0' && *s <= '9';
}

bool nameBefore(const char *a, const char *b) {
    if (beginsWithDigit(a) && beginsWithDigit(b)) {
        int d = compareNumeric(a, b);
        if (d != 0)
            return d < 0;
    }
    return std::strcmp(a, b) < 0;
}

} // namespace

int matchName(const char *pattern, const char *name) {
    Matcher matcher;
    if (!matcher.compile(pattern))
        return BAD_PATTERN;
    return matchCompiled(matcher, name);
}

void sortNames(char **array) {
    if (!array)
        return;
    char **end = array;
    while (*end)
        ++end;
    std::sort(array, end, nameBefore);
}

void freeNames(char **array) {
    if (!array)
        return;
    for (char **p = array; *p; ++p)
        std::free(*p);
    std::free(array);
}

char **expandWildcard(const char *fileSpec) {
    bool wild = false;
    const char *last = nullptr, *afterDir = fileSpec;
    for (const char *p = fileSpec; *p; p += charLength(p)) {
        last = p;
        if (*p == '*' || *p == '?')
            wild = true;
        if (*p == '\\' || *p == '/' || *p == ':')
            afterDir = p + 1;
    }
    if (!wild || !last || *last == '\\' || *last == '/' || *last == ':')
        return nullptr;
    const char *pattern = afterDir;
    size_t dirLength = static_cast<size_t>(afterDir - fileSpec);
    bool dotNames = pattern[0] == '.';

    Matcher matcher;
    if (!matcher.compile(pattern))
        return nullptr;

    // The find service knows `*` and `?` only: a pattern with a set would
    // find nothing there, so the directory is listed whole and the matcher
    // alone decides.
    StrBuffer search;
    search.append(fileSpec, static_cast<int>(dirLength));
    if (std::strchr(pattern, '['))
        search << '*';
    else
        search << pattern;

    std::vector<char *> names;
    {
        DirSearch dir;
        for (dir.openPattern(search.text(), FIND_EVERYTHING | platform::FIND_NAMES_ONLY);
             dir.status == 0; dir.findNext()) {
            const char *name = dir.found.name;
            if (name[0] == '.' && (name[1] == '\0' || !dotNames))
                continue;
            if (matchCompiled(matcher, name) != MATCH)
                continue;
            size_t n = static_cast<size_t>(dir.found.nameLength);
            char *text = static_cast<char *>(std::malloc(dirLength + n + 1));
            if (!text)
                continue;
            std::memcpy(text, fileSpec, dirLength);
            std::memcpy(text + dirLength, name, n + 1);
            names.push_back(text);
        }
    }
    if (names.empty())
        return nullptr;
    char **array = static_cast<char **>(std::malloc((names.size() + 1) * sizeof(char *)));
    if (!array) {
        for (char *text : names)
            std::free(text);
        return nullptr;
    }
    std::copy(names.begin(), names.end(), array);
    array[names.size()] = nullptr;
    sortNames(array);
    return array;
}

} // namespace trelk
