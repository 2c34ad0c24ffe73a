// Runs the back-quote pass over arbitrary text. The processor is the host's
// echo, so that every back-quoted command prints its own text back and the
// output filter sees arbitrary bytes too. Inputs with many back-quoted
// commands are skipped: each one starts a process.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "fuzz_input.h"
#include "interpreter/backquote.h"
#include "platform/environment.h"

using namespace trelk;

namespace {

constexpr int MAX_COMMANDS = 4;
constexpr size_t LIMIT = 4001;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::setEnv("COMSPEC", "/bin/echo");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.c_str();
    int commands = 0;
    for (char c : text)
        commands += c == '`';
    if (commands > 2 * MAX_COMMANDS)
        return 0;

    resetOptions();
    fuzzCodePage(data[0]);
    opt::single_quote = (data[0] >> 1) & 1;

    char *out = substituteBackquotes(text.c_str());
    if (out) {
        size_t length = std::strlen(out);
        check(length > 0);
        // Quotes of the line may grow by one character each; the output of
        // the commands stops near the limit.
        check(length <= 2 * text.size() + LIMIT + 2);
    }
    std::free(out);
    return 0;
}
