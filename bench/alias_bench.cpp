/*
 * Measures how fast expandAliases works through short, long and many-word lines. Each benchmark
 * builds its input and hands it to expandLine, which installs one fixed set of aliases, runs the
 * pass in the timed loop and reports bytes per second. The alias table and the options are shared
 * by the process, so they are reset before the aliases are defined, and the table is emptied again
 * afterwards.
 */
#include "interpreter/alias_expansion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "builtins/alias.h"
#include "command/alias_table.h"
#include "command/lexer.h"
#include "foundation/options.h"

namespace {

using namespace trelk;

void defineAliases() {
    resetAliases();
    resetOptions();
    for (const char *line : {"alias ll=ls -l", "alias e=\"echo [%1] [%2*]\"",
                             "alias g=\"grep %* %0\"", "alias c=\"cd %1%/sub %1:h\""}) {
        Parameter param(line);
        parse(param);
        aliasCommand(nullptr, param);
    }
}

// Commands with and without aliases, quotes and redirections, repeated to
// the wanted length.
std::string mixedLine(size_t length) {
    static const std::string piece =
        "ll -a \"some dir\" >out && e one two three 2>&1 | g x^&y file & c d:\\x\\y.txt & dir /w ";
    std::string line;
    // Only whole copies go in, so quotes and redirections are never cut in half. The piece has 84
    // characters: a length of 200 gives two copies, 168 characters.
    while (line.size() + piece.size() <= length)
        line += piece;
    return line;
}

void expandLine(benchmark::State &state, const std::string &line) {
    defineAliases();
    for (auto _ : state) {
        char *text = expandAliases(line.c_str());
        benchmark::DoNotOptimize(text);
        // The caller owns the returned buffer; its release is part of the measured time.
        std::free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(line.size()));
    resetAliases();
}

void AliasPassShortLine(benchmark::State &state) {
    expandLine(state, mixedLine(200));
}
BENCHMARK(AliasPassShortLine);

void AliasPassLongLine(benchmark::State &state) {
    expandLine(state, mixedLine(100 * 1024));
}
BENCHMARK(AliasPassLongLine)->Unit(benchmark::kMicrosecond);

// One command of many words through %*: the word array grows all the way.
void AliasPassLongCommand(benchmark::State &state) {
    std::string line = "g";
    while (line.size() < 100 * 1024)
        line += " word";
    expandLine(state, line);
}
BENCHMARK(AliasPassLongCommand)->Unit(benchmark::kMicrosecond);

} // namespace
