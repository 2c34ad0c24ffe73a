// Wildcard expansion over a large directory, measured next to glob(3) on the
// same directory, and sorting a long file list.

#include "files/file_list.h"
#include "files/wildcard.h"
#include "support/support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <glob.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int FILES = 20000;

// 20,000 files, every other one a .c file.
const std::string &largeDirectory() {
    // Made on the first call and kept until the program ends, so both wildcard benchmarks read the
    // very same files.
    static trelk::test::TempDir dir;
    static bool made = false;
    if (!made) {
        char name[32];
        for (int i = 0; i < FILES; ++i) {
            std::snprintf(name, sizeof name, "file%05d.%s", i, i % 2 ? "h" : "c");
            std::FILE *f = std::fopen(dir.file(name).c_str(), "w");
            if (f)
                std::fclose(f);
        }
        made = true;
    }
    return dir.path();
}

void ExpandWildcardLargeDirectory(benchmark::State &state) {
    const std::string fileSpec = largeDirectory() + "/*.c";
    size_t found = 0;
    for (auto _ : state) {
        char **names = trelk::expandWildcard(fileSpec.c_str());
        // Counts afresh in each round; the list ends with a null pointer, and a null list counts
        // as no names.
        found = 0;
        for (char **p = names; p && *p; ++p)
            ++found;
        // Freeing the names is timed here, just as globfree is in the glob benchmark, so the two
        // stay comparable.
        trelk::freeNames(names);
    }
    // Even numbers are the .c files, so 10,000 names must come back; otherwise the time would be
    // for different work.
    if (found != FILES / 2)
        state.SkipWithError("wrong number of names");
}
BENCHMARK(ExpandWildcardLargeDirectory)->Unit(benchmark::kMillisecond);

void GlobLargeDirectory(benchmark::State &state) {
    const std::string fileSpec = largeDirectory() + "/*.c";
    size_t found = 0;
    for (auto _ : state) {
        glob_t g;
        found = ::glob(fileSpec.c_str(), 0, nullptr, &g) == 0 ? g.gl_pathc : 0;
        ::globfree(&g);
    }
    if (found != FILES / 2)
        state.SkipWithError("wrong number of names");
}
BENCHMARK(GlobLargeDirectory)->Unit(benchmark::kMillisecond);

// Entries with shuffled names and stamps, linked afresh before every sort.
void sortBench(benchmark::State &state, int key) {
    // The fixed seed gives repeated runs of the program the same entries. Names are drawn from
    // 100,000 numbers and may repeat, so the sort can meet equal keys.
    std::mt19937 random(42);
    std::vector<trelk::FileEntry *> entries;
    char name[32];
    for (int i = 0; i < FILES; ++i) {
        std::snprintf(name, sizeof name, "name%05u.txt", static_cast<unsigned>(random() % 100000));
        trelk::FileEntry *e = trelk::newEntry(name, static_cast<int>(std::strlen(name)));
        // Packs the year from bit 9, the month from bit 5 and the day in the low bits: 20, 1 and 1
        // give 10240 + 32 + 1 = 10273. Days stop at 28, which every month has.
        e->writeDate = static_cast<std::uint16_t>((20 + random() % 40) << 9 |
                                                  (1 + random() % 12) << 5 | (1 + random() % 28));
        e->writeTime = static_cast<std::uint16_t>(random() % 0xBF7F);
        entries.push_back(e);
    }
    trelk::FileList list;
    for (auto _ : state) {
        // The sort leaves the list in order, so without a new shuffle later rounds would time
        // sorted input. Shuffling and linking stay off the clock.
        state.PauseTiming();
        std::shuffle(entries.begin(), entries.end(), random);
        // The old links can simply be dropped, as the vector still holds every entry.
        list.head = nullptr;
        list.count = 0;
        for (trelk::FileEntry *e : entries)
            trelk::prepend(list, e);
        state.ResumeTiming();
        trelk::sortList(list, key);
        benchmark::DoNotOptimize(list.head);
    }
    // The list owns the entries now.
}

void SortListByName(benchmark::State &state) {
    sortBench(state, trelk::SORT_NAME);
}
BENCHMARK(SortListByName)->Unit(benchmark::kMillisecond);

void SortListByTime(benchmark::State &state) {
    sortBench(state, trelk::SORT_WRITTEN);
}
BENCHMARK(SortListByTime)->Unit(benchmark::kMillisecond);

} // namespace
