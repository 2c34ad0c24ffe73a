// The variable pass, the back-quote scan and the launch pass over a short
// command line and over a 100 KB one.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "foundation/options.h"
#include "interpreter/backquote.h"
#include "interpreter/script_cache.h"
#include "interpreter/script_launch.h"
#include "interpreter/variable_expansion.h"
#include "state/variables.h"
#include "support/support.h"

namespace {

using namespace trelk;

std::string repeatTo(const std::string &piece, size_t length) {
    std::string line;
    while (line.size() + piece.size() <= length)
        line += piece;
    return line;
}

const size_t SHORT = 100;
const size_t LONG = 100 * 1024;

// Percent names with modifiers, tildes, dots, quotes and blank semicolons.
const std::string VARIABLE_PIECE = "cd %F:h% ; ls ~/src \"%V%\" ... 100%% %V% ~x ";
// Quotes and doubled back-quotes, but no command to run.
const std::string BACKQUOTE_PIECE = "echo \"a 'b' c\" ``x`` d & e 'f' | g ";
// Background starts, |&, &;, built-ins and words searched along SCRIPTPATH.
const std::string LAUNCH_PIECE = "prog a b & cd x &; tool |& more && c:\\bin\\p.exe 2>&1 | x ";

void setUp() {
    resetOptions();
    resetVariables();
    scriptCacheClear();
    setVariable("F", "c:\\dir\\name.txt");
    setVariable("V", "value");
    setVariable("HOME", "/home/user");
}

template <char *(*Pass)(const char *)>
void runPass(benchmark::State &state, const std::string &line) {
    for (auto _ : state) {
        char *text = Pass(line.c_str());
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(line.size()));
}

void VariablePass(benchmark::State &state) {
    setUp();
    runPass<expand_variables>(state, repeatTo(VARIABLE_PIECE, state.range(0)));
}
BENCHMARK(VariablePass)->Arg(SHORT)->Arg(LONG);

void BackquoteScan(benchmark::State &state) {
    setUp();
    opt::single_quote = 1;
    runPass<substituteBackquotes>(state, repeatTo(BACKQUOTE_PIECE, state.range(0)));
    resetOptions();
}
BENCHMARK(BackquoteScan)->Arg(SHORT)->Arg(LONG);

void LaunchPass(benchmark::State &state) {
    setUp();
    trelk::test::TempDir scripts;
    scripts.write("tool", "#!/bin/sh\n", 0755);
    setVariable("SCRIPTPATH", scripts.path().c_str());
    runPass<launch_pass>(state, repeatTo(LAUNCH_PIECE, state.range(0)));
    resetVariables();
    scriptCacheClear();
}
BENCHMARK(LaunchPass)->Arg(SHORT)->Arg(LONG);

} // namespace
