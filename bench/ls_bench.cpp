// ls as a user runs it: the long form of a directory of 20,000 files written
// to a file, next to the host's own `ls -l` in the same run, and the memory
// of a recursive listing of 100,000 entries.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/support.h"

extern char **environ;

namespace {

struct Outcome {
    int status = -1;
    long maxRssKb = 0;
};

// Runs the program with its output on `output` and waits.
Outcome runTo(const std::vector<std::string> &args, const std::string &output) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The same plain environment for both listers.
    std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TZ=UTC0",
                                        "HOME=" + output.substr(0, output.rfind('/'))};
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Outcome outcome;
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return outcome;
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) == pid) {
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.maxRssKb = usage.ru_maxrss;
    }
    return outcome;
}

void makeFiles(const std::string &directory, int count) {
    mkdir(directory.c_str(), 0755);
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/file%06d.txt", i);
        int fd = open((directory + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            if (i % 3 == 0 && write(fd, "some text\n", 10) != 10) {
            }
            close(fd);
        }
    }
}

const trelk::test::TempDir &workDirectory() {
    static trelk::test::TempDir dir;
    return dir;
}

const std::string &largeDirectory() {
    static std::string path;
    if (path.empty()) {
        path = workDirectory().file("large");
        makeFiles(path, 20000);
    }
    return path;
}

bool ready(benchmark::State &state) {
    if (trelk::test::trelkPath().empty()) {
        state.SkipWithError("the shell is not part of this build");
        return false;
    }
    return true;
}

// Both listers alternate, so that the machine's state affects them alike.
// The counter "ratio" is the shell's time over the host lister's; it is meant
// to stay at or below 1.
void BM_LsLongOfLargeDirectoryAgainstHostLs(benchmark::State &state) {
    if (!ready(state))
        return;
    const std::string output = workDirectory().file("listing");
    const std::vector<std::string> ours{trelk::test::trelkPath(), "-f", "-c", "ls", "-l",
                                        largeDirectory()};
    const std::vector<std::string> theirs{"ls", "-l", largeDirectory()};
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, theirsTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (runTo(ours, output).status != 0)
            state.SkipWithError("the shell's ls -l failed");
        auto t1 = Clock::now();
        if (runTo(theirs, output).status != 0)
            state.SkipWithError("the host's ls -l failed");
        auto t2 = Clock::now();
        oursTime += t1 - t0;
        theirsTime += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    double oursMs = std::chrono::duration<double, std::milli>(oursTime).count() / n;
    double theirsMs = std::chrono::duration<double, std::milli>(theirsTime).count() / n;
    state.counters["trelk_ms"] = oursMs;
    state.counters["host_ls_ms"] = theirsMs;
    state.counters["ratio"] = theirsMs > 0 ? oursMs / theirsMs : 0;
}
BENCHMARK(BM_LsLongOfLargeDirectoryAgainstHostLs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// Peak memory of `ls -R` over 100 directories of 1,000 files, next to a
// plain `ls` of one of them (the largest single list) and of 100,000 files
// in one directory (what holding the whole tree would cost). The counter
// "tree_over_largest" is meant to stay close to 1.
void BM_LsRecursiveMemory(benchmark::State &state) {
    if (!ready(state))
        return;
    static std::string tree, flat;
    if (tree.empty()) {
        tree = workDirectory().file("tree");
        mkdir(tree.c_str(), 0755);
        for (int d = 0; d < 100; ++d)
            makeFiles(tree + "/dir" + std::to_string(d), 1000);
        flat = workDirectory().file("flat");
        makeFiles(flat, 100000);
    }
    const std::string output = "/dev/null";
    auto run = [&](const std::string &option, const std::string &path) {
        Outcome o = runTo({trelk::test::trelkPath(), "-f", "-c", "ls", option, path}, output);
        if (o.status != 0)
            state.SkipWithError("ls failed");
        return o.maxRssKb;
    };
    long treeKb = 0, largestKb = 0, flatKb = 0;
    for (auto _ : state) {
        treeKb = run("-Rl", tree);
        largestKb = run("-l", tree + "/dir0");
        flatKb = run("-l", flat);
    }
    state.counters["tree_kb"] = static_cast<double>(treeKb);
    state.counters["largest_dir_kb"] = static_cast<double>(largestKb);
    state.counters["flat_100k_kb"] = static_cast<double>(flatKb);
    state.counters["tree_over_largest"] =
        largestKb > 0 ? static_cast<double>(treeKb) / static_cast<double>(largestKb) : 0;
}
BENCHMARK(BM_LsRecursiveMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
