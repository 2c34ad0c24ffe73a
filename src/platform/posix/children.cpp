// Processes that run beside this one: a copy of it that runs a function,
// and programs started in the background that no one waits for.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/descriptors.h"
#include "platform/processes.h"

namespace trelk::platform {

namespace {

void toNullDevice(int fd, int mode) {
    int null = ::open("/dev/null", mode);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

} // namespace

int runInChild(const std::function<int()> &body, const int standardStreams[3],
               const std::vector<int> &close) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Moved above 2 first, so that no stream is overwritten before it moves.
    int moved[3];
    for (int fd = 0; fd < 3; ++fd)
        moved[fd] = standardStreams[fd] == fd ? -1 : ::fcntl(standardStreams[fd], F_DUPFD, 10);
    for (int fd = 0; fd < 3; ++fd)
        if (moved[fd] >= 0) {
            ::dup2(moved[fd], fd);
            ::close(moved[fd]);
        }
    for (int fd : close)
        ::close(fd);
    int result = body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(result & 0xFF);
}

int startInBackground(const char *hostPath, const char *const *argv, bool detach) {
    // The program runs in a grandchild, so that nothing is left for this
    // process to wait for; the child hands its id back through a pipe.
    int report[2];
    if (makePipe(report) != 0)
        return -1;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        return -1;
    }
    if (child == 0) {
        ::close(report[0]);
        if (detach)
            ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // Ctrl+C is meant for the command in the foreground.
            std::signal(SIGINT, SIG_IGN);
            std::signal(SIGQUIT, SIG_IGN);
            toNullDevice(0, O_RDONLY);
            if (detach) {
                toNullDevice(1, O_WRONLY);
                toNullDevice(2, O_WRONLY);
            }
            ::execv(hostPath, const_cast<char **>(argv));
            ::_exit(127);
        }
        ssize_t ignored = ::write(report[1], &grandchild, sizeof grandchild);
        (void)ignored;
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t grandchild = -1;
    if (::read(report[0], &grandchild, sizeof grandchild) != sizeof grandchild)
        grandchild = -1;
    ::close(report[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (grandchild < 0)
        errno = EAGAIN;
    return grandchild;
}

} // namespace trelk::platform
