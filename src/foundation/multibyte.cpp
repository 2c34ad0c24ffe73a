/*
 * Measures, classifies and converts characters held as bytes: lead and trail byte pairs, UTF-8
 * sequences and the two cases of ASCII letters. Two byte tables tell the pairs, while a separate
 * switch decides whether charShape, unitLength and charKeyCode try UTF-8 first; lastChar goes by
 * the tables alone. unitLength builds on charShape, which in turn relies on decodeUtf8 and the
 * column function given to setCodePointColumns. Tables, switch and column function are shared by
 * the whole process, and resetCharacterRules returns them to their start-up state.
 */
#include "foundation/multibyte.h"
#include "foundation/reset.h"

#include <cstring>

namespace trelk {

namespace {

constexpr unsigned char shiftJisTrailBytes[][2] = {{0x40, 0x7E}, {0x80, 0xFC}, {0, 0}};

// Does at compile time what mark does at run time, so both tables hold their start-up values
// before any code has run.
constexpr CharTable tableOf(const unsigned char (*ranges)[2]) {
    CharTable table{};
    for (; ranges && ((*ranges)[0] || (*ranges)[1]); ++ranges)
        for (int c = (*ranges)[0]; c <= (*ranges)[1]; ++c)
            table.entry[c] = 1;
    return table;
}

} // namespace

namespace detail {
CharTable leadBytes = tableOf(nullptr);
CharTable trailBytes = tableOf(shiftJisTrailBytes);
} // namespace detail

namespace {

using detail::leadBytes;
using detail::trailBytes;
bool ready = false;
bool utf8 = false;
bool (*decideUtf8)() = nullptr; // asked for the answer when it is first needed
CodePointColumns columnsOf = nullptr;

// Every byte as itself, the letters from..to with their case changed.
constexpr CharTable caseTable(int from, int to) {
    CharTable table{};
    // The two cases of an ASCII letter differ only in bit 0x20: 'a' is 0x61, and 0x61 ^ 0x20 gives
    // 0x41, 'A'.
    for (int c = 0; c < 256; ++c)
        table.entry[c] = static_cast<unsigned char>(c >= from && c <= to ? c ^ 0x20 : c);
    return table;
}

// Clearing the pointer keeps the answer, so a function is asked at most once each time it is set.
bool utf8Now() {
    if (decideUtf8 != nullptr) {
        utf8 = decideUtf8();
        decideUtf8 = nullptr;
    }
    return utf8;
}

// Starts from an empty table, so nothing of earlier ranges stays. The counter is an int because a
// range may end at 0xFF, where an unsigned char would wrap to 0 and loop forever.
void mark(CharTable &table, const unsigned char (*ranges)[2]) {
    std::memset(table.entry, 0, sizeof table.entry);
    for (; ranges && ((*ranges)[0] || (*ranges)[1]); ++ranges)
        for (int c = (*ranges)[0]; c <= (*ranges)[1]; ++c)
            table.entry[c] = 1;
}

void ensureReady() {
    if (!ready) {
        mark(leadBytes, nullptr);
        mark(trailBytes, shiftJisTrailBytes);
        ready = true;
    }
}

} // namespace

constexpr CharTable upperCaseLetters = caseTable('a', 'z');
constexpr CharTable lowerCaseLetters = caseTable('A', 'Z');

void setLeadByteRanges(const unsigned char (*ranges)[2], const unsigned char (*trailRanges)[2]) {
    ensureReady();
    mark(leadBytes, ranges);
    mark(trailBytes, trailRanges ? trailRanges : shiftJisTrailBytes);
    // A control character, a blank, a quote, & < > or a NUL never completes a
    // pair, whatever a code page's table says.
    for (int c = 0; c <= 0x3F; ++c)
        trailBytes.entry[c] = 0;
}

void resetCharTables() {
    ready = false;
    utf8 = false;
    decideUtf8 = nullptr;
    ensureReady();
}

// An explicit setting also drops a pending question, whose answer would otherwise replace it at
// the next query.
void setUtf8Characters(bool on) {
    utf8 = on;
    decideUtf8 = nullptr;
}
void setUtf8CharactersLater(bool (*decide)()) {
    decideUtf8 = decide;
}
bool utf8Characters() {
    return utf8Now();
}

void setCodePointColumns(CodePointColumns columns) {
    columnsOf = columns;
}

namespace {
void resetCharacterRules() {
    resetCharTables();
    columnsOf = nullptr;
}
} // namespace
TRELK_RESET(Layer::foundation, resetCharacterRules);

// A negative answer from the function is passed on; charShape takes it to mean that the character
// cannot be printed.
int codePointColumns(unsigned codePoint) {
    if (codePoint < 0x80)
        return 1;
    return columnsOf != nullptr ? columnsOf(codePoint) : 1;
}

// The first byte gives the length and the top bits, and each later byte adds six more: E2 82 AC
// starts with 2, becomes 0x82, then 0x20AC. Only the second byte has a narrower range, which is
// enough to refuse the bad forms. *codePoint is written only on success.
int decodeUtf8(const char *p, const char *end, unsigned *codePoint) {
    auto byte = [](const char *q) { return static_cast<unsigned char>(*q); };
    unsigned b = byte(p);
    int n;
    unsigned cp, low = 0x80, high = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0; // overlong
        else if (b == 0xED)
            high = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            low = 0x90; // overlong
        else if (b == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end is refused before its missing bytes are read.
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        unsigned c = byte(p + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    *codePoint = cp;
    return n;
}

// The value is not checked here; keyCodeBytes turns away surrogates and anything above 0x10FFFF
// before it calls.
int encodeUtf8(unsigned cp, char *out) {
    auto put = [&](int i, unsigned v) { out[i] = static_cast<char>(v); };
    if (cp < 0x80) {
        put(0, cp);
        return 1;
    }
    if (cp < 0x800) {
        put(0, 0xC0 | cp >> 6);
        put(1, 0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        put(0, 0xE0 | cp >> 12);
        put(1, 0x80 | (cp >> 6 & 0x3F));
        put(2, 0x80 | (cp & 0x3F));
        return 3;
    }
    put(0, 0xF0 | cp >> 18);
    put(1, 0x80 | (cp >> 12 & 0x3F));
    put(2, 0x80 | (cp >> 6 & 0x3F));
    put(3, 0x80 | (cp & 0x3F));
    return 4;
}

CharShape charShape(const char *p, const char *end) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
        bool control = b < 0x20 || b == 0x7F;
        return {1, 1, !control};
    }
    if (utf8Now()) {
        unsigned cp;
        int n = decodeUtf8(p, end, &cp);
        // A byte that starts no valid sequence counts as one byte, so a scanner still moves on and
        // can pick up again at the next byte.
        if (n == 0)
            return {1, 1, false};
        if (cp < 0xA0) // C1 controls
            return {n, 1, false};
        int w = codePointColumns(cp);
        if (w < 0)
            return {n, 1, false};
        return {n, w, true};
    }
    if (isLeadByte(*p))
        return p + 1 < end ? CharShape{2, 2, true} : CharShape{1, 1, false};
    return {1, 1, true};
}

// With UTF-8 on, "e" followed by CC 81 (U+0301) is a unit of 3 bytes when the column function
// gives 0 for the accent. An unprintable first character takes nothing with it.
int unitLength(const char *p, const char *end) {
    CharShape first = charShape(p, end);
    int n = first.length;
    if (!utf8Now() || !first.printable)
        return n;
    while (p + n < end && static_cast<unsigned char>(p[n]) >= 0x80) {
        CharShape next = charShape(p + n, end);
        if (!next.printable || next.columns != 0)
            break;
        n += next.length;
    }
    return n;
}

// Any length above 1 needs two readable bytes at p, since the last line reads both when the bytes
// are not one whole UTF-8 sequence.
int charKeyCode(const char *p, int length) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    if (length <= 1)
        return u[0];
    unsigned cp;
    if (utf8Now() && decodeUtf8(p, p + length, &cp) == length)
        return UTF8_KEY_BASE + static_cast<int>(cp);
    return u[0] * 256 + u[1];
}

// The inverse of charKeyCode: the pair 83 41 has the code 0x8341, which splits back into 0x83 and
// 0x41.
int keyCodeBytes(int code, char *out) {
    if (code < 0)
        return 0;
    if (code < 256) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 512)
        return 0; // an extended key
    if (code < UTF8_KEY_BASE) {
        out[0] = static_cast<char>(code >> 8);
        out[1] = static_cast<char>(code & 0xFF);
        return 2;
    }
    unsigned cp = static_cast<unsigned>(code - UTF8_KEY_BASE);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return encodeUtf8(cp, out);
}

// Walks from the front because a byte alone does not show whether it ends a pair: with 0x83 as a
// lead byte, the 0x5C in 83 5C is no backslash.
const char *lastChar(const char *s, int len) {
    const char *last = nullptr;
    for (const char *p = s, *end = s + len; p < end; p += charLength(p, end))
        last = p;
    return last;
}

const char *lastChar(const char *s) {
    return lastChar(s, static_cast<int>(std::strlen(s)));
}

// Testing only *a for the end is enough: when d is 0 and *a is NUL, *b is NUL too. The entries are
// unsigned, so bytes above 127 order after ASCII.
int compareNoCase(const char *a, const char *b) {
    const CharTable &lower = lowerCaseTable();
    for (;; ++a, ++b) {
        int d = lower[*a] - lower[*b];
        if (d != 0 || *a == '\0')
            return d;
    }
}

int compareNoCase(const char *a, const char *b, int n) {
    const CharTable &lower = lowerCaseTable();
    for (; n > 0; --n, ++a, ++b) {
        int d = lower[*a] - lower[*b];
        if (d != 0 || *a == '\0')
            return d;
    }
    return 0;
}

} // namespace trelk
