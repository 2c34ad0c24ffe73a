/*
 * Times history expansion over a short line and one of about 100 KB, then a substring search that
 * matches nothing in 100,000 entries. Both expansion cases go through one routine, which rebuilds
 * a one-entry history off the clock before each pass. The history, recall list and options outlive
 * a benchmark, so each one resets what it touched.
 */
#include "interpreter/history_expansion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "command/history_list.h"
#include "foundation/options.h"
#include "state/recall_list.h"

namespace {

using namespace trelk;

// A line with quotes, redirections and a few references, repeated to the
// wanted length.
std::string mixedLine(size_t length) {
    static const std::string piece =
        "ls -l \"some dir\" >! out && echo !$ '!!' x^&y | grep !?src? >>&! log & cd.. ";
    std::string line;
    // Adds whole copies only, so the line can fall short of the length: the piece has 75
    // characters, giving one copy for 100 and 1365 for 102400.
    while (line.size() + piece.size() <= length)
        line += piece;
    return line;
}

void expandLine(benchmark::State &state, const std::string &line) {
    resetOptions();
    opt::anywhere_history = 1;
    for (auto _ : state) {
        // Each pass starts from the same single entry, whose text contains the src that !?src?
        // looks for.
        state.PauseTiming();
        resetHistory();
        resetRecall();
        history_add("cp -r src dst");
        state.ResumeTiming();
        char *text = expand_history(line.c_str());
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(line.size()));
    resetHistory();
    resetRecall();
    resetOptions();
}

void HistoryPassShortLine(benchmark::State &state) {
    expandLine(state, mixedLine(100));
}
BENCHMARK(HistoryPassShortLine);

void HistoryPassLongLine(benchmark::State &state) {
    expandLine(state, mixedLine(100 * 1024));
}
BENCHMARK(HistoryPassLongLine);

// The worst case of `!?text?`: the text is in no entry of a long list.
void HistoryFindSubstring(benchmark::State &state) {
    resetHistory();
    resetRecall();
    for (int i = 0; i < 100000; ++i)
        history_add(("make -C src/module" + std::to_string(i) + " all install").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(history_find_substring("nowhere"));
    // Counts entries, not searches, as items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
    resetHistory();
    resetRecall();
}
BENCHMARK(HistoryFindSubstring);

} // namespace
