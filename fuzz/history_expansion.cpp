// Expands arbitrary lines against a small history. The first byte chooses
// the options and whether code page 932 lead bytes are in force. Echoed
// lines and error reports are expected output: CI runs it with the flags of
// the line below.
// fuzzer flags: -close_fd_mask=3

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/history_list.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "fuzz_input.h"
#include "interpreter/history_expansion.h"
#include "state/recall_list.h"

using namespace trelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    fuzzCodePage(data[0]);
    opt::anywhere_history = (data[0] >> 1) & 1;
    opt::history_in_doublequote = (data[0] >> 2) & 1;

    resetHistory();
    resetRecall();
    for (const char *l : {"echo one", "ls -l \"a b\" >out | more", "cp -r src dst", "\x81!x \""})
        history_add(l);
    const int before = history_count();

    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    char *result = expand_history(text.c_str());
    // The result is what got recorded, unless it is all blanks.
    if (result != nullptr) {
        if (std::strlen(result) == 0)
            std::abort();
        if (history_count() == before + 1 && std::strcmp(history_from_newest(0), result) != 0)
            std::abort();
    } else if (history_count() != before) {
        std::abort();
    }
    std::free(result);
    return 0;
}
