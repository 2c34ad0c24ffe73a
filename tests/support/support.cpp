#include "support/support.h"

#include "command/lexer.h"
#include "foundation/chr_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <locale.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace trelk::test {

namespace {

void removeTree(const std::string &path) {
    std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
        // Left behind under TMPDIR; nothing else to do in a destructor.
    }
}

// A fresh directory below TMPDIR (else /tmp) whose name starts with the
// prefix; empty when none could be made.
std::string freshDirectory(const char *prefix) {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

void makeParents(const std::string &path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

} // namespace

TempDir::TempDir() {
    std::string made = freshDirectory("trelk-test-");
    if (made.empty())
        throw std::runtime_error("mkdtemp failed");
    // Resolve symbolic links so that paths compare equal to what getcwd says.
    char real[4096];
    dir = realpath(made.c_str(), real) ? real : made;
}

TempDir::~TempDir() {
    removeTree(dir);
}

RuntimeDir::RuntimeDir() : dir(freshDirectory("trelk-run-")) {
    if (dir.empty())
        throw std::runtime_error("mkdtemp failed");
}

RuntimeDir::~RuntimeDir() {
    // Only the shell's own files are in it: nothing to make writable first.
    nftw(
        dir.c_str(),
        [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

namespace {

// Every test program runs with a private directory of its own, so that the
// FIFOs and files that in-process runs leave there never reach the user's.
// Only the process that made it takes it away: a test's child that ends
// with exit() must not remove it under the tests still running.
class ProgramRuntimeDir {
  public:
    ProgramRuntimeDir() : dir(freshDirectory("trelk-run-")), owner(getpid()) {
        if (!dir.empty())
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~ProgramRuntimeDir() {
        if (!dir.empty() && getpid() == owner)
            removeTree(dir);
    }
    ProgramRuntimeDir(const ProgramRuntimeDir &) = delete;
    ProgramRuntimeDir &operator=(const ProgramRuntimeDir &) = delete;

  private:
    std::string dir;
    pid_t owner;
};

ProgramRuntimeDir programRuntimeDir;

} // namespace

std::string TempDir::write(const std::string &name, const std::string &content, int mode) const {
    std::string path = file(name);
    makeParents(path);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    chmod(path.c_str(), static_cast<mode_t>(mode));
    return path;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trimLines(const std::string &text) {
    std::string result;
    for (char c : text) {
        if (c == '\n')
            while (!result.empty() && result.back() == ' ')
                result.pop_back();
        result += c;
    }
    while (!result.empty() && result.back() == ' ')
        result.pop_back();
    return result;
}

std::string takeText(char *text) {
    std::string result = text ? text : "<null>";
    std::free(text);
    return result;
}

std::vector<char *> execVector(const std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (const std::string &s : strings)
        pointers.push_back(const_cast<char *>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> environmentOf(const std::map<std::string, std::string> &env) {
    std::vector<std::string> text;
    for (auto &kv : env)
        text.push_back(kv.first + "=" + kv.second);
    return text;
}

namespace {

// A fresh terminal: the master side and the name of the slave side.
bool openTerminal(int *master, std::string *slaveName) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0)
        return false;
    if (grantpt(*master) != 0 || unlockpt(*master) != 0) {
        close(*master);
        return false;
    }
    *slaveName = ptsname(*master);
    return true;
}

// In the child: the terminal becomes its controlling terminal and its
// standard input, without echo.
void takeTerminal(const std::string &slaveName) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0)
        _exit(126);
    struct termios mode;
    if (tcgetattr(slave, &mode) == 0) {
        mode.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(slave, TCSANOW, &mode);
    }
    dup2(slave, 0);
    close(slave);
}

} // namespace

bool hasEnded(int pid, bool wait, int *status) {
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(pid), &info,
                   WEXITED | WNOWAIT | (wait ? 0 : WNOHANG)) == 0) {
            if (info.si_pid != pid)
                return false;
            if (status)
                *status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
            return true;
        }
        if (errno != EINTR)
            return errno == ECHILD;
    }
}

RunResult run(const std::vector<std::string> &argv, const RunOptions &options) {
    RunResult result;
    int in[2] = {-1, -1}, out[2], err[2];
    std::string slaveName;
    if (options.terminal ? !openTerminal(&in[1], &slaveName) : pipe(in) != 0)
        throw std::runtime_error("no standard input for the program");
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> envText;
    std::unique_ptr<RuntimeDir> runtime;
    if (options.env.count("XDG_RUNTIME_DIR") == 0) {
        runtime = std::make_unique<RuntimeDir>();
        envText.push_back("XDG_RUNTIME_DIR=" + runtime->path());
    }
    if (options.clearEnv) {
        for (const std::string &s : environmentOf(options.env))
            envText.push_back(s);
    } else {
        for (char **e = environ; *e; ++e) {
            std::string s = *e;
            std::string name = s.substr(0, s.find('='));
            if (options.env.count(name) == 0 && name != "XDG_RUNTIME_DIR")
                envText.push_back(s);
        }
        for (auto &kv : options.env)
            envText.push_back(kv.first + "=" + kv.second);
    }
    std::vector<char *> args = execVector(argv), envp = execVector(envText);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A process group of its own (a session on a terminal), so that a
        // time-out ends everything it started.
        if (options.terminal) {
            takeTerminal(slaveName);
        } else {
            setpgid(0, 0);
            dup2(in[0], 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (in[0] >= 0)
        close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    const int input = in[1]; // the pipe's writing end, or the terminal's master side
    fcntl(input, F_SETFL, O_NONBLOCK);

    // On a terminal the input ends with Ctrl+D, and the terminal stays open
    // until the program has ended.
    std::string typed = options.terminal ? options.input + "\x04" : options.input;
    bool typing = !options.terminal || options.atPrompt.empty();
    if (options.terminal && !typing)
        typed = options.atPrompt + typed;
    // Enter sends a carriage return, as on a terminal.
    if (options.terminal)
        for (char &c : typed)
            if (c == '\n')
                c = '\r';
    size_t written = 0;
    bool writing = true;
    bool echoes = options.terminal; // the terminal's output is still drained
    if (typed.empty()) {
        close(in[1]);
        in[1] = -1;
        writing = false;
    }
    struct timespec startTime;
    clock_gettime(CLOCK_MONOTONIC, &startTime);
    int openOutputs = 2;
    char chunk[65536];
    int status = 0;
    bool exited = false;
    while (openOutputs > 0) {
        if (!exited && hasEnded(pid, false))
            exited = true;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - startTime.tv_sec > options.timeoutSeconds) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        struct pollfd fds[4];
        int n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, echoIndex = -1;
        if (out[0] >= 0) {
            fds[n] = {out[0], POLLIN, 0};
            outIndex = n++;
        }
        if (err[0] >= 0) {
            fds[n] = {err[0], POLLIN, 0};
            errIndex = n++;
        }
        if (writing && typing) {
            fds[n] = {input, POLLOUT, 0};
            inIndex = n++;
        }
        if (echoes) {
            fds[n] = {input, POLLIN, 0};
            echoIndex = n++;
        }
        int ready = poll(fds, static_cast<nfds_t>(n), exited ? 100 : 20);
        if (ready < 0 && errno != EINTR)
            break;
        // Once the program has ended, a quiet pipe means that only something
        // it started in the background still holds it open.
        if (ready == 0 && exited)
            break;
        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(input, typed.data() + written, typed.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            if (w < 0 && errno != EAGAIN)
                written = typed.size();
            if (written >= typed.size()) {
                writing = false;
                if (!options.terminal) {
                    close(in[1]);
                    in[1] = -1;
                }
            }
        }
        // What the terminal would show is not wanted; it is only drained.
        if (echoIndex >= 0 && fds[echoIndex].revents != 0) {
            if (!(fds[echoIndex].revents & POLLIN) || read(input, chunk, sizeof chunk) <= 0)
                echoes = false; // every slave side is closed
        }
        for (int which : {outIndex, errIndex}) {
            if (which < 0 || !(fds[which].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            int &fd = which == outIndex ? out[0] : err[0];
            ssize_t r = read(fd, chunk, sizeof chunk);
            if (r > 0) {
                (which == outIndex ? result.out : result.err).append(chunk, static_cast<size_t>(r));
                typing = typing || which == outIndex; // the first prompt is out
            } else if (r == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
                --openOutputs;
            }
        }
    }
    for (int fd : {out[0], err[0]})
        if (fd >= 0)
            close(fd);
    if (!exited)
        hasEnded(pid, true);
    if (in[1] >= 0)
        close(in[1]);
    // Children it left in its process group (background starts) go too;
    // until it is reaped no other process can take the group's number.
    if (!options.keepBackground || result.timedOut)
        kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

RunOptions shellOptions(const TempDir &dir) {
    std::string processor = trelkCmdPath();
    RunOptions options;
    options.cwd = dir.path();
    options.env = {{"HOME", dir.path()},
                   {"PATH", processor.substr(0, processor.rfind('/')) + ":/usr/bin:/bin"}};
    return options;
}

bool waitFor(const std::function<bool()> &condition, int seconds) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (condition())
            return true;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= seconds)
            return false;
        struct timespec tick = {0, 5 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
}

void ShellSession::SetUp() {
    if (trelkPath().empty() || trelkCmdPath().empty())
        GTEST_SKIP() << "the shell is not built";
    options = shellOptions(dir);
    options.env["XDG_RUNTIME_DIR"] = runtimeDir.path();
}

RunResult ShellSession::shell(const std::string &input, const std::vector<std::string> &extra) {
    std::vector<std::string> argv = {trelkPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    return launch(argv, input);
}

RunResult ShellSession::launch(const std::vector<std::string> &argv, const std::string &input) {
    RunOptions o = options;
    o.input = input;
    RunResult r = run(argv, o);
    EXPECT_FALSE(r.timedOut) << input;
    return r;
}

std::string trelkPath() {
    return TRELK_BIN;
}
std::string trelkCmdPath() {
    return TRELK_CMD_BIN;
}

std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> seen;
    Parameter p(line.c_str());
    for (;;) {
        int t = parse(p);
        if (t < 0) {
            seen.push_back("<error>");
            return seen;
        }
        for (int i = 0; i < p.argc; ++i) {
            StrBuffer w;
            copyArgument(p, i, w, 0);
            seen.push_back(std::string(w.text(), static_cast<size_t>(w.length())));
        }
        for (int stream = 0; stream < 3; ++stream) {
            const Word &name = p.redirections[stream].name;
            if (name.start == nullptr)
                continue;
            seen.push_back(std::to_string(stream) + ">" + redirectName(name));
        }
        if (t == TERM_END)
            return seen;
        seen.push_back("|");
        p.cursor = p.next;
    }
}

bool haveLocale(const char *name) {
    locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (!l)
        return false;
    freelocale(l);
    return true;
}

} // namespace trelk::test
