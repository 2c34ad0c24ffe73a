#include "builtins/ls_colors.h"
#include "command/history_list.h"
#include "foundation/reset.h"

#include <cstddef>
#include <cstdio>

namespace trelk {

namespace {

struct ColorRow {
    char code[3];
    const char *initial;
};

const ColorRow colorTable[LS_COLOR_COUNT] = {
    {"lc", "\x1b["}, {"rc", "m"},       {"ec", "\x1b[0m"}, {"fi", "1"},
    {"di", "32;1"},  {"sy", "31;1"},    {"ro", "33;1"},    {"hi", "44;37;1"},
    {"ex", "35;1"},  {"cm", "44;37;1"}, {"ln", "41;37;1"}, {"sj", "42;37;1"},
};

// Codes that other programs' LS_COLORS holds (the file kinds, reset,
// normal, clear to end of line) for which the built-in `ls` has no place:
// taken and ignored, as are `*.ext` entries.
const char *const otherCodes[] = {"rs", "no", "mh", "pi", "so", "do", "bd", "cd", "or",
                                  "mi", "su", "sg", "ca", "tw", "ow", "st", "cl"};

// Made when `ls` first colours a name, so that a start touches none of it;
// kept for the life of the shell.
std::string *colors = nullptr;

// The LS_COLORS text last complained about: every `ls` reads it again, and
// one message for one mistake is enough.
std::string *reported = nullptr;

// Says once for one LS_COLORS text what is wrong with `what`, a piece of
// it, whose control bytes show as carets: the text is the user's, but the
// message goes to a terminal.
void complainOnce(const char *text, const std::string &what, const char *why) {
    if (reported == nullptr)
        reported = new std::string;
    if (*reported == text)
        return;
    *reported = text;
    std::string message = "LS_COLORS: ";
    appendCaretString(message, what.c_str(), true);
    message += why;
    std::fputs(message.c_str(), stdout);
}

void ensureColors() {
    if (colors == nullptr)
        resetLsColors();
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

int digitValue(char c, int base) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    return v < base ? v : -1;
}

// Up to three digits of the base at p; advances p past them.
char escapedByte(const char *&p, int base) {
    int value = 0;
    for (int n = 0; n < 3 && digitValue(*p, base) >= 0; ++n, ++p)
        value = value * base + digitValue(*p, base);
    return static_cast<char>(value & 0xFF);
}

// Decodes the value at p into out, up to `:`, a newline or the end; p is
// left on the character that ended it.
void decodeValue(const char *&p, std::string &out) {
    while (*p && *p != ':' && *p != '\n') {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == 'e' || *p == 'E') {
            out += '\x1b';
            ++p;
        } else if (digitValue(*p, 8) >= 0) {
            out += escapedByte(p, 8);
        } else if (*p == 'x' && digitValue(p[1], 16) >= 0) {
            ++p;
            out += escapedByte(p, 16);
        }
        // Any other character after the backslash is read as usual.
    }
}

} // namespace

const std::string &lsColor(LsColor which) {
    ensureColors();
    return colors[which];
}

void readLsColors(const char *text) {
    ensureColors();
    if (!text)
        return;
    const char *p = text;
    for (;; ++p) {
        if (*p == ':')
            continue; // an empty entry
        if (*p == '\0' || *p == '\n')
            return;
        std::string value;
        if (*p == '*') {
            // A file-name pattern: the built-in `ls` colours by kind only.
            const char *q = p;
            while (*q && *q != '=' && *q != ':' && *q != '\n')
                ++q;
            if (*q != '=')
                break;
            p = q + 1;
            decodeValue(p, value);
        } else {
            if (!isLetter(p[0]) || !isLetter(p[1]) || p[2] != '=')
                break;
            const char code[3] = {lower(p[0]), lower(p[1]), '\0'};
            int found = -1;
            for (int i = 0; i < LS_COLOR_COUNT && found < 0; ++i)
                if (colorTable[i].code[0] == code[0] && colorTable[i].code[1] == code[1])
                    found = i;
            bool other = false;
            for (const char *known : otherCodes)
                other = other || (known[0] == code[0] && known[1] == code[1]);
            if (found < 0 && !other) {
                complainOnce(text, std::string(p, 2), ": Bad code name\n");
                return;
            }
            p += 3;
            decodeValue(p, value);
            if (found >= 0)
                colors[found] = std::move(value);
        }
        if (*p != ':')
            return;
    }
    // Not CODE=value: the entries before it stay in force.
    const char *end = p;
    while (*end && *end != ':' && *end != '\n')
        ++end;
    complainOnce(text, std::string(p, end), ": Bad entry\n");
}

void startLsColor(FILE *out, LsColor which) {
    ensureColors();
    for (LsColor part : {LS_LEFT, which, LS_RIGHT})
        std::fwrite(colors[part].data(), 1, colors[part].size(), out);
}

void endLsColor(FILE *out) {
    ensureColors();
    std::fwrite(colors[LS_END].data(), 1, colors[LS_END].size(), out);
}

void resetLsColors() {
    if (reported != nullptr)
        reported->clear();
    if (colors == nullptr)
        colors = new std::string[LS_COLOR_COUNT];
    for (int i = 0; i < LS_COLOR_COUNT; ++i)
        colors[i] = colorTable[i].initial;
}
TRELK_RESET(Layer::builtins, resetLsColors);

} // namespace trelk
