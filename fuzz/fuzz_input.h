#pragma once
// What the fuzz targets share: the first input byte chooses whether the
// Shift-JIS lead bytes are in force, so every scanner is driven with and
// without double-byte characters.

#include "foundation/multibyte.h"

#include <cstdint>
#include <cstdlib>

inline void fuzzCodePage(unsigned flags) {
    static const unsigned char cp932[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    if (flags & 1)
        trelk::setLeadByteRanges(cp932);
    else
        trelk::resetCharTables();
}

// A property every input must keep; a broken one is a finding.
inline void check(bool ok) {
    if (!ok)
        std::abort();
}
