// Starting programs and waiting for them.
//
// Choices made here for POSIX hosts:
// - Children get the default actions for SIGINT, SIGQUIT and SIGPIPE and an
//   empty signal mask whatever the shell has installed, so Ctrl+C reaches
//   them as it reaches the shell.
// - A program named by its path, with at most its standard streams moved,
//   starts through a child that shares the shell's memory until it becomes
//   the program (the shell waits meanwhile): no copy of the shell is made,
//   and the child sets only the signals that need it (those with a handler
//   here, and the three above) where the C library's posix_spawn would ask
//   about every signal there is. It also hands back a descriptor of the
//   child to wait on. Anything else (a name looked up along PATH, other
//   file actions) and a host that refuses such a child take posix_spawn.
// - A child ended by a signal gives 128 plus the signal number.
// - Standard output and standard error are flushed before a child starts, so
//   that the shell's own output comes before the child's.
// - The application type is 2 for a name that is, as typed or along PATH, an
//   executable regular file; -1 otherwise.

#include "platform/posix/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/processes.h"

extern char **environ;

namespace trelk::platform {

namespace {

// The host path of a program name: translated when it has a path part,
// else found along PATH (an empty entry is the working directory).
// Apart, so that a name looked up along PATH does not take room on the
// stack for a path it does not translate.
[[gnu::noinline]] bool resolvePath(const char *name, std::string &out) {
    char host[MAX_PATH_LENGTH];
    if (translatePath(name, host, sizeof host) != PATH_OK)
        return false;
    out = host;
    return isExecutableFile(out);
}

class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    posix_spawnattr_t attr;
};

// What the child of a quick start does before it becomes the program. It
// runs on a stack of its own in the shell's memory while the shell waits:
// it writes nothing there but `error`.
struct QuickStart {
    const char *path;
    char *const *argv;
    const int *streams; // descriptors for 0, 1 and 2; null: as they are
    bool defaults;      // SIGINT, SIGQUIT and SIGPIPE get the default action
    sigset_t mask;      // the program's signal mask
    int error;          // why the program did not start; 0 when it did
};

bool takesDefault(int sig) {
    return sig == SIGINT || sig == SIGQUIT || sig == SIGPIPE;
}

int quickChild(void *context) {
    auto *start = static_cast<QuickStart *>(context);
    // Every signal is blocked here. A handler of the shell must never run
    // in this child, which shares the shell's memory: the signals that have
    // one get the default action (as the program would have it anyway), so
    // that none can run once the mask is lifted. The real-time signals have
    // no handler in the shell.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int sig = 1; sig < 32; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        if (!(start->defaults && takesDefault(sig))) {
            struct sigaction now {};
            if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_DFL ||
                now.sa_handler == SIG_IGN)
                continue;
        }
        ::sigaction(sig, &fallback, nullptr);
    }
    if (start->streams != nullptr)
        for (int fd = 0; fd < 3; ++fd)
            if (start->streams[fd] != fd && ::dup2(start->streams[fd], fd) < 0) {
                start->error = errno;
                ::_exit(127);
            }
    ::sigprocmask(SIG_SETMASK, &start->mask, nullptr);
    ::execve(start->path, start->argv, environ);
    start->error = errno;
    ::_exit(127);
}

enum { QUICK_REFUSED = -2 };

// AddressSanitizer keeps its own record of each stack and cannot follow a
// child that runs on the shell's memory: such builds start through
// posix_spawn only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool quickStartAllowed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool quickStartAllowed = false;
#else
constexpr bool quickStartAllowed = true;
#endif
#else
constexpr bool quickStartAllowed = true;
#endif

// Starts the program at the host path as described above. The pid, with
// *processFd (when asked for) a descriptor that polls readable once the
// child has ended; -1 with errno set when the program did not start;
// QUICK_REFUSED when the host would not make such a child.
pid_t quickStart(const char *path, const char *const *argv, const int *streams, bool defaults,
                 int *processFd) {
    if (!quickStartAllowed)
        return QUICK_REFUSED;
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    QuickStart start{path, const_cast<char *const *>(argv), streams, defaults, old, 0};
    if (defaults)
        sigemptyset(&start.mask);
    alignas(16) unsigned char stack[32 * 1024];
    int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
    int fd = -1;
#if defined(CLONE_PIDFD)
    if (processFd != nullptr)
        flags |= CLONE_PIDFD;
#endif
    pid_t pid = ::clone(quickChild, stack + sizeof stack, flags, &start, &fd);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0)
        return QUICK_REFUSED;
    if (start.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (fd >= 0)
            ::close(fd);
        errno = start.error;
        return -1;
    }
    if (processFd != nullptr)
        *processFd = fd;
    return pid;
}

// A program at a host path with its standard streams moved: the quick start
// when the host allows it, else posix_spawn. With `defaults` the program
// gets the signal defaults every child of the shell gets; without, the
// actions and mask of this process.
pid_t startWithStreams(const char *path, const char *const *argv, const int streams[3],
                       bool defaults, int *processFd) {
    if (processFd != nullptr)
        *processFd = -1;
    pid_t pid = quickStart(path, argv, streams, defaults, processFd);
    if (pid != QUICK_REFUSED)
        return pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        if (streams[fd] != fd)
            posix_spawn_file_actions_adddup2(&actions, streams[fd], fd);
    SpawnAttributes attributes;
    pid = -1;
    int rc = posix_spawn(&pid, path, &actions, defaults ? &attributes.attr : nullptr,
                         const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

} // namespace

bool hasPathPart(const char *name) {
    for (const char *p = name; *p; ++p)
        if (isPathSeparator(*p) || *p == ':')
            return true;
    return false;
}

bool isExecutableFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool resolveAlong(const char *list, const char *name, std::string &out) {
    return forEachListEntry(list, [&](const char *dir, std::size_t length) {
        if (isRepeatedListEntry(list, dir, length))
            return false;
        out.assign(dir, length);
        if (out.empty())
            out = ".";
        if (out.back() != '/')
            out += '/';
        out += name;
        return isExecutableFile(out);
    });
}

bool resolveProgram(const char *name, std::string &out) {
    if (!name || !*name)
        return false;
    if (hasPathPart(name))
        return resolvePath(name, out);
    return resolveAlong(std::getenv("PATH"), name, out);
}

std::string programPath(const char *name) {
    if (!hasPathPart(name))
        return name;
    char host[MAX_PATH_LENGTH];
    return translatePath(name, host, sizeof host) == PATH_OK ? std::string(host)
                                                             : std::string(name);
}

int resultOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    errno = ECHILD;
    return -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return resultOf(status);
}

namespace {

pid_t startAs(const std::string &program, const char *const *argv,
              const posix_spawn_file_actions_t *actions, bool alongPath, int *processFd = nullptr) {
    publishDeferredEntries();
    std::fflush(stdout);
    std::fflush(stderr);
    if (processFd != nullptr)
        *processFd = -1;
    if (actions == nullptr && !alongPath) {
        pid_t pid = quickStart(program.c_str(), argv, nullptr, true, processFd);
        if (pid != QUICK_REFUSED)
            return pid;
    }
    SpawnAttributes attributes;
    pid_t pid = -1;
    char **args = const_cast<char **>(argv);
    int rc = alongPath
                 ? posix_spawnp(&pid, program.c_str(), actions, &attributes.attr, args, environ)
                 : posix_spawn(&pid, program.c_str(), actions, &attributes.attr, args, environ);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

} // namespace

pid_t start(const std::string &program, const char *const *argv,
            const posix_spawn_file_actions_t *actions, int *processFd) {
    return startAs(program, argv, actions, program.find('/') == std::string::npos, processFd);
}

int spawnFileWait(const char *path, const char *const *argv, const ChildWatch *watch,
                  bool *started) {
    *started = false;
    if (!path || !*path || !argv || !argv[0]) {
        errno = ENOENT;
        return -1;
    }
    const bool watched = watch != nullptr && watch->fd >= 0;
    int processFd = -1;
    pid_t pid = startAs(path, argv, nullptr, false, watched ? &processFd : nullptr);
    if (pid < 0)
        return -1;
    *started = true;
    return waitServing(pid, processFd, watch);
}

int waitServing(pid_t pid, const ChildWatch *watch) {
    return waitServing(pid, -1, watch);
}

int waitServing(pid_t pid, int processFd, const ChildWatch *watch) {
    if (watch == nullptr || watch->fd < 0) {
        if (processFd >= 0)
            ::close(processFd);
        return waitFor(pid);
    }
    if (processFd >= 0)
        return waitServingDescriptor(pid, processFd, watch);
#if defined(__linux__) && defined(SYS_pidfd_open)
    processFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    struct pollfd fds[2] = {{watch->fd, POLLIN, 0}, {processFd, POLLIN, 0}};
    nfds_t count = processFd >= 0 ? 2 : 1;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            int error = errno;
            if (processFd >= 0)
                ::close(processFd);
            if (fds[0].fd >= 0)
                watch->readable(watch->context);
            if (done < 0) {
                errno = error;
                return -1;
            }
            return resultOf(status);
        }
        int ready = ::poll(fds, count, processFd >= 0 ? -1 : 10);
        if (ready > 0 && (fds[0].revents & POLLIN))
            watch->readable(watch->context);
        else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            fds[0].fd = -1; // nothing more will come; only the child matters
    }
}

namespace {

// Waits for the child, its descriptor polling readable once it has ended,
// while serving the watch; its status, or -1 with errno set.
int statusServing(pid_t pid, int processFd, const ChildWatch *watch) {
    // No need to ask before the first wait: the descriptor tells.
    struct pollfd fds[2] = {{watch->fd, POLLIN, 0}, {processFd, POLLIN, 0}};
    for (;;) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            watch->readable(watch->context);
        else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            fds[0].fd = -1; // nothing more will come; only the child matters
        if (fds[1].revents != 0)
            break;
    }
    ::close(processFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (fds[0].fd >= 0)
        watch->readable(watch->context);
    return status;
}

} // namespace

int waitServingDescriptor(pid_t pid, int processFd, const ChildWatch *watch) {
    int status = statusServing(pid, processFd, watch);
    return status < 0 ? -1 : resultOf(status);
}

int spawnPipelineWait(const PipelineStage *stages, int count, const ChildWatch *watch,
                      const PipelineFailure &failure, bool *started) {
    *started = false;
    if (stages == nullptr || count < 1)
        return -1;
    std::vector<int> pipes(2 * static_cast<size_t>(count - 1), -1);
    for (int i = 0; i + 1 < count; ++i)
        if (::pipe2(&pipes[2 * static_cast<size_t>(i)], O_CLOEXEC) != 0) {
            int error = errno;
            for (int fd : pipes)
                if (fd >= 0)
                    ::close(fd);
            errno = error;
            return -1;
        }
    publishDeferredEntries();
    std::fflush(stdout);
    std::fflush(stderr);
    *started = true;
    const bool watched = watch != nullptr && watch->fd >= 0;
    std::vector<pid_t> pids(static_cast<size_t>(count), -1);
    std::vector<int> processFds(static_cast<size_t>(count), -1);
    std::vector<int> results(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        int streams[3] = {0, 1, 2};
        if (i > 0)
            streams[0] = pipes[2 * static_cast<size_t>(i - 1)];
        if (i + 1 < count)
            streams[1] = pipes[2 * static_cast<size_t>(i) + 1];
        if (stages[i].errorsToOutput)
            streams[2] = streams[1];
        pid_t pid = startWithStreams(stages[i].path, stages[i].argv, streams, true,
                                     watched ? &processFds[static_cast<size_t>(i)] : nullptr);
        if (pid < 0)
            results[static_cast<size_t>(i)] =
                failure.cannotStart(i, errno, streams[2], failure.context);
        pids[static_cast<size_t>(i)] = pid;
    }
    for (int fd : pipes)
        ::close(fd);
    bool byInterrupt = false;
    for (int i = 0; i < count; ++i) {
        pid_t pid = pids[static_cast<size_t>(i)];
        if (pid < 0)
            continue;
        int processFd = processFds[static_cast<size_t>(i)];
#if defined(__linux__) && defined(SYS_pidfd_open)
        if (watched && processFd < 0)
            processFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
        int status = -1;
        if (watched && processFd >= 0) {
            status = statusServing(pid, processFd, watch);
        } else if (watched) {
            // No descriptor of the child: serve the watch as waitServing
            // does (which cannot tell an exit code of 130 from Ctrl+C).
            results[static_cast<size_t>(i)] = waitServing(pid, -1, watch);
            continue;
        } else {
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        int result = status < 0 ? -1 : resultOf(status);
        results[static_cast<size_t>(i)] = result < 0 ? failure.unknownEnd : result;
        byInterrupt =
            byInterrupt || (status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    }
    return byInterrupt ? 128 + SIGINT : results[static_cast<size_t>(count - 1)];
}

int spawnWait(const char *const *argv) {
    if (!argv || !argv[0] || !*argv[0])
        return -1;
    pid_t pid = start(programPath(argv[0]), argv, nullptr);
    return pid < 0 ? -1 : waitFor(pid);
}

int spawnWaitWithOutput(const char *const *argv, FILE *output) {
    if (!argv || !argv[0] || !*argv[0] || !output)
        return -1;
    std::fflush(output);
    int fd = ::fileno(output);
    if (fd < 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd != 1)
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
    pid_t pid = start(programPath(argv[0]), argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid < 0 ? -1 : waitFor(pid);
}

int spawnWait(const char *const *argv, const ChildWatch *watch) {
    if (watch == nullptr || watch->fd < 0)
        return spawnWait(argv);
    if (!argv || !argv[0] || !*argv[0])
        return -1;
    pid_t pid = start(programPath(argv[0]), argv, nullptr);
    return pid < 0 ? -1 : waitServing(pid, watch);
}

int spawnHostWait(const char *program, const char *const *argv) {
    if (!program || !*program || !argv || !argv[0]) {
        errno = ENOENT;
        return -1;
    }
    pid_t pid = start(program, argv, nullptr);
    return pid < 0 ? -1 : waitFor(pid);
}

int applicationType(const char *name) {
    std::string found;
    if (!name || !*name)
        return -1;
    if (!hasPathPart(name) && isExecutableFile(name))
        return 2;
    return resolveProgram(name, found) ? 2 : -1;
}

int startProgram(const char *hostPath, const char *const *argv, const int standardStreams[3]) {
    std::fflush(stdout);
    std::fflush(stderr);
    return startWithStreams(hostPath, argv, standardStreams, false, nullptr);
}

int waitProgram(int pid, bool *byInterrupt) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && byInterrupt != nullptr)
        *byInterrupt = true;
    return resultOf(status);
}

} // namespace trelk::platform
