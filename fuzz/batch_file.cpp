// Batch-file text: split into lines, %-references replaced, then cut into
// commands as the processor would before running them. Nothing is run.
// The first line gives ready-made arguments; each must come back from the
// lexer as exactly itself wherever a line puts it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/lexer.h"
#include "foundation/multibyte.h"
#include "fuzz_input.h"
#include "processor/processor.h"

using namespace trelk;

namespace {

// Places for an argument (%1, also as %2), and what word 1 must then read,
// @ standing for the value.
struct Place {
    const char *line;
    const char *word;
};
const Place places[] = {
    {"p %1 n", "@"},       {"p \"%1\" n", "@"},      {"p x\"%1\"y n", "x@y"},
    {"p ^%1 n", "@"},      {"p %1%2 n", "@@"},       {"p %1\"x\" n", "@x"},
    {"p \"x\"%1 n", "x@"}, {"p >x^\"y\" %1 n", "@"}, {"p 2>\"%1\" \"%2\" n", "@"},
};

void checkPlaces(const processor::BatchArgument &arg) {
    const std::vector<processor::BatchArgument> args{processor::givenArgument("f.cmd"), arg, arg};
    for (const Place &place : places) {
        if (arg.value.empty() && std::strstr(place.line, "^%1"))
            continue; // the caret then takes what follows, as written
        std::string expected;
        for (const char *w = place.word; *w; ++w)
            expected += *w == '@' ? arg.value : std::string(1, *w);
        std::string line = processor::expandBatchLine(place.line, args);
        if (processor::hasUnterminatedQuote(line.c_str()))
            std::abort();
        Parameter p(line.c_str());
        if (parse(p) != TERM_END || p.argc != 3 || processor::unquoteWord(p.words[1]) != expected ||
            processor::unquoteWord(p.words[2]) != "n")
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    fuzzCodePage(data[0]);
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> lines = processor::splitBatchText(text);
    // The first line gives the arguments, cut at tabs so that they can hold
    // blanks.
    std::vector<processor::BatchArgument> args{processor::givenArgument("fuzz.cmd")};
    if (!lines.empty()) {
        std::string first = lines.front();
        for (size_t at = 0; at <= first.size() && args.size() < 11;) {
            size_t tab = first.find('\t', at);
            if (tab == std::string::npos)
                tab = first.size();
            args.push_back(processor::givenArgument(first.substr(at, tab - at)));
            checkPlaces(args.back());
            at = tab + 1;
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
            if (t < 0)
                break;
            for (int i = 0; i < p.argc; ++i)
                processor::unquoteWord(p.words[i]);
            if (t == TERM_END)
                break;
            p.cursor = p.next;
        }
    }
    return 0;
}
