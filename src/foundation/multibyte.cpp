#include "foundation/multibyte.h"

#include <cstring>

namespace trelk {

namespace {

CharTable leadBytes;
CharTable trailBytes;
CharTable upperCase;
CharTable lowerCase;
bool ready = false;

void fillCaseTables() {
    // The C library's classes in the "C" locale: plain ASCII letters.
    for (int c = 0; c < 256; ++c) {
        upperCase.entry[c] = static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 32 : c);
        lowerCase.entry[c] = static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
}

const unsigned char shiftJisTrailBytes[][2] = {{0x40, 0x7E}, {0x80, 0xFC}, {0, 0}};

void mark(CharTable &table, const unsigned char (*ranges)[2]) {
    std::memset(table.entry, 0, sizeof table.entry);
    for (; ranges && ((*ranges)[0] || (*ranges)[1]); ++ranges)
        for (int c = (*ranges)[0]; c <= (*ranges)[1]; ++c)
            table.entry[c] = 1;
}

void ensureReady() {
    if (!ready) {
        fillCaseTables();
        mark(leadBytes, nullptr);
        mark(trailBytes, shiftJisTrailBytes);
        ready = true;
    }
}

} // namespace

const CharTable &leadByteTable() {
    ensureReady();
    return leadBytes;
}

const CharTable &trailByteTable() {
    ensureReady();
    return trailBytes;
}

const CharTable &upperCaseTable() {
    ensureReady();
    return upperCase;
}

const CharTable &lowerCaseTable() {
    ensureReady();
    return lowerCase;
}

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
    ensureReady();
}

const char *lastChar(const char *s, int len) {
    const char *last = nullptr;
    for (const char *p = s, *end = s + len; p < end; p += charLength(p, end))
        last = p;
    return last;
}

const char *lastChar(const char *s) {
    return lastChar(s, static_cast<int>(std::strlen(s)));
}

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
