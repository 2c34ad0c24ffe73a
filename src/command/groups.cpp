// Where the groups of a line open and close. A `(` where a command could
// start opens a group and the `)` that matches it closes it; anywhere else,
// quoted or after `^`, a parenthesis is an ordinary character. Inside a
// group an ordinary `(` pairs with the next `)`, so that `(echo (x))`
// prints `(x)`; any other `)` closes the group, even in a word or a file
// name: `(echo x>f)`.

#include "command/groups.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/multibyte.h"

namespace trelk {

namespace {

// Nesting beyond this is refused: each level runs one level deeper.
constexpr size_t MAX_GROUP_DEPTH = 200;

bool blankAt(const char *s) {
    return *s == ' ' || *s == '\t';
}

// Past a double-quoted stretch (to the end of the text when it is open).
const char *skipQuoted(const char *s) {
    ++s;
    while (*s != '\0' && *s != '"')
        s += charLength(s);
    return *s == '"' ? s + 1 : s;
}

// A word REM ends the line there: the rest is its comment.
bool remAt(const char *s) {
    return (s[0] == 'r' || s[0] == 'R') && (s[1] == 'e' || s[1] == 'E') &&
           (s[2] == 'm' || s[2] == 'M') && (s[3] == '\0' || blankAt(s + 3));
}

} // namespace

const char *scanGroups(const char *s, bool inGroup, GroupError *error) {
    // Ordinary parentheses open in each group level; the first entry is
    // the level the scan started in.
    std::vector<int> parens(1, 0);
    bool start = true;       // a command could start here
    bool afterGroup = false; // only redirections and a terminator may follow
    auto stop = [&](GroupError e) -> const char * {
        *error = e;
        return nullptr;
    };
    while (*s != '\0') {
        const char c = *s;
        if (blankAt(s)) {
            ++s;
            continue;
        }
        if (c == '&' || c == '|') {
            s += c == '&' && s[1] == ';' ? 2 : 1;
            start = true;
            afterGroup = false;
            continue;
        }
        if (c == '<' || c == '>' || ((c == '1' || c == '2') && s[1] == '>')) {
            // A redirection, with its file name up to a blank, the next
            // redirection or the `)` of the group it stands in.
            if (c != '<' && c != '>')
                ++s;
            if (*s++ == '>') {
                if (*s == '>')
                    ++s;
                if (*s == '&' && std::isdigit(static_cast<unsigned char>(s[1]))) {
                    s += 2;
                    start = false;
                    continue;
                }
                if (*s == '&')
                    ++s;
                if (*s == '!')
                    ++s;
            }
            while (blankAt(s))
                ++s;
            const bool closes = inGroup || parens.size() > 1;
            while (*s != '\0' && !blankAt(s) && *s != '<' && *s != '>' &&
                   !(closes && *s == ')' && parens.back() == 0)) {
                if (*s == '"')
                    s = skipQuoted(s);
                else
                    s += charLength(s);
            }
            start = false;
            continue;
        }
        if (afterGroup && c != ')')
            return stop(GROUP_TEXT_AFTER);
        if (c == '(') {
            if (start) {
                if (parens.size() >= MAX_GROUP_DEPTH)
                    return stop(GROUP_TOO_DEEP);
                parens.push_back(0);
            } else {
                ++parens.back();
            }
            ++s;
            continue;
        }
        if (c == ')') {
            if (!start && !afterGroup && parens.back() > 0) {
                --parens.back();
            } else if (parens.size() > 1) {
                parens.pop_back();
                afterGroup = true;
            } else if (inGroup) {
                return s;
            } else if (start || afterGroup) {
                return stop(afterGroup ? GROUP_TEXT_AFTER : GROUP_STRAY);
            }
            ++s;
            start = false;
            continue;
        }
        if (start && !inGroup && parens.size() == 1 && remAt(s))
            return s + std::strlen(s);
        if (c == '"')
            s = skipQuoted(s);
        else if (c == '^' && s[1] != '\0')
            s += 1 + charLength(s + 1);
        else
            s += charLength(s);
        start = false;
    }
    if (inGroup || parens.size() > 1)
        return stop(GROUP_UNCLOSED);
    return s;
}

const char *groupErrorText(GroupError error) {
    switch (error) {
    case GROUP_UNCLOSED:
        return "( without )";
    case GROUP_STRAY:
        return ") without (";
    case GROUP_TEXT_AFTER:
        return "text after the ) of a group";
    case GROUP_TOO_DEEP:
        return "groups nested too deeply";
    }
    return "group";
}

} // namespace trelk
