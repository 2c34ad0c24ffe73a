// Inner paths that every command line takes once or more: the variable
// lookups of the prompt and the passes, and the passes over a plain line.

#include "command/history_list.h"
#include "interpreter/alias_expansion.h"
#include "platform/streams.h"
#include "session/loops.h"
#include "state/variables.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A shell variable found in the table.
void LookUpShellVariable(benchmark::State &state) {
    trelk::setVariable("TrelkBench", "value");
    for (auto _ : state)
        benchmark::DoNotOptimize(trelk::getVariable("trelkbench"));
    trelk::resetVariables();
}
BENCHMARK(LookUpShellVariable);

// A name that is no shell variable goes on to the environment.
void LookUpEnvironmentVariable(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(trelk::getVariable("TRELKPROMPT"));
}
BENCHMARK(LookUpEnvironmentVariable);

// A line without quotes or aliases, as most lines are.
void AliasPassPlainLine(benchmark::State &state) {
    for (auto _ : state) {
        char *text = trelk::expandAliases("rem x 12345");
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
}
BENCHMARK(AliasPassPlainLine);

// The whole read loop over piped lines, prompt included, as the shell runs
// `trelk < file`; standard output goes to the null device meanwhile.
void pipedLines(benchmark::State &state, const char *format) {
    constexpr int LINES = 1000;
    std::string text;
    char line[64];
    for (int i = 0; i < LINES; ++i) {
        std::snprintf(line, sizeof line, format, i);
        text += line;
        text += '\n';
    }
    FILE *null = std::fopen("/dev/null", "w");
    int saved = trelk::platform::redirectStandardOutput(null);
    for (auto _ : state) {
        FILE *in = fmemopen(&text[0], text.size(), "r");
        benchmark::DoNotOptimize(trelk::nonInteractiveLoop(in));
        std::fclose(in);
        trelk::history_clear();
    }
    trelk::platform::restoreStandardOutput(saved);
    std::fclose(null);
    trelk::resetVariables();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * LINES);
}

void PipedBuiltinLines(benchmark::State &state) {
    pipedLines(state, "rem x %d");
}
BENCHMARK(PipedBuiltinLines)->Unit(benchmark::kMicrosecond);

void PipedVariableLines(benchmark::State &state) {
    pipedLines(state, "let A=%d");
}
BENCHMARK(PipedVariableLines)->Unit(benchmark::kMicrosecond);

} // namespace
