// Cuts arbitrary text into commands and copies every word out in every form.
// The first byte chooses whether code page 932 lead bytes are in force.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "fuzz_input.h"

using namespace trelk;

namespace {

bool inside(const char *p, const char *line, const char *stop) {
    return p >= line && p <= stop;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    fuzzCodePage(data[0]);
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *line = text.c_str();
    const char *stop = line + std::strlen(line);

    Parameter p(line);
    for (;;) {
        const char *before = p.cursor;
        int t = parse(p);
        check(t >= -1 && t <= TERM_PIPE_ALL && t != TERM_NONE);
        if (t < 0) {
            check(p.status == -1);
            break;
        }
        check(inside(p.end, line, stop) && inside(p.next, line, stop));
        check(p.argc + 1 <= p.capacity);
        check(p.words[p.argc].start == nullptr && p.words[p.argc].length == 0);
        for (int i = 0; i < p.argc; ++i) {
            const Word &w = p.words[i];
            check(w.length > 0 && inside(w.start, line, stop) && w.start + w.length <= stop);
            for (int flags = 0; flags < 4; ++flags) {
                StrBuffer a, r;
                copyArgument(p, i, a, flags);
                copyRest(p, i, r, flags);
                check(a.length() <= w.length + 1);
            }
        }
        for (const Redirection &r : p.redirections) {
            if (r.name.start == nullptr)
                continue;
            check(inside(r.name.start, line, stop) && r.name.start + r.name.length <= stop);
            std::string out(r.name.length + 1, '\0');
            char *end = copyRedirectName(r.name, &out[0]);
            check(end >= &out[0] && end <= &out[0] + r.name.length && *end == '\0');
        }
        if (t == TERM_END)
            break;
        check(p.next > before); // every command moves on
        p.cursor = p.next;
    }
    return 0;
}
