// The per-line cost of the executor for lines that stay inside the shell:
// the five passes, the walk and the built-in itself.

#include "command/history_list.h"
#include "interpreter/executor.h"
#include "state/variables.h"

#include <benchmark/benchmark.h>

namespace {

void runLine(benchmark::State &state, const char *line) {
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trelk::execute(nullptr, line));
        // Every line is recorded in the history list; keep it from growing
        // without bound over millions of runs.
        if (++n % 4096 == 0)
            trelk::history_clear();
    }
    trelk::history_clear();
    trelk::resetVariables();
}

void ExecuteRem(benchmark::State &state) {
    runLine(state, "rem a b c");
}
BENCHMARK(ExecuteRem);

void ExecuteLet(benchmark::State &state) {
    runLine(state, "let x=1");
}
BENCHMARK(ExecuteLet);

void ExecuteThreeBuiltins(benchmark::State &state) {
    runLine(state, "let x=1 && rem a \"b c\" &; let y=\"two words\"");
}
BENCHMARK(ExecuteThreeBuiltins);

} // namespace
