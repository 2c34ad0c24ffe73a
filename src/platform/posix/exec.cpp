// Replacing the shell with another program.
//
// Choices made here for POSIX hosts:
// - exec looks the program up as execvp would before it touches anything,
//   then restores the terminal, removes the shell's own files and replaces
//   the process; the shell's exit routine does not run. Standard input that
//   the shell read ahead goes back into a file by a seek; from a pipe, a
//   helper process (a grandchild, never waited for) writes those bytes and
//   then the rest of the input into a new pipe that the program reads.

#include "platform/processes.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdio_ext.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/ipc.h"
#include "platform/posix/spawn.h"
#include "platform/shell_files.h"
#include "platform/streams.h"
#include "platform/terminal_settings.h"

extern char **environ;

namespace trelk::platform {

namespace {

// The read-ahead that a pipe cannot take back: those bytes, then whatever
// is still to come on descriptor 0, written into a new pipe whose reading
// end becomes descriptor 0. The writer is a grandchild, so that no one has
// to wait for it; it ends with its input or when no one reads any more.
bool feedReadAhead(const std::string &readAhead) {
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        if (::fork() != 0)
            ::_exit(0);
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        ::dup2(fds[1], 1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, 2);
        // Nothing else of the shell's is held open: a reader of its output
        // must see the end of it when the program ends.
        for (int fd = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < last && fd < 65536;
             ++fd)
            ::close(fd);
        if (!writeAll(1, readAhead.data(), readAhead.size()))
            ::_exit(1);
        char block[65536];
        for (;;) {
            ssize_t n = ::read(0, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !writeAll(1, block, static_cast<size_t>(n)))
                ::_exit(0);
        }
    }
    ::close(fds[1]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    bool moved = ::dup2(fds[0], 0) == 0;
    ::close(fds[0]);
    return moved;
}

} // namespace

int execProgram(const char *const *argv) {
    const int keep[3] = {-1, -1, -1};
    return execProgram(argv, keep);
}

int execProgram(const char *const *argv, const int standardStreams[3]) {
    if (!argv || !argv[0] || !*argv[0])
        return -1;
    // Found first: a program that is not there must leave the shell as it
    // was, its terminal and its files included.
    std::string program;
    if (!resolveProgram(argv[0], program))
        return -1;
    publishDeferredEntries();
    std::fflush(stdout);
    std::fflush(stderr);
    // Input read ahead goes to the program, so that it reads on where the
    // shell stopped: a file takes it back; a pipe's is handed on.
    std::string readAhead;
    if (standardStreams[0] < 0 && !isTerminal(0) && ::lseek(0, 0, SEEK_CUR) < 0) {
        const char *data = nullptr;
        size_t n = bufferedInput(stdin, &data);
        readAhead.assign(data ? data : "", data ? n : 0);
    }
    std::fflush(stdin);
    restoreTerminal();
    removeShellFiles();
    // The shell's own streams come back if the program does not start.
    int saved[3];
    for (int fd = 0; fd < 3; ++fd)
        saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd < 3; ++fd)
        if (standardStreams[fd] >= 0 && standardStreams[fd] != fd)
            ::dup2(standardStreams[fd], fd);
    bool fed = !readAhead.empty() && feedReadAhead(readAhead);
    ::execvp(program.c_str(), const_cast<char **>(argv));
    int error = errno;
    for (int fd = 0; fd < 3; ++fd) {
        // Once fed through the pipe, the shell reads on from there what it
        // had read ahead, and so must not keep it twice.
        if (saved[fd] >= 0 && !(fd == 0 && fed))
            ::dup2(saved[fd], fd);
        closeDescriptor(saved[fd]);
    }
    if (fed)
        __fpurge(stdin);
    errno = error;
    return -1;
}

int endWithProgram(const char *hostPath, const char *const *argv) {
    const char *data = nullptr;
    if (!hostPath || !argv || !argv[0] || haveShellFiles() || bufferedInput(stdin, &data) > 0) {
        errno = EBUSY;
        return -1;
    }
    if (std::fflush(stdout) != 0 || std::fflush(stderr) != 0)
        return -1;
    restoreTerminal();
    // What a started child gets (spawn.cpp): Ctrl+C, quit and a closed pipe
    // act on the program, and no signal is blocked.
    const int defaults[] = {SIGINT, SIGQUIT, SIGPIPE};
    struct sigaction previous[3];
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int i = 0; i < 3; ++i)
        ::sigaction(defaults[i], &byDefault, &previous[i]);
    sigset_t none, mask;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, &mask);
    ::execve(hostPath, const_cast<char **>(argv), environ);
    int error = errno;
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    for (int i = 0; i < 3; ++i)
        ::sigaction(defaults[i], &previous[i], nullptr);
    errno = error;
    return -1;
}

int replaceProcess(const char *hostPath, const char *const *argv) {
    ::execve(hostPath, const_cast<char **>(argv), environ);
    return -1;
}

} // namespace trelk::platform
