#pragma once
// The one place that knows how long a character is. Every scanner asks here
// whether a byte starts a double-byte character, so that a trail byte that
// happens to equal a quote, a caret or a separator is never taken for one.

#include <cstddef>

namespace trelk {

// 256 entries that signed and unsigned char values both reach.
struct CharTable {
    unsigned char entry[256];
    unsigned char operator[](char c) const { return entry[static_cast<unsigned char>(c)]; }
    unsigned char operator[](signed char c) const { return entry[static_cast<unsigned char>(c)]; }
    unsigned char operator[](unsigned char c) const { return entry[c]; }
    unsigned char operator[](int c) const { return entry[c & 0xFF]; }
};

namespace detail {
// Static storage, ready before any constructor runs: no lead bytes, and the
// trail bytes of Shift_JIS, until setLeadByteRanges fills them. Read inline,
// since every scanner asks them for every byte.
extern CharTable leadBytes;
extern CharTable trailBytes;
} // namespace detail

inline const CharTable &leadByteTable() {
    return detail::leadBytes;
}
inline const CharTable &trailByteTable() {
    return detail::trailBytes;
}

// The case tables: the letters of ASCII, as the C library classes them in
// the "C" locale. They never change, so they are read without a call.
extern const CharTable upperCaseLetters;
extern const CharTable lowerCaseLetters;
inline const CharTable &upperCaseTable() {
    return upperCaseLetters;
}
inline const CharTable &lowerCaseTable() {
    return lowerCaseLetters;
}

// Clears the lead-byte table and marks every byte of the given (first, last)
// pairs; the list ends with a (0, 0) pair. Null clears the table only. The
// trail bytes that may follow a lead byte come the same way; null gives
// those of Shift_JIS (0x40 to 0x7E and 0x80 to 0xFC). No trail byte is a
// control character, a blank, a quote or any of & < >.
void setLeadByteRanges(const unsigned char (*ranges)[2],
                       const unsigned char (*trailRanges)[2] = nullptr);

// Start-up state: no lead bytes (the case tables never change).
void resetCharTables();

inline bool isLeadByte(char c) {
    return leadByteTable()[c] != 0;
}
inline bool isTrailByte(char c) {
    return trailByteTable()[c] != 0;
}

// Bytes taken by the character at p: 2 for a lead byte with a valid trail
// byte after it, else 1. A lead byte before anything else (the NUL among
// them) counts alone: it never takes a quote, a blank or a terminator with
// it, and no scanner steps over the end of a text.
inline int charLength(const char *p) {
    return (isLeadByte(*p) && isTrailByte(p[1])) ? 2 : 1;
}

// As charLength, for a slice that ends at `end` rather than at a NUL.
inline int charLength(const char *p, const char *end) {
    return (isLeadByte(*p) && p + 1 < end && isTrailByte(p[1])) ? 2 : 1;
}

// A lead byte that starts no pair: text put into a line drops it, so that it
// cannot take the byte written after it for its trail byte.
inline bool isLoneLeadByte(const char *p, const char *end) {
    return isLeadByte(*p) && charLength(p, end) == 1;
}

// Screen columns of the character at p.
inline int charColumns(const char *p) {
    return charLength(p);
}

// ------------------------------------------------ characters of the terminal
// What the line editor and the terminal layer ask: one character may also be
// a UTF-8 sequence of two to four bytes (code page 1208), and a unit of the
// edit buffer is one character with the zero-width characters (combining
// marks) that follow it, so that a letter and its accents move and go as one.

// UTF-8 characters on or off (on for code page 1208).
void setUtf8Characters(bool on);
// As setUtf8Characters with the answer `decide` gives, asked when the answer
// is first needed (finding it may be dear, and most runs never need it).
void setUtf8CharactersLater(bool (*decide)());
bool utf8Characters();

// The columns the terminal gives a printable code point (the host's answer;
// 0 for a combining mark). Until a function is set every code point is one
// column wide.
using CodePointColumns = int (*)(unsigned codePoint);
void setCodePointColumns(CodePointColumns columns);
int codePointColumns(unsigned codePoint);

// The bytes of one valid UTF-8 sequence at p (no overlong forms, no
// surrogates, nothing above U+10FFFF) and its code point; 0 when p..end
// starts none.
int decodeUtf8(const char *p, const char *end, unsigned *codePoint);
// The UTF-8 bytes of a code point into out (4 bytes); their count.
int encodeUtf8(unsigned codePoint, char *out);

struct CharShape {
    int length;     // bytes, at least 1
    int columns;    // screen columns
    bool printable; // false: a byte that starts no character, or a control
};

// The character at p (p < end): a UTF-8 sequence, a lead byte with its trail
// byte, or one byte (one column).
CharShape charShape(const char *p, const char *end);

// Bytes of the unit at p: one character and the zero-width characters after
// it (at least 1).
int unitLength(const char *p, const char *end);

// Key codes of characters: a byte is its value, a double-byte character lead
// byte * 256 + trail byte, a UTF-8 character of more than one byte 0x10000 +
// its code point.
constexpr int UTF8_KEY_BASE = 0x10000;
int charKeyCode(const char *p, int length);
// The bytes of a character key code into out (4 bytes); their count (0 for a
// code that is no character).
int keyCodeBytes(int code, char *out);

// The start of the last character of s[0..len), judged with double-byte
// characters kept whole; null when len is 0.
const char *lastChar(const char *s, int len);
const char *lastChar(const char *s);

// Blanks as the C library classes them in the "C" locale; NUL is none and
// neither is any byte above 127 (lead and trail bytes among them).
inline bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// ASCII letters and digits, as the C library classes them in the "C" locale.
inline bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether every byte is a printable ASCII character (blank to tilde): such
// text shows the same in every code page, one column a byte.
inline bool isPrintableAscii(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 ||
            static_cast<unsigned char>(text[i]) > 0x7e)
            return false;
    return true;
}

inline char toUpperChar(char c) {
    return static_cast<char>(upperCaseTable()[c]);
}
inline char toLowerChar(char c) {
    return static_cast<char>(lowerCaseTable()[c]);
}

// ASCII case-blind comparisons through the case tables.
int compareNoCase(const char *a, const char *b);
int compareNoCase(const char *a, const char *b, int n);

} // namespace trelk
