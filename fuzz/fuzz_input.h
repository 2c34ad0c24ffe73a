#pragma once
// What the fuzz targets share: the first input byte chooses whether the
// Shift-JIS lead bytes are in force, so every scanner is driven with and
// without double-byte characters.

#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <memory>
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

inline bool inside(const char *p, const char *text, const char *stop) {
    return p >= text && p <= stop;
}

// A command that parse cut from [text, stop) with the given result: every
// word and redirection name lies inside the text, and copies out in every
// form within the room the built-ins give it.
inline void checkParsedCommand(const trelk::Parameter &param, int result, const char *text,
                               const char *stop) {
    using namespace trelk;
    check(param.argc + 1 <= param.capacity);
    check(param.words[param.argc].start == nullptr && param.words[param.argc].length == 0);
    for (int i = 0; i < param.argc; ++i) {
        const Word &w = param.words[i];
        check(w.length > 0 && inside(w.start, text, stop) && w.start + w.length <= stop);
        for (int flags = 0; flags < 4; ++flags) {
            StrBuffer a, r;
            copyArgument(param, i, a, flags);
            check(a.length() <= w.length + 1);
            if (result >= 0)
                copyRest(param, i, r, flags);
        }
        // Exactly the room a fixed argument buffer of a built-in has.
        std::unique_ptr<char[]> fixed(new char[w.length + 8]);
        ChrBuffer arg(fixed.get(), w.length + 7);
        copyArgument(param, i, arg, 0);
    }
    for (const Redirection &r : param.redirections) {
        if (r.name.start == nullptr)
            continue;
        check(inside(r.name.start, text, stop) && r.name.start + r.name.length <= stop);
        // Exact size, so that a write past it is caught.
        std::unique_ptr<char[]> name(new char[r.name.length + 1]);
        char *end = copyRedirectName(r.name, name.get());
        check(end >= name.get() && end <= name.get() + r.name.length && *end == '\0');
    }
}
