// trelk-cmd as whole processes: the cost of one external command line
// beside a small POSIX shell doing the same, and a pipeline moving data.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/support.h"

extern char **environ;

namespace {

const char *const DASH = "/bin/dash";

// Runs the program with its output on /dev/null and waits; its exit code.
int runQuietly(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ready(benchmark::State &state) {
    if (trelk::test::trelkCmdPath().empty()) {
        state.SkipWithError("trelk-cmd is not part of this build");
        return false;
    }
    if (access(DASH, X_OK) != 0) {
        state.SkipWithError("/bin/dash is not installed");
        return false;
    }
    return true;
}

// Both processors in the same run, alternating, so that the machine's state
// affects them alike. The counter "ratio" is trelk-cmd's time over dash's;
// it is meant to stay at or below 1.5.
void compareWithDash(benchmark::State &state, const std::string &command) {
    const std::vector<std::string> processor{trelk::test::trelkCmdPath(), "/C", command};
    const std::vector<std::string> dash{DASH, "-c", command};
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (runQuietly(processor) != 0)
            state.SkipWithError("trelk-cmd failed");
        auto t1 = Clock::now();
        if (runQuietly(dash) != 0)
            state.SkipWithError("dash failed");
        auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    double oursUs = std::chrono::duration<double, std::micro>(ours).count() / n;
    double theirsUs = std::chrono::duration<double, std::micro>(theirs).count() / n;
    state.counters["trelk_cmd_us"] = oursUs;
    state.counters["dash_us"] = theirsUs;
    state.counters["ratio"] = theirsUs > 0 ? oursUs / theirsUs : 0;
}

void BM_ProcessorAgainstDash(benchmark::State &state) {
    if (ready(state))
        compareWithDash(state, "/bin/true");
}
BENCHMARK(BM_ProcessorAgainstDash)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A program name looked for along a PATH of the usual shape, the program in
// its fourth directory: both search the directories before it.
void BM_ProcessorAgainstDashAlongPath(benchmark::State &state) {
    if (!ready(state))
        return;
    const char *old = std::getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
    compareWithDash(state, "uname");
    if (old)
        setenv("PATH", saved.c_str(), 1);
    else
        unsetenv("PATH");
}
BENCHMARK(BM_ProcessorAgainstDashAlongPath)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Three cats in a pipeline moving 100 MB from a file to /dev/null.
void BM_ProcessorPipelineOfThreeCats(benchmark::State &state) {
    if (trelk::test::trelkCmdPath().empty()) {
        state.SkipWithError("trelk-cmd is not part of this build");
        return;
    }
    const size_t size = 100u << 20;
    trelk::test::TempDir dir;
    std::string big = dir.file("big");
    {
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string block(1 << 20, 'x');
        for (size_t done = 0; done < size; done += block.size())
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                state.SkipWithError("cannot write the input file");
        close(fd);
    }
    const std::vector<std::string> line{trelk::test::trelkCmdPath(), "/C",
                                        "cat " + big + " | cat | cat >/dev/null"};
    for (auto _ : state)
        if (runQuietly(line) != 0)
            state.SkipWithError("the pipeline failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
// Wall time: the work is done by the child processes.
BENCHMARK(BM_ProcessorPipelineOfThreeCats)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
