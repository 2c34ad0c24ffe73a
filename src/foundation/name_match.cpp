/*
 * Keeps a pattern as a flat list of tokens, with the bounds of its sets in a second list that set
 * tokens index into. Pattern readers fill both through the add and set calls, and matches then
 * walks the tokens along a name without changing them. Both sides go through the same value
 * function, which is what makes the comparison case-blind.
 */
#include "foundation/name_match.h"

#include "foundation/multibyte.h"

#include <cstdint>

namespace trelk {

namespace {

// The tables fetched once for a whole name (they are asked for per
// character otherwise).
struct Chars {
    const CharTable &lead = leadByteTable();
    const CharTable &trail = trailByteTable();
    const CharTable &lower = lowerCaseTable();
    // A NUL is not in the trail table, so a lead byte at the end of a name counts as 1 and the
    // terminator is not stepped over.
    int length(const char *p) const { return lead[*p] && trail[p[1]] ? 2 : 1; }
    unsigned value(const char *p, int n) const {
        // The trail byte is not folded: 83 41 and 83 61 are different characters though their
        // second bytes look like 'A' and 'a'.
        if (n == 2)
            return (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
        return lower[*p];
    }
};

} // namespace

unsigned NameMatcher::charValue(const char *p, int n) {
    return Chars().value(p, n);
}

void NameMatcher::clear() {
    tokens.clear();
    ranges.clear();
    // SIZE_MAX is an index no token reaches, so no tail is optional.
    optionalFrom = SIZE_MAX;
}

void NameMatcher::addStar() {
    if (tokens.empty() || tokens.back().kind != STAR)
        tokens.push_back({STAR, false, 0, 0, 0});
}

void NameMatcher::addAny() {
    tokens.push_back({ANY, false, 0, 0, 0});
}

void NameMatcher::addChar(const char *p, int n) {
    tokens.push_back({CHAR, false, charValue(p, n), 0, 0});
}

void NameMatcher::beginSet(bool negate) {
    int first = static_cast<int>(ranges.size());
    // The set is empty until endSet moves its upper bound past the ranges added since.
    tokens.push_back({SET, negate, 0, first, first});
}

void NameMatcher::addRange(const char *low, int lowLength, const char *high, int highLength) {
    ranges.push_back({charValue(low, lowLength), charValue(high, highLength)});
}

void NameMatcher::endSet() {
    // Closes the newest token, so no other token may be added between beginSet and endSet.
    tokens.back().last = static_cast<int>(ranges.size());
}

void NameMatcher::markOptionalTail() {
    optionalFrom = tokens.size();
}

bool NameMatcher::takes(const Token &t, unsigned c) const {
    switch (t.kind) {
    case ANY:
        return true;
    case CHAR:
        return t.value == c;
    case SET: {
        bool in = false;
        // Both bounds are inclusive. A set without ranges takes nothing, or any character when
        // negated.
        for (int i = t.first; i < t.last && !in; ++i)
            in = ranges[i].low <= c && c <= ranges[i].high;
        return in != t.negate;
    }
    default:
        return false;
    }
}

bool NameMatcher::matches(const char *name) const {
    // Every token but `*` takes exactly one character, so going back to the
    // last `*` is enough: the cost stays linear in practice.
    const Chars chars;
    const size_t size = tokens.size();
    size_t ti = 0, starToken = SIZE_MAX;
    const char *n = name, *starName = nullptr;
    for (;;) {
        // Example: `*.c` against "a.b.c" first pairs '.' with the first dot, fails on 'b', and
        // resumes one character further on until the last ".c" fits.
        if (ti < size && tokens[ti].kind == STAR) {
            if (++ti == size)
                return true; // a last `*` takes whatever is left
            starToken = ti;
            starName = n;
            continue;
        }
        if (*n == '\0') {
            // For `*.*` with the tail marked after the first star, "readme" gets here once that
            // star has taken the whole name.
            if (ti == size || ti == optionalFrom)
                return true;
        } else if (ti < size) {
            int len = chars.length(n);
            if (takes(tokens[ti], chars.value(n, len))) {
                ++ti;
                n += len;
                continue;
            }
        }
        // Without a star there is nothing to retry, and a star that has already taken the whole
        // name cannot take more.
        if (starToken == SIZE_MAX || *starName == '\0')
            return false;
        // Moves by a whole character, so that no retry starts on a trail byte.
        starName += chars.length(starName);
        ti = starToken;
        n = starName;
    }
}

} // namespace trelk
