// Arbitrary bytes as the history file an interactive shell loads at start:
// it keeps the newest lines up to its limit, cuts the file when it is too
// long, and the lines added afterwards land whole at the end.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "command/history_list.h"
#include "command/saved_history.h"
#include "fuzz_input.h"
#include "state/recall_list.h"
#include "state/variables.h"

using namespace trelk;

namespace {
std::string path;

std::string contents() {
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    check(f != nullptr);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    path = fuzzDirectory() + "/history";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte is the limit, the rest the file.
    const int limit = data[0] % 40 + 1;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    resetSavedHistory();
    resetHistory();
    resetRecall();
    resetVariables();
    setVariable("TRELKHISTFILE", path.c_str());
    setVariable("TRELKHISTSIZE", std::to_string(limit).c_str());
    startSavedHistory();
    check(history_count() <= limit);
    for (int k = 0; k < history_count(); ++k)
        check(std::strchr(history_from_newest(k), '\n') == nullptr);

    history_add("echo added");
    std::string text = contents();
    const std::string last = " : echo added\n";
    check(text.size() >= last.size() &&
          text.compare(text.size() - last.size(), last.size(), last) == 0);
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    // Never far beyond the limit: cut when it grew a quarter and more.
    check(lines <= static_cast<std::size_t>(limit + limit / 4 + 16 + 2));
    std::remove(path.c_str());
    resetSavedHistory();
    resetHistory();
    resetRecall();
    resetVariables();
    return 0;
}
