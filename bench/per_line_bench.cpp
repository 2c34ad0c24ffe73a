// Inner paths that every command line takes once or more: the variable
// lookups of the prompt and the passes, and the passes over a plain line.

#include "command/variables.h"
#include "interpreter/alias_expansion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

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

} // namespace
