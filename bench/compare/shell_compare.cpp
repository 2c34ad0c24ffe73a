// Whole-process timings of the shell beside a peer doing the same work (dash,
// unless the row names another program), run alternately in one process so
// that the machine's state affects both alike. Prints the median of each
// side, their ratio, and for the size cases the growth when the input
// doubles (near 2 for linear work, near 4 for quadratic).
//
//   trelk_compare [--runs N] [--only TEXT] [--cpu N]
//
// --only takes the rows whose names hold TEXT. --cpu N runs everything on
// processor N: on a shared machine the processors differ in speed from one
// moment to the next, and runs that the scheduler places on a slow one and
// a fast one in turn split a row's ratio into two groups.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Command {
    std::vector<std::string> argv;
    std::string input;           // a file fed to standard input; empty: /dev/null
    std::string output;          // the file standard output replaces; empty: /dev/null
    bool errorsToOutput = false; // standard error where standard output goes (2>&1)
};

// Wall time of one run in milliseconds, or a negative value when it failed.
double timeRun(const Command &c) {
    std::vector<char *> argv;
    for (const std::string &a : c.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, c.input.empty() ? "/dev/null" : c.input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, c.output.empty() ? "/dev/null" : c.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (c.errorsToOutput)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status))
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Works on its own copy, so the caller's order is kept. With 21 runs it picks index 10, the
// eleventh smallest; an even count gives the upper of the two middle values. Failed runs are -1
// and sort to the front, so the result turns negative once 11 of 21 have failed. The callers
// therefore test for values above zero before dividing.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median milliseconds of the first and the second command given to measure. The REXX row puts this
// shell on both sides, so `dash` there holds the command file's time.
struct Pair {
    double trelk;
    double dash;
};

Pair measure(const Command &trelk, const Command &dash, int runs) {
    std::vector<double> a, b;
    // The first run of each side is thrown away, as it may still have to read the program and its
    // input from disk.
    timeRun(trelk); // warm the caches once
    timeRun(dash);
    for (int i = 0; i < runs; ++i) {
        a.push_back(timeRun(trelk));
        b.push_back(timeRun(dash));
    }
    return {median(a), median(b)};
}

// Hands back the path, so that a call can stand directly where a Command wants its input file. A
// file that can't be opened ends the whole program with status 2, as there would be nothing to
// measure.
std::string writeFile(const std::string &dir, const std::string &name,
                      const std::function<void(FILE *)> &fill) {
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(2);
    }
    fill(f);
    std::fclose(f);
    return path;
}

// `format` has to take exactly one int, the line number counted from 0: a count of 3 with "rem x
// %d" gives "rem x 0", "rem x 1" and "rem x 2".
std::string linesOf(const std::string &dir, const std::string &name, int count,
                    const char *format) {
    return writeFile(dir, name, [&](FILE *f) {
        for (int i = 0; i < count; ++i) {
            std::fprintf(f, format, i);
            std::fputc('\n', f);
        }
    });
}

// Makes a single line of many short words, so the cost per word shows: three words after "rem"
// give "rem w0 w1 w2".
std::string wordsLine(const std::string &dir, const std::string &name, const char *command,
                      int words) {
    return writeFile(dir, name, [&](FILE *f) {
        std::fputs(command, f);
        for (int i = 0; i < words; ++i)
            std::fprintf(f, " w%d", i);
        std::fputc('\n', f);
    });
}

// Makes a single line with one huge word, so the cost per byte shows rather than the cost per
// word. The size is rounded up to whole chunks of 4096; 10L << 20 is 10,485,760 bytes, exactly
// 2560 chunks.
std::string longLine(const std::string &dir, const std::string &name, const char *command,
                     long bytes) {
    return writeFile(dir, name, [&](FILE *f) {
        std::fputs(command, f);
        std::fputc(' ', f);
        std::string chunk(4096, 'x');
        for (long n = 0; n < bytes; n += static_cast<long>(chunk.size()))
            std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fputc('\n', f);
    });
}

// A directory of `count` empty files named f0, f1, ...
std::string directoryOfFiles(const std::string &path, int count) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(2);
    }
    for (int i = 0; i < count; ++i) {
        std::string name = path + "/f" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0)
            close(fd);
    }
    return path;
}

// A directory of `directories` subdirectories with `files` files each.
std::string treeOf(const std::string &path, int directories, int files) {
    directoryOfFiles(path, 0);
    for (int i = 0; i < directories; ++i)
        directoryOfFiles(path + "/d" + std::to_string(i), files);
    return path;
}

std::string directoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A shell on a pseudo-terminal, driven by the keys a terminal sends; it
// answers cursor position reports as a terminal would.
class Terminal {
  public:
    Terminal(const std::vector<std::string> &args, const std::vector<std::string> &env) {
        struct winsize size = {24, 80, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            for (const std::string &e : env)
                putenv(const_cast<char *>(e.c_str()));
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }
    bool started() const { return pid > 0; }
    void type(const std::string &keys) {
        if (write(master, keys.data(), keys.size()) < 0)
            std::perror("write");
    }
    // Reads until `text` appears after what was read before; false after
    // ten seconds without it.
    bool waitFor(const std::string &text) {
        const size_t from = seen;
        for (int waited = 0; waited < 10000;) {
            size_t at = output.find(text, from);
            if (at != std::string::npos) {
                seen = at + text.size();
                return true;
            }
            if (!readSome(10))
                waited += 10;
        }
        return false;
    }
    // Reads until the shell has been quiet for `ms` milliseconds: it has
    // drawn all it had to draw.
    void settle(int ms) {
        while (readSome(ms)) {
        }
    }

  private:
    bool readSome(int ms) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char chunk[65536];
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        output.append(chunk, static_cast<size_t>(n));
        for (size_t q = output.find("\x1b[6n", answered); q != std::string::npos;
             q = output.find("\x1b[6n", answered)) {
            type("\x1b[1;1R");
            answered = q + 4;
        }
        return true;
    }

    int master = -1;
    pid_t pid = -1;
    std::string output;
    size_t seen = 0, answered = 0;
};

// Milliseconds from the start of the shell to `ready` on the screen (its
// first prompt); negative when it did not come.
double toPrompt(const std::vector<std::string> &args, const std::vector<std::string> &env,
                const std::string &ready) {
    auto start = std::chrono::steady_clock::now();
    Terminal terminal(args, env);
    if (!terminal.started() || !terminal.waitFor(ready))
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Milliseconds from the Up key to the recalled line on the screen, the shell
// started by `args` having shown `ready` after `setup` was typed; negative
// when it failed.
double firstUp(const std::vector<std::string> &args, const std::vector<std::string> &env,
               const std::string &setup, const std::string &ready, const std::string &recalled) {
    Terminal terminal(args, env);
    if (!terminal.started() || !terminal.waitFor(ready))
        return -1;
    if (!setup.empty()) {
        terminal.type(setup);
        if (!terminal.waitFor(ready))
            return -1;
    }
    terminal.settle(100);
    auto start = std::chrono::steady_clock::now();
    terminal.type("\x1b[A");
    if (!terminal.waitFor(recalled))
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char **argv) {
    int runs = 21;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(std::atoi(argv[++i]), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) {
                std::perror("trelk_compare: --cpu");
                return 2;
            }
        }
    }
    const std::string trelk = TRELK_BIN;
    const std::string dash = "/bin/dash";
    if (access(trelk.c_str(), X_OK) != 0 || access(dash.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "trelk_compare: needs %s and %s\n", trelk.c_str(), dash.c_str());
        return 2;
    }
    // The shell finds its processor beside itself; PATH keeps the system's.
    std::string path = directoryOf(trelk) + ":/usr/bin:/bin";
    setenv("PATH", path.c_str(), 1);
    char dirTemplate[] = "/tmp/trelk-compare-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = dirTemplate;
    setenv("HOME", dir.c_str(), 1);

    auto shell = [&](std::vector<std::string> args, const std::string &input = "") {
        args.insert(args.begin(), {trelk, "-f"});
        return Command{args, input, ""};
    };
    auto peer = [&](std::vector<std::string> args, const std::string &input = "") {
        args.insert(args.begin(), dash);
        return Command{args, input, ""};
    };

    // --only takes the rows whose names hold its text.
    auto wanted = [&](const std::string &name) {
        return only.empty() || name.find(only) != std::string::npos;
    };
    std::printf("%-34s %10s %10s %7s\n", "work", "trelk ms", "peer ms", "ratio");
    auto report = [&](const char *name, const Command &a, const Command &b,
                      const char *peerName = "") {
        if (!wanted(name))
            return Pair{0, 0};
        Pair p = measure(a, b, runs);
        std::printf("%-34s %10.2f %10.2f %7.2f%s%s\n", name, p.trelk, p.dash,
                    p.dash > 0 ? p.trelk / p.dash : 0.0, *peerName ? "   peer: " : "", peerName);
        std::fflush(stdout);
        return p;
    };
    // A program other than dash as the peer, its output to a file as the
    // shell's.
    auto program = [&](std::vector<std::string> argv, const std::string &output) {
        return Command{argv, "", output};
    };
    auto toFile = [&](Command c, const std::string &output) {
        c.output = output;
        return c;
    };
    auto growth = [&](const char *name, const Pair &small, const Pair &large) {
        if (small.trelk <= 0 || small.dash <= 0)
            return;
        std::printf("%-34s %10.2f %10.2f   (time when the input doubles)\n", name,
                    large.trelk / small.trelk, large.dash / small.dash);
    };

    report("startup", shell({"-c", "rem"}), peer({"-c", ":"}));
    report("100000 piped built-in lines", shell({}, linesOf(dir, "rem", 100000, "rem x %d")),
           peer({}, linesOf(dir, "colon", 100000, ": x %d")));
    report("100000 piped variable lines", shell({}, linesOf(dir, "let", 100000, "let A=%d")),
           peer({}, linesOf(dir, "assign", 100000, "A=%d")));
    report("one external program", shell({"-c", "/bin/true"}), peer({"-c", "/bin/true"}));
    // Found along PATH by both, as users name their programs.
    report("one program found along PATH", shell({"-c", "uname"}), peer({"-c", "uname"}));
    report("1000 piped external lines", shell({}, linesOf(dir, "true", 1000, "/bin/true %d")),
           peer({}, linesOf(dir, "true-dash", 1000, "/bin/true %d")));
    // Three plain programs joined by pipes on each line, the output of the
    // last one to the shell's standard output (/dev/null).
    report("1000 piped three-stage pipelines",
           shell({}, linesOf(dir, "pipelines", 1000, "/bin/echo x%d | /bin/cat | /bin/cat")),
           peer({}, linesOf(dir, "pipelines-dash", 1000, "/bin/echo x%d | /bin/cat | /bin/cat")));
    Pair w1 = report("one line of 100000 words", shell({}, wordsLine(dir, "w1", "rem", 100000)),
                     peer({}, wordsLine(dir, "w1-dash", ":", 100000)));
    Pair w2 = report("one line of 200000 words", shell({}, wordsLine(dir, "w2", "rem", 200000)),
                     peer({}, wordsLine(dir, "w2-dash", ":", 200000)));
    growth("  growth, words", w1, w2);
    Pair b1 = report("one line of 10 MB", shell({}, longLine(dir, "b1", "rem", 10L << 20)),
                     peer({}, longLine(dir, "b1-dash", ":", 10L << 20)));
    Pair b2 = report("one line of 20 MB", shell({}, longLine(dir, "b2", "rem", 20L << 20)),
                     peer({}, longLine(dir, "b2-dash", ":", 20L << 20)));
    growth("  growth, bytes", b1, b2);

    // Many distinct names: variables, aliases, environment entries.
    struct Names {
        const char *name, *own, *peer;
        int small;
    } names[] = {
        {"let with distinct names", "let V%d=1", "V%d=1", 50000},
        {"alias with distinct names", "alias a%d rem", "alias a%d=:", 50000},
        {"set with distinct names", "set E%d=1", "export E%d=1", 10000},
    };
    for (const Names &n : names) {
        if (!wanted(n.name))
            continue;
        Pair sizes[2];
        for (int i = 0; i < 2; ++i) {
            const int size = n.small << i;
            const std::string tag = std::to_string(size);
            const std::string file = "names-" + std::to_string(&n - names) + "-" + tag;
            sizes[i] =
                report((tag + " " + n.name).c_str(), shell({}, linesOf(dir, file, size, n.own)),
                       peer({}, linesOf(dir, file + "-dash", size, n.peer)));
        }
        growth("  growth, names", sizes[0], sizes[1]);
    }
    // The prompt of every piped line, standard output and standard error in
    // one file (> log 2>&1), beside dash running the same lines (without a
    // prompt, as it runs piped input).
    {
        const std::string log = dir + "/prompt.log";
        Command own = toFile(shell({}, linesOf(dir, "prompted", 100000, "rem x %d")), log);
        Command other = toFile(peer({}, linesOf(dir, "prompted-dash", 100000, ": x %d")), log);
        own.errorsToOutput = other.errorsToOutput = true;
        report("100000 piped lines, prompt, 2>&1", own, other);
    }
    report("100000 set A=N", shell({}, linesOf(dir, "set", 100000, "set A=%d")),
           peer({}, linesOf(dir, "export", 100000, "export A=%d")));
    report("set with one name", shell({"-c", "set A=1"}), peer({"-c", "export A=1"}));

    const std::string remFile = linesOf(dir, "rem.cmd", 100000, "rem x %d");
    const std::string colonFile = linesOf(dir, "colon.sh", 100000, ": x %d");
    report("source of 100000 built-in lines", shell({"-c", "source", remFile}),
           peer({"-c", ". " + colonFile}));
    // The same 10,000 commands from a REXX program and from a command file,
    // both through the shell; the second column is the command file.
    const std::string rexx = writeFile(dir, "many.rexx", [](FILE *f) {
        std::fputs("/* */\ndo i = 1 to 10000\n  'rem x' i\nend\n", f);
    });
    const std::string tenThousand = linesOf(dir, "many.cmd", 10000, "rem x %d");
    if (wanted("10000 commands from REXX")) {
        Pair p = measure(shell({"-c", "source", rexx}), shell({"-c", "source", tenThousand}), runs);
        std::printf("%-34s %10.2f %10.2f %7.2f   (REXX program / command file)\n",
                    "10000 commands from REXX", p.trelk, p.dash, p.dash > 0 ? p.trelk / p.dash : 0);
    }

    // The first Up after loading a long history, beside bash reading the
    // same lines from its history file.
    const std::string bash = "/bin/bash";
    if (access(bash.c_str(), X_OK) == 0 && wanted("first Up")) {
        Pair sizes[2];
        for (int size : {100000, 200000}) {
            const std::string tag = std::to_string(size);
            const std::string own = linesOf(dir, "history" + tag, size, "    1 : rem entry %d");
            const std::string peerFile = linesOf(dir, "bash_history" + tag, size, "rem entry %d");
            // The newest line is unique in either file.
            const std::string newest = "rem entry " + std::to_string(size - 1);
            std::vector<std::string> ownEnv = {"TRELKPROMPT=RDY$g", "TERM=xterm", "HOME=" + dir};
            std::vector<std::string> peerEnv = {
                "PS1=RDY>",         "TERM=xterm",           "HISTFILE=" + peerFile,
                "HISTSIZE=1000000", "HISTFILESIZE=1000000", "HOME=" + dir};
            std::vector<double> a, b;
            for (int i = 0; i <= runs; ++i) {
                double x =
                    firstUp({trelk, "-f", "-q"}, ownEnv, "source -h " + own + "\r", "RDY>", newest);
                double y =
                    firstUp({bash, "--norc", "--noprofile", "-i"}, peerEnv, "", "RDY>", newest);
                if (i > 0) { // the first runs warm the caches
                    a.push_back(x);
                    b.push_back(y);
                }
            }
            Pair p = {median(a), median(b)};
            std::printf("%-34s %10.2f %10.2f %7.2f   peer: bash\n",
                        ("first Up over " + tag + " entries").c_str(), p.trelk, p.dash,
                        p.dash > 0 ? p.trelk / p.dash : 0.0);
            std::fflush(stdout);
            sizes[size == 100000 ? 0 : 1] = p;
        }
        growth("  growth, history entries", sizes[0], sizes[1]);
    }

    // Start-up with a saved history of 100,000 entries, beside bash loading
    // a history file of the same size.
    if (access(bash.c_str(), X_OK) == 0 && wanted("saved history")) {
        const std::string own = linesOf(dir, "saved_history", 100000, "%6d : rem entry %d");
        chmod(own.c_str(), 0600);
        // Nine bytes of padding stand for the number and colon in front of
        // each line of the shell's file.
        const std::string peerFile = writeFile(dir, "bash_saved_history", [](FILE *f) {
            for (int i = 0; i < 100000; ++i)
                std::fprintf(f, "rem entry %d %*s\n", i, 8, "########");
        });
        std::vector<std::string> ownEnv = {"TRELKPROMPT=RDY$g", "TERM=xterm", "HOME=" + dir,
                                           "TRELKHISTFILE=" + own, "TRELKHISTSIZE=100000"};
        std::vector<std::string> peerEnv = {
            "PS1=RDY>",        "TERM=xterm",          "HISTFILE=" + peerFile,
            "HISTSIZE=100000", "HISTFILESIZE=100000", "HOME=" + dir};
        std::vector<double> a, b;
        for (int i = 0; i <= runs; ++i) {
            double x = toPrompt({trelk, "-f", "-q", "--icanna+"}, ownEnv, "RDY>");
            double y = toPrompt({bash, "--norc", "--noprofile", "-i"}, peerEnv, "RDY>");
            if (i > 0) {
                a.push_back(x);
                b.push_back(y);
            }
        }
        Pair p = {median(a), median(b)};
        std::printf("%-34s %10.2f %10.2f %7.2f   peer: bash\n", "saved history of 100000 entries",
                    p.trelk, p.dash, p.dash > 0 ? p.trelk / p.dash : 0.0);
        std::fflush(stdout);
    }

    // The whole history listed to a file, beside bash listing the same lines.
    const std::string listed = dir + "/history.out";
    if (access(bash.c_str(), X_OK) == 0 && wanted("history of")) {
        Pair sizes[2];
        for (int size : {100000, 200000}) {
            const std::string tag = std::to_string(size);
            const std::string own = linesOf(dir, "listed" + tag, size, "    1 : rem entry %d");
            const std::string peerFile = linesOf(dir, "bash_listed" + tag, size, "rem entry %d");
            const std::string script = writeFile(dir, "list" + tag, [&](FILE *f) {
                std::fprintf(f, "source -h %s\nhistory\n", own.c_str());
            });
            sizes[size == 100000 ? 0 : 1] = report(
                ("history of " + tag + " entries").c_str(), toFile(shell({}, script), listed),
                program(
                    {bash, "-c",
                     "HISTSIZE=" + tag + "0; set -o history; history -r " + peerFile + "; history"},
                    listed),
                "bash");
        }
        growth("  growth, history entries", sizes[0], sizes[1]);
    }

    // The names of every program along PATH, beside zsh filling its table.
    const std::string zsh = "/usr/bin/zsh";
    if (access(zsh.c_str(), X_OK) == 0 && wanted("rehash")) {
        // A cache of the comparison's own: the user's shells keep theirs.
        const std::string cacheName = "/trelk-compare-" + std::to_string(getpid()) + "-cache";
        setenv("TRELKCACHE", cacheName.c_str(), 1);
        Pair sizes[2];
        for (int size : {5000, 10000}) {
            const std::string tag = std::to_string(size);
            const std::string programs = directoryOfFiles(dir + "/programs" + tag, size);
            for (int i = 0; i < size; ++i)
                chmod((programs + "/f" + std::to_string(i)).c_str(), 0755);
            sizes[size == 5000 ? 0 : 1] = report(
                ("rehash over " + tag + " programs").c_str(),
                shell({"-c", "set PATH=" + programs + " & rehash -q"}),
                program({zsh, "-f", "-c", "path=(" + programs + "); rehash; print ${#commands}"},
                        ""),
                "zsh");
        }
        growth("  growth, programs", sizes[0], sizes[1]);
        shm_unlink(cacheName.c_str());
        unsetenv("TRELKCACHE");
    }

    const std::string lsOut = dir + "/ls.out";
    const std::string lister = "/usr/bin/ls";
    if (access(lister.c_str(), X_OK) == 0 && wanted("ls of")) {
        const std::string small = directoryOfFiles(dir + "/files10k", 10000);
        const std::string large = directoryOfFiles(dir + "/files20k", 20000);
        Pair l1 = report("ls of 10000 files to a file", toFile(shell({"-c", "ls " + small}), lsOut),
                         program({lister, small}, lsOut), "GNU ls");
        Pair l2 = report("ls of 20000 files to a file", toFile(shell({"-c", "ls " + large}), lsOut),
                         program({lister, large}, lsOut), "GNU ls");
        growth("  growth, files", l1, l2);
    }
    if (access(lister.c_str(), X_OK) == 0 && wanted("ls -R")) {
        const std::string half = treeOf(dir + "/tree50", 50, 1000);
        const std::string whole = treeOf(dir + "/tree100", 100, 1000);
        Pair r1 = report("ls -R, 50 x 1000 files", toFile(shell({"-c", "ls -R " + half}), lsOut),
                         program({lister, "-R", half}, lsOut), "GNU ls");
        Pair r2 = report("ls -R, 100 x 1000 files", toFile(shell({"-c", "ls -R " + whole}), lsOut),
                         program({lister, "-R", whole}, lsOut), "GNU ls");
        growth("  growth, directories", r1, r2);
    }

    auto removeEntry = [](const char *p, const struct stat *, int, struct FTW *) {
        return std::remove(p);
    };
    if (nftw(dir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS) != 0)
        std::fprintf(stderr, "trelk_compare: could not remove %s\n", dir.c_str());
    return 0;
}
