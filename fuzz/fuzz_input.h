#pragma once
// What the fuzz targets share: the first input byte chooses whether the
// Shift-JIS lead bytes are in force, so every scanner is driven with and
// without double-byte characters.

#include "foundation/multibyte.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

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

// A fresh directory under /tmp, made on first use and removed with all it
// holds when the process ends.
inline const std::string &fuzzDirectory() {
    static std::string dir;
    if (dir.empty()) {
        char name[] = "/tmp/trelk-fuzz-XXXXXX";
        check(mkdtemp(name) != nullptr);
        dir = name;
        std::atexit([] {
            nftw(
                dir.c_str(),
                [](const char *path, const struct stat *, int, struct FTW *) {
                    return std::remove(path);
                },
                16, FTW_DEPTH | FTW_PHYS);
        });
    }
    return dir;
}
