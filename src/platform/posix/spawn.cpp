// Starting programs and waiting for them.
//
// Choices made here for POSIX hosts:
// - Children are started with posix_spawn; they get the default actions for
//   SIGINT, SIGQUIT and SIGPIPE and an empty signal mask whatever the shell
//   has installed, so Ctrl+C reaches them as it reaches the shell.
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
#include <poll.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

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
              const posix_spawn_file_actions_t *actions, bool alongPath) {
    publishDeferredEntries();
    std::fflush(stdout);
    std::fflush(stderr);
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
            const posix_spawn_file_actions_t *actions) {
    return startAs(program, argv, actions, program.find('/') == std::string::npos);
}

int spawnFileWait(const char *path, const char *const *argv, const ChildWatch *watch,
                  bool *started) {
    *started = false;
    if (!path || !*path || !argv || !argv[0]) {
        errno = ENOENT;
        return -1;
    }
    pid_t pid = startAs(path, argv, nullptr, false);
    if (pid < 0)
        return -1;
    *started = true;
    return waitServing(pid, watch);
}

int waitServing(pid_t pid, const ChildWatch *watch) {
    if (watch == nullptr || watch->fd < 0)
        return waitFor(pid);
    int processFd = -1;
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        if (standardStreams[fd] != fd)
            posix_spawn_file_actions_adddup2(&actions, standardStreams[fd], fd);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, hostPath, &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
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
