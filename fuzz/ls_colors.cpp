// LS_COLORS values: entries, codes and escapes of any shape. Input: the text
// up to its first NUL. The messages about bad code names are expected
// output: CI runs it with the flags of the line below.
// fuzzer flags: -close_fd_mask=3

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/ls_colors.h"
#include "fuzz_input.h"

using namespace trelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    char *copy = strdup(text.c_str());
    resetLsColors();
    readLsColors(copy);
    // A value is never longer than the text it came from (or its default).
    for (int i = 0; i < LS_COLOR_COUNT; ++i)
        check(lsColor(static_cast<LsColor>(i)).size() <= std::max<size_t>(text.size(), 7));
    std::free(copy);
    return 0;
}
