// Starting programs and waiting for them.
//
// Choices made here for POSIX hosts:
// - Children get the default actions for SIGINT, SIGQUIT and SIGPIPE and an
//   empty signal mask whatever the shell has installed, so Ctrl+C reaches
//   them as it reaches the shell.
// - A program named by its path, with at most its standard streams moved,
//   starts through a child that shares the shell's memory until it becomes
//   the program (the shell waits meanwhile): no copy of the shell is made.
//   No handler of the shell may run in that child: on x86-64 Linux the
//   kernel makes it with every caught signal at its default (clone3 with
//   CLONE_CLEAR_SIGHAND); elsewhere, or when the kernel refuses that, the
//   child is made with every signal blocked and gives the default action to
//   each standard signal that has a handler before it lifts the mask. Only
//   the three signals above are then set, where the C library's posix_spawn
//   would ask about every signal there is. The child also hands back a
//   descriptor to wait on. Anything else (a name looked up along PATH,
//   other file actions) and a host that refuses such a child take
//   posix_spawn.
// - A child ended by a signal gives 128 plus the signal number.
// - Standard output and standard error are flushed before a child starts, so
//   that the shell's own output comes before the child's.
// - The application type is 2 for a name that is, as typed or along PATH, an
//   executable regular file; -1 otherwise.

#include "platform/posix/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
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
    const int *streams;   // descriptors for 0, 1 and 2; null: as they are
    bool defaults;        // SIGINT, SIGQUIT and SIGPIPE get the default action
    bool handlersCleared; // the kernel gave every caught signal its default
    sigset_t mask;        // the program's signal mask
    int error;            // why the program did not start; 0 when it did
};

// Not instrumented by a sanitizer: it runs on a stack that the sanitizer
// does not know, and what it would note there stays with the shell's
// memory after the child has become the program.
#if defined(__has_attribute)
#if __has_attribute(no_sanitize)
#define TRELK_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))
#endif
#endif
#ifndef TRELK_CHILD_CODE
#define TRELK_CHILD_CODE
#endif

TRELK_CHILD_CODE bool takesDefault(int sig) {
    return sig == SIGINT || sig == SIGQUIT || sig == SIGPIPE;
}

TRELK_CHILD_CODE int quickChild(void *context) {
    auto *start = static_cast<QuickStart *>(context);
    // A handler of the shell must never run in this child, which shares
    // the shell's memory. Either the kernel made the child with every
    // caught signal at its default (ignored ones stay ignored), or every
    // signal is blocked here and those that have a handler get the default
    // action (as the program would have it anyway) before the mask is
    // lifted; the real-time signals have no handler in the shell.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int sig = 1; sig < 32; ++sig) {
        const bool forced = start->defaults && takesDefault(sig);
        if (sig == SIGKILL || sig == SIGSTOP || (start->handlersCleared && !forced))
            continue;
        if (!forced) {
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
    if (start->defaults || !start->handlersCleared) // else the mask is this process's
        ::sigprocmask(SIG_SETMASK, &start->mask, nullptr);
    ::execve(start->path, start->argv, environ);
    start->error = errno;
    ::_exit(127);
}

enum { QUICK_REFUSED = -2 };

#if defined(__linux__) && defined(__x86_64__) && defined(SYS_clone3)
// The arguments of clone3 as the kernel takes them.
struct CloneArguments {
    std::uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls, setTid,
        setTidSize, cgroup;
};
constexpr std::uint64_t CLEAR_SIGNAL_HANDLERS = 0x100000000ULL; // CLONE_CLEAR_SIGHAND

// clone3, the child running fn(context) on the stack given (the kernel
// starts it there, so it can return from nothing): in the parent the pid,
// or minus the error number.
[[gnu::noinline]] TRELK_CHILD_CODE long cloneOnStack(CloneArguments *arguments, int (*fn)(void *),
                                                     void *context) {
    long result;
    register int (*function)(void *) asm("r12") = fn;
    register void *argument asm("r13") = context;
    asm volatile("syscall\n\t"
                 "test %%rax, %%rax\n\t"
                 "jnz 1f\n\t"
                 "xor %%ebp, %%ebp\n\t"
                 "mov %%r13, %%rdi\n\t"
                 "call *%%r12\n\t"
                 "mov %%eax, %%edi\n\t"
                 "mov %[exit], %%eax\n\t"
                 "syscall\n\t"
                 "hlt\n"
                 "1:\n\t"
                 : "=a"(result)
                 : "0"(static_cast<long>(SYS_clone3)), "D"(arguments), "S"(sizeof(CloneArguments)),
                   "r"(function), "r"(argument), [exit] "i"(SYS_exit)
                 : "rcx", "r11", "memory");
    return result;
}

// The host refused a child whose handlers the kernel clears (too old a
// kernel): the other way from then on.
bool clearingRefused = false;
#endif

// Starts the program at the host path as described above. The pid, with
// *processFd (when asked for) a descriptor that polls readable once the
// child has ended; -1 with errno set when the program did not start;
// QUICK_REFUSED when the host would not make such a child.
pid_t quickStart(const char *path, const char *const *argv, const int *streams, bool defaults,
                 int *processFd) {
    QuickStart start{path, const_cast<char *const *>(argv), streams, defaults, false, {}, 0};
    alignas(16) unsigned char stack[32 * 1024];
    int fd = -1;
    pid_t pid = -1;
#if defined(__linux__) && defined(__x86_64__) && defined(SYS_clone3)
    if (!clearingRefused) {
        // No handler of this process can run in the child: no need to block
        // anything meanwhile, and the child has this process's mask.
        if (defaults)
            sigemptyset(&start.mask);
        else
            ::sigprocmask(SIG_BLOCK, nullptr, &start.mask);
        start.handlersCleared = true;
        CloneArguments arguments{};
        arguments.flags = CLONE_VM | CLONE_VFORK | CLEAR_SIGNAL_HANDLERS;
        if (processFd != nullptr) {
            arguments.flags |= CLONE_PIDFD;
            arguments.pidfd = reinterpret_cast<std::uint64_t>(&fd);
        }
        arguments.exitSignal = SIGCHLD;
        arguments.stack = reinterpret_cast<std::uint64_t>(stack);
        arguments.stackSize = sizeof stack;
        long made = cloneOnStack(&arguments, quickChild, &start);
        if (made == -ENOSYS || made == -EINVAL || made == -EPERM)
            clearingRefused = true;
        pid = made < 0 ? -1 : static_cast<pid_t>(made);
    }
    if (pid < 0) {
#endif
        sigset_t all, old;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &old);
        start.handlersCleared = false;
        start.mask = old;
        if (defaults)
            sigemptyset(&start.mask);
        int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
#if defined(CLONE_PIDFD)
        if (processFd != nullptr)
            flags |= CLONE_PIDFD;
#endif
        pid = ::clone(quickChild, stack + sizeof stack, flags, &start, &fd);
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        if (pid < 0)
            return QUICK_REFUSED;
#if defined(__linux__) && defined(__x86_64__) && defined(SYS_clone3)
    }
#endif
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

// The read of the watched descriptor once the child has been waited for.
void lastRead(const ChildWatch *watch) {
    if (watch->ended != nullptr)
        watch->ended(watch->context);
    else
        watch->readable(watch->context);
}

// SIGCHLD only interrupts a wait: its handler does nothing else, and the
// status of every child stays for whoever waits for it.
void childEnded(int) {}

// Whether SIGCHLD has the handler above (set once, when first asked).
bool noteChildEnds() {
    static const bool noted = [] {
        struct sigaction action {};
        action.sa_handler = childEnded;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        return ::sigaction(SIGCHLD, &action, nullptr) == 0;
    }();
    return noted;
}

// Waits for the child while serving the watch, with SIGCHLD blocked but
// while the poll is under way (`before` is the mask to restore, SIGCHLD
// aside): a child that ends before the poll leaves the signal pending, so
// the poll ends at once. The exit code, or -1 with errno set.
int waitServingSignalled(pid_t pid, const sigset_t &before, const ChildWatch *watch) {
    sigset_t waiting = before;
    sigdelset(&waiting, SIGCHLD);
    struct pollfd served = {watch->fd, POLLIN, 0};
    int status = 0;
    for (;;) {
        int ready = ::ppoll(&served, 1, nullptr, &waiting);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (served.revents & POLLIN)) {
            // What the lines read run may wait for children of its own,
            // taking this child's signal with theirs: ask before polling on.
            watch->readable(watch->context);
        } else if (ready > 0 && (served.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            served.fd = -1; // nothing more will come; only the child matters
            continue;
        }
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
    }
    if (served.fd >= 0)
        lastRead(watch);
    return resultOf(status);
}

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
    if (watched && noteChildEnds()) {
        // The end of the child is held back from the start until the wait,
        // which alone lets it in: it cannot come before the wait begins.
        sigset_t childEnd, before;
        sigemptyset(&childEnd);
        sigaddset(&childEnd, SIGCHLD);
        ::pthread_sigmask(SIG_BLOCK, &childEnd, &before);
        pid_t pid = startAs(path, argv, nullptr, false);
        int result = -1;
        if (pid >= 0) {
            *started = true;
            result = waitServingSignalled(pid, before, watch);
        }
        int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        errno = error;
        return result;
    }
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
                lastRead(watch);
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
        lastRead(watch);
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
