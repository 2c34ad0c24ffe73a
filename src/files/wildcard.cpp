#include "files/wildcard.h"

#include "files/dir_search.h"
#include "files/file_list.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/name_match.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace trelk {

namespace {

// The shell's pattern language compiled once, so that matching many names
// costs no parsing.
struct Matcher {
    char drive = 0; // lower-case drive letter of a prefix, or 0
    NameMatcher name;

    // False for a bad pattern.
    bool compile(const char *pattern);

  private:
    const char *compileSet(const char *p);
};

// A set at p (just after `[`): the text after its `]`, or null when it has
// no closing `]` (nothing is added then). Members are folded like the
// name's characters, so that [A-C] and [a-c] both take b.txt and B.TXT: with
// only the name folded, an upper-case set would match no letter at all.
const char *Matcher::compileSet(const char *p) {
    struct Member {
        const char *low, *high;
        int lowLength, highLength;
    };
    std::vector<Member> members;
    bool negate = *p == '!' || *p == '^';
    if (negate)
        ++p;
    for (bool first = true;; first = false) {
        if (*p == '\0')
            return nullptr;
        if (*p == ']' && !first)
            break;
        if (*p == '\\' && p[1] != '\0')
            ++p;
        Member m{p, p, charLength(p), 0};
        m.highLength = m.lowLength;
        p += m.lowLength;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            ++p;
            if (*p == '\\' && p[1] != '\0')
                ++p;
            m.high = p;
            m.highLength = charLength(p);
            p += m.highLength;
        }
        members.push_back(m);
    }
    name.beginSet(negate);
    for (const Member &m : members)
        name.addRange(m.low, m.lowLength, m.high, m.highLength);
    name.endSet();
    return p + 1;
}

bool Matcher::compile(const char *pattern) {
    name.clear();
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
            name.addStar();
            ++p;
            continue;
        }
        if (*p == '?') {
            name.addAny();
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
                name.addChar(p + 1, 1);
                p += 2;
                continue;
            }
            ++p; // dropped; the next character is read as usual
            continue;
        }
        int n = charLength(p);
        name.addChar(p, n);
        p += n;
    }
    return true;
}

// Splits off a drive prefix; false when the text has a `:` elsewhere.
bool driveOf(const char *&text, char *drive) {
    *drive = 0;
    if (isAsciiLetter(text[0]) && text[1] == ':') {
        *drive = toLowerChar(text[0]);
        text += 2;
    }
    for (const char *q = text; *q; q += charLength(q))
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
    return matcher.name.matches(name) ? MATCH : NO_MATCH;
}

bool nameBefore(const char *a, const char *b) {
    if (isAsciiDigit(*a) && isAsciiDigit(*b)) {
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
