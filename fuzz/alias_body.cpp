// Expands arbitrary command lines through an alias with an arbitrary body.
// Input: one flag byte (bit 0: code page 932 lead bytes), then the body, a
// NUL, and the line. The alias is named "a"; a second one, "b", refers to
// the first, which must not be expanded again.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/alias.h"
#include "command/alias_table.h"
#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "fuzz_input.h"
#include "interpreter/alias_expansion.h"

using namespace trelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    fuzzCodePage(data[0]);
    std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t split = input.find('\0');
    std::string body = input.substr(0, split);
    std::string line = split == std::string::npos ? "a x" : input.substr(split + 1);
    line = line.c_str(); // up to a further NUL

    resetAliases();
    resetOptions();
    defineAlias("a", body.c_str());
    defineAlias("b", "a");

    char *text = expandAliases(line.c_str());
    if (text != nullptr && *text == '\0')
        std::abort(); // an empty result is null
    std::free(text);

    // b's output is the word a, left as it is.
    char *again = expandAliases("b");
    if (again == nullptr || std::strcmp(again, "a ") != 0)
        std::abort();
    std::free(again);
    resetAliases();
    return 0;
}
