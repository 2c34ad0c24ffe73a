// The line editor on every key: what typing in the middle of a line writes,
// how fast a keystroke's echo comes back through a pseudo-terminal, and a
// large paste.

#include "editor/bindings.h"
#include "editor/edit_functions.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/options.h"
#include "platform/terminal.h"
#include "support/support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace trelk;

// Typing one character in the middle of a 200-character line: the bytes of
// one flush (one write(2)) against the tail of the line. Argument 1: the
// command word in colour, the line one unknown word; 2: the same with the
// line "echo" and its argument.
void BM_TypeInTheMiddleOfALongLine(benchmark::State &state) {
    FILE *sink = std::fopen("/dev/null", "w");
    Shell shell(sink);
    shell.terminal().setWidth(80);
    if (state.range(0) > 0)
        shell.colours.startLine(true);
    std::string text =
        state.range(0) == 2 ? "echo " + std::string(195, 'a') : std::string(200, 'a');
    shell.insertText(text.c_str());
    shell.moveTo(100);
    shell.terminal().flush();
    size_t most = 0, tail = 0;
    for (auto _ : state) {
        tail = static_cast<size_t>(shell.length - shell.point);
        shell.key = 'x';
        edit::self_insert(shell);
        most = std::max(most, shell.terminal().gathered().size());
        shell.terminal().flush();
        state.PauseTiming();
        edit::backward_delete_char(shell);
        shell.terminal().flush();
        state.ResumeTiming();
    }
    // The tail is the typed character and what follows it.
    state.counters["tail"] = static_cast<double>(tail + 1);
    state.counters["bytes_written"] = static_cast<double>(most);
    state.counters["over_tail"] = static_cast<double>(most) - static_cast<double>(tail + 1);
    std::fclose(sink);
}
BENCHMARK(BM_TypeInTheMiddleOfALongLine)->Arg(0)->Arg(1)->Arg(2);

// A read position in a string that belongs to the caller and has to outlive the reading.
struct Keys {
    const std::string *bytes;
    size_t pos;
};

// Stands in for the keyboard: copies at most `size` bytes, moves on and returns the number copied,
// or -1 once the string is used up. With a 4096-byte buffer, 100,001 bytes arrive as 24 full reads
// and one of 1697.
int fromString(void *context, unsigned char *buf, int size, int) {
    auto *keys = static_cast<Keys *>(context);
    if (keys->pos >= keys->bytes->size())
        return -1;
    size_t n = std::min(static_cast<size_t>(size), keys->bytes->size() - keys->pos);
    std::memcpy(buf, keys->bytes->data() + keys->pos, n);
    keys->pos += n;
    return static_cast<int>(n);
}

// 100,000 bytes pasted at once, then Enter.
void BM_PasteOneHundredThousandBytes(benchmark::State &state) {
    opt::direct_key = 1;
    installTrelkSet();
    std::string paste;
    for (int i = 0; i < 100000; ++i)
        paste += static_cast<char>('a' + i % 26);
    // Enter ends the line and is not part of its length, hence the 100,000 expected below.
    paste += '\r';
    FILE *sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // Each round needs a position back at 0, and the source has to be set again because it
        // points at this local object.
        Keys keys{&paste, 0};
        platform::consoleKeys().setSource(fromString, &keys);
        Shell shell(sink);
        int n = readOneLine(shell, "> ");
        benchmark::DoNotOptimize(n);
        if (n != 100000)
            state.SkipWithError("the paste did not arrive whole");
    }
    // The last Keys object is gone by now, so the console must not keep a pointer to it.
    platform::consoleKeys().setSource(nullptr, nullptr);
    std::fclose(sink);
    opt::direct_key = 0;
}
BENCHMARK(BM_PasteOneHundredThousandBytes)->Unit(benchmark::kMillisecond);

// A key typed on a pseudo-terminal until its echo is back, the shell at its
// prompt; the median of many keys.
void BM_KeystrokeEchoThroughAPty(benchmark::State &state) {
    std::string trelk = test::trelkPath(), cmd = test::trelkCmdPath();
    if (trelk.empty() || cmd.empty()) {
        state.SkipWithError("the shell is not built");
        return;
    }
    test::TempDir dir;
    std::string path = "PATH=" + cmd.substr(0, cmd.rfind('/')) + ":/usr/bin:/bin";
    std::string home = "HOME=" + dir.path();
    int master = -1;
    // The child gets the pseudo-terminal as its controlling terminal and standard streams; this
    // side types and reads through `master`.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const char *argv[] = {trelk.c_str(), "-f", "-q", nullptr};
        const char *envp[] = {path.c_str(),      home.c_str(),   "TERM=xterm",
                              "TRELKPROMPT=$g ", "LANG=C.UTF-8", nullptr};
        // _exit leaves the child without running the exit handlers or flushing the output buffers
        // it inherited from the benchmark.
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        execve(argv[0], const_cast<char **>(argv), const_cast<char **>(envp));
        _exit(127);
    }
    // Read until `want` shows up in what arrives (answering a cursor report).
    std::string seen;
    auto readUntil = [&](const std::string &want) {
        char chunk[4096];
        // Each empty poll waits 1 ms, so a silent shell is given up after about five seconds.
        for (int i = 0; i < 5000; ++i) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 1) > 0) {
                ssize_t n = read(master, chunk, sizeof chunk);
                if (n <= 0)
                    return false;
                seen.append(chunk, static_cast<size_t>(n));
                // This sequence asks a terminal for its cursor position. The reply says row 1,
                // column 3, just after the "> " prompt; the request is erased so that it is
                // answered once.
                if (seen.find("\x1b[6n") != std::string::npos) {
                    seen.erase(seen.find("\x1b[6n"), 4);
                    if (write(master, "\x1b[1;3R", 6) != 6)
                        return false;
                }
            }
            // Searching all that has gathered finds text split between two reads. Clearing it
            // keeps old output from passing for the next key's echo.
            if (seen.find(want) != std::string::npos) {
                seen.clear();
                return true;
            }
        }
        return false;
    };
    if (!readUntil("> ")) {
        state.SkipWithError("no prompt");
    } else {
        std::vector<double> micros;
        int i = 0;
        for (auto _ : state) {
            char key = static_cast<char>('a' + i++ % 26);
            auto start = std::chrono::steady_clock::now();
            if (write(master, &key, 1) != 1 || !readUntil(std::string(1, key))) {
                state.SkipWithError("no echo");
                break;
            }
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
            // 0x15 is Ctrl-U. The wait for the erase sequence takes in its output before the next
            // key is timed; 2000 keys make ten such pauses.
            if (i % 200 == 0) { // keep the line short
                state.PauseTiming();
                if (write(master, "\x15", 1) != 1)
                    break;
                readUntil("\x1b[K");
                state.ResumeTiming();
            }
        }
        // With 2000 samples the median is at index 1000 and the 99th percentile at 1980.
        if (!micros.empty()) {
            std::sort(micros.begin(), micros.end());
            state.counters["median_us"] = micros[micros.size() / 2];
            state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        }
    }
    // The shell is still at its prompt, so it is killed and then reaped. Failed rounds come
    // through here too.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
}
BENCHMARK(BM_KeystrokeEchoThroughAPty)->Iterations(2000);

} // namespace
