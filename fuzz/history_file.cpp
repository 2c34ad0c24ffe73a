// Loads arbitrary bytes as a history file, then walks and lists what came in.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/history.h"
#include "command/history_list.h"
#include "command/lexer.h"
#include "fuzz_input.h"
#include "state/recall_list.h"

using namespace trelk;

namespace {
std::string path; // of the history file, inside the fuzz directory
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    path = fuzzDirectory() + "/history.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    resetHistory();
    resetRecall();
    if (history_load(path.c_str()) != 0)
        std::abort();
    std::remove(path.c_str());

    // Every loaded entry is in both lists, in the same order.
    RecallEntry *recall = newestRecall();
    for (int k = 0; k < history_count(); ++k) {
        const char *text = history_from_newest(k);
        if (text == nullptr || recall == nullptr || std::strcmp(text, recall->text) != 0 ||
            std::strchr(text, '\n') != nullptr)
            std::abort();
        recall = recall->older;
    }
    if (recall != nullptr)
        std::abort();

    // And the built-in lists them without trouble.
    std::string line = "history >/dev/null";
    history_add(line.c_str());
    Parameter param(line.c_str());
    parse(param);
    if (history_command(nullptr, param) != 0)
        std::abort();
    return 0;
}
