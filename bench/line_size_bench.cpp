// The cost of one command line as it grows: each case doubles its input
// from one size to the next, so a linear path shows a time that doubles
// with it (the complexity line reports the fit).

#include "command/history_list.h"
#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "interpreter/executor.h"
#include "interpreter/script_launch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string wordsLine(int words) {
    std::string line = "rem";
    for (int i = 0; i < words; ++i)
        line += " w" + std::to_string(i);
    return line;
}

void LexerManyWords(benchmark::State &state) {
    const std::string line = wordsLine(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        trelk::Parameter param(line.c_str());
        benchmark::DoNotOptimize(trelk::parse(param));
        benchmark::DoNotOptimize(param.argc);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(LexerManyWords)
    ->RangeMultiplier(2)
    ->Range(1 << 12, 1 << 17)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

// One line of n bytes read from a stream, as the shell reads piped input.
void ReadLongLine(benchmark::State &state) {
    std::string text = "rem " + std::string(static_cast<size_t>(state.range(0)), 'x') + "\n";
    for (auto _ : state) {
        FILE *in = fmemopen(&text[0], text.size(), "r");
        trelk::StrBuffer line;
        benchmark::DoNotOptimize(trelk::readStreamLine(line, in));
        benchmark::DoNotOptimize(line.length());
        std::fclose(in);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(ReadLongLine)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 1 << 23)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The last pass over a built-in's long line: the rest of the command is
// copied as it stands.
void LaunchPassLongLine(benchmark::State &state) {
    std::string line = "rem " + std::string(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        char *text = trelk::launch_pass(line.c_str());
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(LaunchPassLongLine)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 1 << 23)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Every pass and the walk over one long line of a built-in, and over one
// line of many words.
void ExecuteLongLine(benchmark::State &state) {
    std::string line = "rem " + std::string(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(trelk::execute(nullptr, line.c_str()));
        trelk::history_clear();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ExecuteLongLine)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 1 << 23)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void ExecuteManyWords(benchmark::State &state) {
    const std::string line = wordsLine(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(trelk::execute(nullptr, line.c_str()));
        trelk::history_clear();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ExecuteManyWords)
    ->RangeMultiplier(2)
    ->Range(1 << 14, 1 << 17)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
