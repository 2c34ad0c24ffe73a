// Cuts arbitrary text into commands and copies every word out in every form,
// as the shell reads it and as the processor does (a < or > ends a file
// name), and finds its groups. The first byte chooses whether code page 932
// lead bytes are in force.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/groups.h"
#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "fuzz_input.h"

using namespace trelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    fuzzCodePage(data[0]);
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *line = text.c_str();
    const char *stop = line + std::strlen(line);

    GroupError error;
    const char *end = scanGroups(line, false, &error);
    check(end == nullptr || end == stop);
    int opens = 0;
    for (const char *q = line; *q != '\0' && opens < 64; ++q) {
        if (*q != '(')
            continue;
        ++opens;
        const char *close = scanGroups(q + 1, true, &error);
        check(close == nullptr || (inside(close, q + 1, stop) && *close == ')'));
    }

    for (bool processor : {false, true}) {
        Parameter p(line);
        p.marksEndNames = processor;
        for (;;) {
            const char *before = p.cursor;
            int t = parse(p);
            check(t >= -1 && t <= TERM_PIPE_ALL && t != TERM_NONE);
            if (t < 0) {
                check(p.status == -1);
                break;
            }
            check(inside(p.end, line, stop) && inside(p.next, line, stop));
            checkParsedCommand(p, t, line, stop);
            if (t == TERM_END)
                break;
            check(p.next > before); // every command moves on
            p.cursor = p.next;
        }
    }
    return 0;
}
