// Arbitrary bytes as a script along SCRIPTPATH: the `#!` reader, the
// marked-header reader and its template, copy_word in every mode, and the
// launch pass over the same bytes as a command line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "fuzz_input.h"
#include "interpreter/script_cache.h"
#include "interpreter/script_launch.h"
#include "state/variables.h"

using namespace trelk;

namespace {

// An empty body is valid: zero bytes written equals the size of zero, and the file is still
// created.
void writeFile(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const std::string dir = fuzzDirectory();
    const std::string script = dir + "/s";
    const std::string com = dir + "/m.com";
    writeFile(script, data + 1, size - 1);
    writeFile(com, data + 1, size - 1);

    // Options outlive a single input, so they go back to their defaults before the flag bits are
    // applied; resetting later would wipe those bits.
    resetOptions();
    fuzzCodePage(data[0]);
    opt::amp_detach = (data[0] >> 1) & 1;
    opt::script_cache = (data[0] >> 2) & 1;
    setVariable("SCRIPTPATH", dir.c_str());
    setVariable("SCRIPTDRIVE", (data[0] >> 3) & 1 ? "e:" : nullptr);

    if (char *interpreter = read_shebang(script.c_str())) {
        check(std::memcmp(data + 1, "#!", 2) == 0);
        std::free(interpreter);
    }
    if (char *tmpl = read_marked_header(com.c_str())) {
        StrBuffer out;
        expand_header_template(out, tmpl, com.c_str(), " a b");
        std::free(tmpl);
    }

    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    // Assigning from c_str() cuts the text at its first NUL, so size() is the length copy_word can
    // see and the bounds below are exact.
    text = text.c_str();
    for (int mode = 0; mode < 8; ++mode) {
        StrBuffer out;
        const char *stop = copy_word(out, text.c_str(), mode);
        check(stop >= text.c_str() && stop <= text.c_str() + text.size());
        // Modes 0 to 7 cover each mix of the three low bits. With bit 0 clear, copying may stop
        // only at the end, & or |.
        check(*stop == '\0' || *stop == '&' || *stop == '|' || (mode & 1));
    }
    // These fixed lines name the files s and m.com written above, which random bytes would rarely
    // do.
    for (const char *line : {"s a & m | s", "m x &; s"}) {
        char *out = launch_pass(line);
        std::free(out);
    }
    char *out = launch_pass(text.c_str());
    std::free(out);
    // The next input rewrites the same paths, so entries kept from this one would describe old
    // contents.
    scriptCacheClear();
    return 0;
}
