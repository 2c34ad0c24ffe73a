// Inner paths that every command line takes once or more: the variable
// lookups of the prompt and the passes.

#include "command/variables.h"

#include <benchmark/benchmark.h>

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

} // namespace
