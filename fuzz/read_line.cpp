// The line reader joins ^-continued lines and keeps double-byte pairs whole;
// arbitrary bytes, read into heap and fixed buffers, must stay in bounds.
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "fuzz_input.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzCodePage(size > 0 ? data[0] : 0);
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (in == nullptr)
        return 0;
    trelk::StrBuffer line;
    while (trelk::readStreamLine(line, in))
        line.clear();
    rewind(in);
    char small[16];
    while (trelk::readLineInto(small, sizeof small, in) != nullptr) {
    }
    fclose(in);
    return 0;
}
