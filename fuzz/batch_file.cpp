// Batch-file text: split into lines, %-references replaced, then cut into
// commands as the processor would before running them. Nothing is run.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "foundation/multibyte.h"
#include "interpreter/lexer.h"
#include "processor/processor.h"

using namespace trelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    fuzzCodePage(data[0]);
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> lines = processor::splitBatchText(text);
    // The first line gives the arguments, as ready-made strings.
    std::vector<std::string> args{"fuzz.cmd"};
    if (!lines.empty()) {
        std::string first = lines.front();
        for (size_t at = 0; at <= first.size() && args.size() < 11;) {
            size_t blank = first.find(' ', at);
            if (blank == std::string::npos)
                blank = first.size();
            args.push_back(processor::argumentWord(first.substr(at, blank - at)));
            at = blank + 1;
        }
    }
    for (const std::string &line : lines) {
        if (line.find('\0') != std::string::npos)
            std::abort();
        std::string expanded = processor::expandBatchLine(line, args);
        if (expanded.find('\0') != std::string::npos)
            std::abort();
        if (processor::hasUnterminatedQuote(expanded.c_str()))
            continue;
        Parameter p(expanded.c_str());
        for (;;) {
            int t = parse(p);
            if (t < 0 || t == TERM_END)
                break;
            p.cursor = p.next;
        }
    }
    return 0;
}
