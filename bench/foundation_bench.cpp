#include "builtins/commands.h"
#include "command/builtin_table.h"
#include "foundation/chr_buffer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using trelk::StrBuffer;

// A 1 MB text appended one character at a time: the growth margin keeps the
// number of reallocations down.
void StrBufferCharacterAppends(benchmark::State &state) {
    const std::string text(1 << 20, 'x');
    for (auto _ : state) {
        StrBuffer b;
        for (char c : text)
            b << c;
        benchmark::DoNotOptimize(b.text());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(StrBufferCharacterAppends)->Unit(benchmark::kMillisecond);

void StrBufferStringAppends(benchmark::State &state) {
    for (auto _ : state) {
        StrBuffer b;
        for (int i = 0; i < 10000; ++i)
            b << "word " << i << ' ';
        benchmark::DoNotOptimize(b.text());
    }
}
BENCHMARK(StrBufferStringAppends);

// The first word of every command is looked up in the built-in table (512
// buckets) as a slice of the line, hits and misses alike.
void BuiltinNameLookup(benchmark::State &state) {
    trelk::registerBuiltinCommands();
    static const char *const words[] = {"cd",  "LS",   "history", "notepad", "alias", "gcc",
                                        "Set", "make", "foreach", "pushd",   "grep",  "which"};
    for (auto _ : state)
        for (const char *w : words)
            benchmark::DoNotOptimize(
                trelk::findBuiltin(trelk::Word{static_cast<int>(strlen(w)), w}));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 12);
}
BENCHMARK(BuiltinNameLookup);

} // namespace
