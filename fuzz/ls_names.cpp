// File names as ls shows them on a terminal: whatever the bytes, no control
// character reaches the terminal and the columns counted are the columns
// written. Input: a first byte choosing the code page (UTF-8, 932 or a
// single-byte page), then the name.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/ls_entry.h"
#include "builtins/ls_text.h"
#include "fuzz_input.h"

using namespace trelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    LsContext context;
    context.terminal = true;
    context.utf8 = data[0] % 3 == 0;
    fuzzCodePage(data[0] % 3 == 1 ? 1 : 0);
    context.c1Controls = data[0] % 3 == 2;
    int length = static_cast<int>(size - 1);
    auto *name = static_cast<char *>(std::malloc(size));
    std::memcpy(name, data + 1, size - 1);

    char *shown = nullptr;
    size_t shownSize = 0;
    FILE *out = open_memstream(&shown, &shownSize);
    int columns = writeShown(context, out, name, length);
    std::fclose(out);
    check(columns == shownColumns(context, name, length));
    for (size_t i = 0; i < shownSize; ++i) {
        unsigned char c = static_cast<unsigned char>(shown[i]);
        check(c >= 0x20 && c != 0x7F);
        if (context.c1Controls)
            check(c < 0x80 || c >= 0xA0);
        // UTF-8 C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
        if (context.utf8 && c == 0xC2 && i + 1 < shownSize)
            check(static_cast<unsigned char>(shown[i + 1]) >= 0xA0);
    }
    std::free(shown);
    std::free(name);
    return 0;
}
