// Completion over a directory of 20,000 files, next to bash's compgen over
// the same directory, and command-word completion over a PATH of 5,000
// programs.

#include "editor/completion_candidates.h"
#include "editor/completion_list.h"
#include "files/command_cache.h"
#include "support/support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int FILES = 20000;
constexpr int PROGRAMS = 5000;

// Fills the directory on the first call only; later calls and the other benchmark share it, and it
// lasts until the program ends. Even numbers become .c files and odd ones .h files.
const std::string &completionDirectory() {
    static trelk::test::TempDir dir;
    static bool made = false;
    if (!made) {
        char name[32];
        for (int i = 0; i < FILES; ++i) {
            std::snprintf(name, sizeof name, "file%05d.%s", i, i % 2 ? "h" : "c");
            if (std::FILE *f = std::fopen(dir.file(name).c_str(), "w"))
                std::fclose(f);
        }
        made = true;
    }
    return dir.path();
}

// Seconds per compgen over the directory, the start of bash taken away.
double bashSecondsPerRun(const std::string &word, int runs) {
    // One bash process runs the loop n times, so n = 0 costs just the start and the cd.
    auto timed = [&](int n) {
        // The directory and the word go into a quoted command line as they are, so they have to be
        // free of quotes and blanks.
        std::string command = "cd '" + completionDirectory() + "' && bash -c 'for ((i=0;i<" +
                              std::to_string(n) + ";i++)); do compgen -f " + word +
                              " >/dev/null; done'";
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // With 20 runs taking 0.5 s and an empty loop 0.1 s, one compgen costs 0.02 s.
    double with = timed(runs), without = timed(0);
    return with < 0 || without < 0 ? -1 : (with - without) / runs;
}

void run(benchmark::State &state, const std::string &word, bool listing) {
    std::string dir = completionDirectory();
    std::string typed = dir + "/" + word;
    std::size_t count = 0;
    // A clock of its own, because the ratio to bash is needed here, before the library works out
    // its figures.
    auto start = std::chrono::steady_clock::now();
    long iterations = 0;
    for (auto _ : state) {
        trelk::CandidateList list;
        count = static_cast<std::size_t>(trelk::collectFileNames(list, typed));
        if (listing)
            benchmark::DoNotOptimize(trelk::layoutColumns(list, 120));
        ++iterations;
    }
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(iterations ? iterations : 1);
    double bash = bashSecondsPerRun(typed, 20);
    state.counters["candidates"] = static_cast<double>(count);
    // The comparison is left out when bash failed, or when noise made the empty loop as slow as
    // the full one.
    if (bash > 0) {
        state.counters["bash_us"] = bash * 1e6;
        state.counters["ratio_to_bash"] = ours / bash;
        std::printf("completing %s over %d files: %.0f us, bash compgen %.0f us, ratio %.2f\n",
                    word.c_str(), FILES, ours * 1e6, bash * 1e6, ours / bash);
    }
}

// The names have five digits, so this prefix fits file19990 to file19999: ten candidates out of
// 20,000.
void CompleteFewOfLargeDirectory(benchmark::State &state) {
    run(state, "file1999", false);
}
BENCHMARK(CompleteFewOfLargeDirectory)->Unit(benchmark::kMicrosecond);

void ListAllOfLargeDirectory(benchmark::State &state) {
    run(state, "file", true);
}
BENCHMARK(ListAllOfLargeDirectory)->Unit(benchmark::kMillisecond);

// Of prog0000 to prog4999, "prog1" fits the thousand from prog1000 to prog1999.
void CompleteCommandWordOverLargePath(benchmark::State &state) {
    static trelk::test::TempDir bin;
    char name[32];
    for (int i = 0; i < PROGRAMS; ++i) {
        std::snprintf(name, sizeof name, "prog%04d", i);
        bin.write(name, "", 0755);
    }
    // The process id keeps two runs at the same time from sharing one cache object.
    std::string cacheName = "/trelk-bench-completion-" + std::to_string(getpid());
    const char *oldPath = getenv("PATH");
    // A copy is needed, since setenv may invalidate the pointer that getenv returned.
    std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", bin.path().c_str(), 1);
    trelk::setCommandCache(cacheName.c_str(), nullptr);
    std::size_t count = 0;
    for (auto _ : state) {
        trelk::CandidateList list;
        count = static_cast<std::size_t>(trelk::collectCommandNames(list, "prog1"));
        trelk::addExtraCandidates(list);
    }
    state.counters["candidates"] = static_cast<double>(count);
    // Other benchmarks share this process, so the cache setting is cleared, the object's name
    // removed and PATH put back.
    trelk::setCommandCache(nullptr, nullptr);
    shm_unlink(cacheName.c_str());
    setenv("PATH", savedPath.c_str(), 1);
}
BENCHMARK(CompleteCommandWordOverLargePath)->Unit(benchmark::kMicrosecond);

} // namespace
