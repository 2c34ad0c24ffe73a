#include "builtins/ls_text.h"

#include "builtins/ls_entry.h"
#include "foundation/multibyte.h"
#include "platform/console.h"

#include <cstring>

namespace trelk {

namespace {

// The valid UTF-8 sequence at p: its length (0 when there is none) and code
// point. No overlong forms, no surrogates, nothing above U+10FFFF.
int utf8Sequence(const unsigned char *p, const unsigned char *end, unsigned *codePoint) {
    unsigned c = p[0];
    int n;
    unsigned low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < n || p[1] < low || p[1] > high)
        return 0;
    unsigned value = c & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i) {
        if (i > 1 && (p[i] < 0x80 || p[i] > 0xBF))
            return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    *codePoint = value;
    return n;
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Walks the text as it is shown: hands the bytes to emit(data, length),
// with unsafe characters as `?` when `safe` is set; returns the columns.
template <typename Emit>
int scanShown(const LsContext &context, const char *text, int length, bool safe, Emit emit) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    const unsigned char *run = p; // start of bytes not yet handed on
    int columns = 0;
    auto replace = [&](const unsigned char *at, int bytes) {
        if (safe) {
            emit(run, static_cast<size_t>(at - run));
            emit(reinterpret_cast<const unsigned char *>("?"), 1);
            run = at + bytes;
        }
        columns += 1;
    };
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            if (isControl(c))
                replace(p, 1);
            else
                columns += 1;
            ++p;
        } else if (context.utf8) {
            unsigned codePoint = 0;
            int n = utf8Sequence(p, end, &codePoint);
            if (n == 0) {
                replace(p, 1);
                n = 1;
            } else if (codePoint < 0xA0) {
                replace(p, n);
            } else {
                columns += platform::codePointColumns(codePoint);
            }
            p += n;
        } else if (isLeadByte(static_cast<char>(c))) {
            // A trail byte is never a control character.
            int n = p + 1 < end && p[1] >= 0x40 && p[1] != 0x7F && p[1] != 0xFF ? 2 : 1;
            if (n == 1)
                replace(p, 1);
            else
                columns += 2;
            p += n;
        } else {
            // Without double-byte characters the host terminal takes 0x80 to
            // 0x9F for C1 controls.
            if (c < 0xA0 && context.c1Controls)
                replace(p, 1);
            else
                columns += 1;
            ++p;
        }
    }
    emit(run, static_cast<size_t>(end - run));
    return columns;
}

bool isPlainAscii(const char *text, int length) {
    return length <= 0 || isPrintableAscii(text, static_cast<size_t>(length));
}

} // namespace

int shownColumns(const LsContext &context, const char *text, int length) {
    if (isPlainAscii(text, length))
        return length;
    return scanShown(context, text, length, false, [](const unsigned char *, size_t) {});
}

int writeShown(const LsContext &context, FILE *out, const char *text, int length) {
    if (isPlainAscii(text, length)) {
        std::fwrite(text, 1, static_cast<size_t>(length), out);
        return length;
    }
    return scanShown(context, text, length, context.terminal,
                     [out](const unsigned char *data, size_t n) { std::fwrite(data, 1, n, out); });
}

std::string safeText(const LsContext &context, const char *text) {
    std::string shown;
    scanShown(context, text, static_cast<int>(std::strlen(text)), true,
              [&shown](const unsigned char *data, size_t n) {
                  shown.append(reinterpret_cast<const char *>(data), n);
              });
    return shown;
}

} // namespace trelk
