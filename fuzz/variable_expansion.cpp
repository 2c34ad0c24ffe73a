// Runs the variable pass over arbitrary text with the options it reads set
// from the first byte, and the path modifiers over the same text.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "fuzz_input.h"
#include "interpreter/variable_expansion.h"
#include "state/variables.h"

using namespace trelk;

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned flags = data[0];
    resetOptions();
    fuzzCodePage(flags);
    opt::semicolon = (flags >> 1) & 1;
    opt::dots = (flags >> 2) & 1;
    opt::tilda_without_root = (flags >> 3) & 1;
    opt::slash_to_backslash_after_tilda = (flags >> 4) & 1;
    opt::single_quote = (flags >> 5) & 1;
    // The shift and mask bind tighter than ?:, so flags 0x40 picks the slash and 0x00 the
    // backslash.
    opt::complete_tail_slash = (flags >> 6) & 1 ? '/' : '\\';
    // Bit 7 clear leaves HOME set but empty, a different case from an unset variable.
    setVariable("HOME", (flags >> 7) & 1 ? "/home/u" : "");
    setVariable("A", "c:\\dir\\name.tar.gz");

    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    char *out = expand_variables(text.c_str());
    // An empty expansion must come back as null, never as an empty string.
    check(out == nullptr || *out != '\0');
    std::free(out);

    for (char letter : {'h', 't', 'r', 'e', 'x'}) {
        // The modifier takes writable text, so each letter starts from a fresh copy, which ends at
        // the first NUL.
        std::string copy(text.c_str());
        char *modified = path_modifier(&copy[0], letter);
        // Of these letters only x is not a modifier, and null must mean exactly that. Any other
        // result points into the copy, at its terminating NUL at the furthest.
        check((modified == nullptr) == (letter == 'x'));
        if (modified)
            check(modified >= copy.data() && modified <= copy.data() + copy.size());
    }
    StrBuffer value;
    expand_percent_name(text.c_str(), value);
    return 0;
}
