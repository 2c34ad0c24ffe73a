#pragma once
// The one matcher of names against `*` and `?` patterns. A pattern is built
// once from tokens and then matched against many names: `*` takes any run
// of characters (none too), `?` one character, a set one character of its
// ranges (or, negated, one outside them), and every other token the
// character it was made from. Characters compare without regard to ASCII
// case; a double-byte character is one character and compares exactly.
// The directory search, wildcard expansion and the processor's argument
// expansion each read their own pattern language into one of these.

#include <cstddef>
#include <vector>

namespace trelk {

class NameMatcher {
  public:
    void clear();
    void addStar(); // a run of stars counts as one
    void addAny();
    // The character of n bytes (1, or 2 for a double-byte one) at p.
    void addChar(const char *p, int n);
    // A set: beginSet, its ranges (a single character is a range of one),
    // endSet. Members compare as characters do.
    void beginSet(bool negate);
    void addRange(const char *low, int lowLength, const char *high, int highLength);
    void endSet();
    // The tokens added from here on may be left out when the name ends
    // before them (how `.*` at the end also takes a name without a dot).
    void markOptionalTail();

    bool matches(const char *name) const;

    // The value a character compares by: a single byte folded to lower
    // case, a double-byte character as lead << 8 | trail.
    static unsigned charValue(const char *p, int n);

  private:
    enum Kind : unsigned char { STAR, ANY, CHAR, SET };
    struct Token {
        Kind kind;
        bool negate;     // SET
        unsigned value;  // CHAR
        int first, last; // SET: its ranges [first, last)
    };
    struct Range {
        unsigned low, high;
    };
    bool takes(const Token &t, unsigned c) const;

    std::vector<Token> tokens;
    std::vector<Range> ranges;
    size_t optionalFrom = static_cast<size_t>(-1);
};

} // namespace trelk
