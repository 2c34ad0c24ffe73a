#include "builtins/ls_colors.h"
#include "foundation/reset.h"

#include <cstddef>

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

// Made when `ls` first colours a name, so that a start touches none of it;
// kept for the life of the shell.
std::string *colors = nullptr;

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
    for (;;) {
        if (!isLetter(p[0]) || !isLetter(p[1]) || p[2] != '=')
            return;
        int found = -1;
        for (int i = 0; i < LS_COLOR_COUNT && found < 0; ++i)
            if (colorTable[i].code[0] == lower(p[0]) && colorTable[i].code[1] == lower(p[1]))
                found = i;
        if (found < 0) {
            std::printf("LS_COLORS: %c%c: Bad code name\n", p[0], p[1]);
            return;
        }
        p += 3;
        std::string value;
        decodeValue(p, value);
        colors[found] = std::move(value);
        if (*p != ':')
            return;
        ++p;
    }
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
    if (colors == nullptr)
        colors = new std::string[LS_COLOR_COUNT];
    for (int i = 0; i < LS_COLOR_COUNT; ++i)
        colors[i] = colorTable[i].initial;
}
TRELK_RESET(Layer::builtins, resetLsColors);

} // namespace trelk
