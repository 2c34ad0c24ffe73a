// The command-name cache over a PATH of 5,000 programs (rebuilding it, in
// this process and as a whole `trelk -c rehash`, against `bash -c 'compgen
// -c'` on the same PATH; looking names up for completion), and what the
// command link adds to running an external command.

#include "command/launch.h"
#include "command/named_pipe.h"
#include "files/command_cache.h"
#include "foundation/chr_buffer.h"
#include "platform/processes.h"
#include "support/support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DIRECTORIES = 10;
constexpr int PROGRAMS = 5000;

// Ten directories of 500 programs; names start with every pair of letters,
// so that a two-letter prefix picks out a handful of them.
struct ProgramTree {
    trelk::test::TempDir dir;
    std::string path;
    ProgramTree() {
        for (int i = 0; i < PROGRAMS; ++i) {
            std::string name;
            name += static_cast<char>('a' + i % 26);
            name += static_cast<char>('a' + (i / 26) % 26);
            name += "tool" + std::to_string(i);
            dir.write("d" + std::to_string(i % DIRECTORIES) + "/" + name, "", 0755);
        }
        for (int d = 0; d < DIRECTORIES; ++d)
            path += (d ? ":" : "") + dir.file("d" + std::to_string(d));
    }
};

ProgramTree &tree() {
    static ProgramTree t;
    return t;
}

const char *benchLookup(const char *name) {
    return std::string(name) == "PATH" ? tree().path.c_str() : nullptr;
}

std::string objectName() {
    return "/trelk-bench-" + std::to_string(getpid());
}

void RehashInProcess(benchmark::State &state) {
    trelk::CommandCache cache(objectName().c_str(), benchLookup);
    for (auto _ : state)
        cache.rebuild();
    state.counters["names"] = cache.cacheCount();
    shm_unlink(objectName().c_str());
}
BENCHMARK(RehashInProcess)->Unit(benchmark::kMillisecond);

// Runs the program with PATH set to the tree for it alone.
void runWithTreePath(benchmark::State &state, const std::vector<std::string> &argv) {
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", tree().path.c_str(), 1);
    setenv("TRELKCACHE", objectName().c_str(), 1);
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(trelk::platform::spawnWait(args.data()));
    setenv("PATH", saved.c_str(), 1);
    unsetenv("TRELKCACHE");
    shm_unlink(objectName().c_str());
}

void TrelkRehashProcess(benchmark::State &state) {
    runWithTreePath(state, {trelk::test::trelkPath(), "-f", "-q", "-c", "rehash", "-q"});
}
BENCHMARK(TrelkRehashProcess)->Unit(benchmark::kMillisecond);

void BashCompgenProcess(benchmark::State &state) {
    if (access("/bin/bash", X_OK) != 0) {
        state.SkipWithError("no /bin/bash");
        return;
    }
    runWithTreePath(state, {"/bin/bash", "-c", "compgen -c > /dev/null"});
}
BENCHMARK(BashCompgenProcess)->Unit(benchmark::kMillisecond);

void FindCommandsTwoLetterPrefix(benchmark::State &state) {
    trelk::CommandCache cache(objectName().c_str(), benchLookup);
    cache.rebuild();
    std::vector<std::string> names;
    for (auto _ : state) {
        names.clear();
        benchmark::DoNotOptimize(cache.findCommands("qb", names));
    }
    state.counters["matches"] = static_cast<double>(names.size());
    shm_unlink(objectName().c_str());
}
BENCHMARK(FindCommandsTwoLetterPrefix)->Unit(benchmark::kMicrosecond);

// The same trivial program, run as the processor, without and with the link.
int ignoreLine(const char *) {
    return 0;
}

void ExternalCommandWithoutLink(benchmark::State &state) {
    std::string saved = trelk::commandInterpreterPath();
    trelk::setCommandInterpreterPath("/bin/true");
    for (auto _ : state)
        benchmark::DoNotOptimize(trelk::runThroughCommandInterpreter("x", false));
    trelk::setCommandInterpreterPath(saved.c_str());
}
BENCHMARK(ExternalCommandWithoutLink)->Unit(benchmark::kMicrosecond);

void ExternalCommandWithLink(benchmark::State &state) {
    trelk::createCommandLink();
    if (!trelk::commandLink().exists()) {
        state.SkipWithError("no command link");
        return;
    }
    std::string saved = trelk::commandInterpreterPath();
    trelk::setCommandInterpreterPath("/bin/true");
    for (auto _ : state)
        benchmark::DoNotOptimize(trelk::runLinked("x", false, ignoreLine));
    trelk::setCommandInterpreterPath(saved.c_str());
    trelk::resetCommandLink();
}
BENCHMARK(ExternalCommandWithLink)->Unit(benchmark::kMicrosecond);

// The link's own work around one command, without the command.
void LinkReadBackOfNothing(benchmark::State &state) {
    trelk::NamedPipeLink link;
    if (link.create("BENCH") != 0) {
        state.SkipWithError("no command link");
        return;
    }
    trelk::StrBuffer line;
    for (auto _ : state) {
        link.connect();
        benchmark::DoNotOptimize(link.readPipeLine(line));
        link.disconnect();
    }
}
BENCHMARK(LinkReadBackOfNothing);

} // namespace
