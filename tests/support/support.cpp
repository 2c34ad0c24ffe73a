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
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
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

void makeParents(const std::string &path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

} // namespace

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/trelk-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // Resolve symbolic links so that paths compare equal to what getcwd says.
    char real[4096];
    dir = realpath(name.data(), real) ? real : name.data();
}

TempDir::~TempDir() {
    removeTree(dir);
}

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

RunResult run(const std::vector<std::string> &argv, const RunOptions &options) {
    RunResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> envText;
    if (options.clearEnv) {
        envText = environmentOf(options.env);
    } else {
        for (char **e = environ; *e; ++e) {
            std::string s = *e;
            std::string name = s.substr(0, s.find('='));
            if (options.env.count(name) == 0)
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
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    size_t written = 0;
    if (options.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    struct timespec startTime;
    clock_gettime(CLOCK_MONOTONIC, &startTime);
    int openOutputs = 2;
    char chunk[65536];
    int status = 0;
    bool exited = false;
    while (openOutputs > 0) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - startTime.tv_sec > options.timeoutSeconds) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        struct pollfd fds[3];
        int n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (out[0] >= 0) {
            fds[n] = {out[0], POLLIN, 0};
            outIndex = n++;
        }
        if (err[0] >= 0) {
            fds[n] = {err[0], POLLIN, 0};
            errIndex = n++;
        }
        if (in[1] >= 0) {
            fds[n] = {in[1], POLLOUT, 0};
            inIndex = n++;
        }
        int ready = poll(fds, static_cast<nfds_t>(n), exited ? 100 : 20);
        if (ready < 0 && errno != EINTR)
            break;
        // Once the program has ended, a quiet pipe means that only something
        // it started in the background still holds it open.
        if (ready == 0 && exited)
            break;
        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w =
                write(in[1], options.input.data() + written, options.input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            if (w < 0 && errno != EAGAIN) {
                written = options.input.size();
            }
            if (written >= options.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
        for (int which : {outIndex, errIndex}) {
            if (which < 0 || !(fds[which].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            int &fd = which == outIndex ? out[0] : err[0];
            ssize_t r = read(fd, chunk, sizeof chunk);
            if (r > 0) {
                (which == outIndex ? result.out : result.err).append(chunk, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
                --openOutputs;
            }
        }
    }
    for (int fd : {in[1], out[0], err[0]})
        if (fd >= 0)
            close(fd);
    if (!exited)
        waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    // Children it left in its process group (background starts) go too.
    if (!options.keepBackground || result.timedOut)
        kill(-pid, SIGKILL);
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

RunResult runShell(const std::string &input, RunOptions options,
                   const std::vector<std::string> &extra) {
    std::vector<std::string> argv = {trelkPath(), "-f", "--prompt_even_piped-"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    options.input = input;
    RunResult r = run(argv, options);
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
            std::string copy(static_cast<size_t>(name.length) + 1, '\0');
            copy.resize(static_cast<size_t>(copyRedirectName(name, &copy[0]) - copy.data()));
            seen.push_back(std::to_string(stream) + ">" + copy);
        }
        if (t == TERM_END)
            return seen;
        seen.push_back("|");
        p.cursor = p.next;
    }
}

} // namespace trelk::test
