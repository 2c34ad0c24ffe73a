// Running the command processor on a text, and pipes to and from it.
//
// Choices made here for POSIX hosts:
// - The command pipe replaces the C library's popen: it starts the command
//   processor with "/C" and the text as one argument, never /bin/sh, so no
//   text is re-read by another shell. The processor is the one named by
//   COMSPEC (the shell sets it at start-up), else trelk-cmd along PATH, else
//   trelk-cmd beside the running executable.
// - Once a pipe for writing has been opened the shell ignores SIGPIPE, so that
//   a consumer that quits early (a pager) ends the write with an error rather
//   than ending the shell. Children still get the default action.
// - A command pipe read, written or closed with a watch serves it as
//   spawnWait does. A pipe for writing with a watch is a stream of the C
//   library's own kind (fopencookie) over a non-blocking descriptor, so that
//   a write that finds the pipe full waits where the watch is served.
// - The processor's path is a host path (so is COMSPEC): it names the same
//   file whatever drive is current.
// - A command text that the host refuses as an argument (E2BIG: on Linux one
//   argument may hold less than 128 KiB) reaches the processor through a
//   descriptor instead: "/T 3", descriptor 3 open on an unlinked copy of the
//   text (an anonymous memory file where the host has one, else a private
//   temporary file removed at once).

#include "platform/command_pipes.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <unistd.h>

#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/ipc.h"
#include "platform/paths.h"
#include "platform/posix/spawn.h"
#include "platform/processor_search.h"

namespace trelk::platform {

namespace {

// The processor given, else COMSPEC: a host path as it stands; a path with a
// drive letter or a relative one through the drives; a bare name along PATH.
// Neither given: the one findProcessor finds, else the bare name.
std::string processorFor(const char *processor) {
    std::string found;
    if (!processor || !*processor)
        processor = getEnv("COMSPEC");
    if (processor && *processor) {
        if (processor[0] == '/')
            return processor;
        if (hasPathPart(processor)) {
            char host[MAX_PATH_LENGTH];
            if (translatePath(processor, host, sizeof host) == PATH_OK)
                return host;
            return processor;
        }
        return resolveProgram(processor, found) ? found : std::string(processor);
    }
    return findProcessor(found) == 0 ? found : std::string(PROCESSOR_NAME);
}

// A close-on-exec descriptor above 9 on a copy of the text that no other
// process can reach, positioned at its start; -1 with errno set.
int textDescriptor(const char *text) {
    int fd = -1;
#if defined(__linux__) && defined(MFD_CLOEXEC)
    fd = ::memfd_create("trelk-command-text", MFD_CLOEXEC);
#endif
    if (fd < 0) {
        const char *dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/trelk-text-XXXXXX";
        fd = ::mkstemp(&name[0]); // mode 0600
        if (fd < 0)
            return -1;
        ::unlink(name.c_str());
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (!writeAll(fd, text, std::strlen(text)) || ::lseek(fd, 0, SEEK_SET) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (fd < 10) {
        int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        int error = errno;
        ::close(fd);
        errno = error;
        fd = high;
    }
    return fd;
}

// Starts the processor on the text with "/C"; when the host refuses the text
// as an argument, with "/T" and the text on descriptor 3. The actions, when
// given, are extended. The pid, or -1 with errno set.
pid_t startProcessor(const std::string &program, const char *text,
                     posix_spawn_file_actions_t *actions, int *processFd = nullptr) {
    const char *argv[] = {program.c_str(), "/C", text, nullptr};
    pid_t pid = start(program, argv, actions, processFd);
    if (pid >= 0 || errno != E2BIG)
        return pid;
    int fd = textDescriptor(text);
    if (fd < 0)
        return -1;
    posix_spawn_file_actions_t own;
    if (actions == nullptr) {
        posix_spawn_file_actions_init(&own);
        actions = &own;
    }
    char number[4];
    std::snprintf(number, sizeof number, "%d", PROCESSOR_TEXT_DESCRIPTOR);
    posix_spawn_file_actions_adddup2(actions, fd, PROCESSOR_TEXT_DESCRIPTOR);
    const char *viaDescriptor[] = {program.c_str(), PROCESSOR_TEXT_SWITCH, number, nullptr};
    pid = start(program, viaDescriptor, actions);
    int error = errno;
    if (actions == &own)
        posix_spawn_file_actions_destroy(&own);
    ::close(fd);
    errno = error;
    return pid;
}

struct PipeChild {
    FILE *stream;
    pid_t pid;
};

constexpr int MAX_PIPES = 16;
PipeChild pipeChildren[MAX_PIPES];

// The shell's end of a pipe for writing that serves a watch: the descriptor
// is non-blocking, so that a write which finds the pipe full waits in poll,
// where what arrives on the watched descriptor is taken in meanwhile.
struct ServedWriter {
    int fd;
    const ChildWatch *watch;
};

// Writes all of it, or stops at the first failure (EPIPE when the reader
// has gone): the bytes written, errno telling why when fewer.
ssize_t writeServed(void *cookie, const char *data, size_t size) {
    auto *writer = static_cast<ServedWriter *>(cookie);
    const ChildWatch *watch = writer->watch;
    struct pollfd fds[2] = {{writer->fd, POLLOUT, 0}, {watch ? watch->fd : -1, POLLIN, 0}};
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(writer->fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // The pipe is full: wait for room, taking in what the watch has.
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            watch->readable(watch->context);
        else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            fds[1].fd = -1; // nothing more will come there
    }
    return static_cast<ssize_t>(done);
}

int closeServed(void *cookie) {
    auto *writer = static_cast<ServedWriter *>(cookie);
    int rc = ::close(writer->fd);
    delete writer;
    return rc;
}

// A stream on the descriptor, served while its writes wait when there is a
// watch; null (the descriptor left open) when it cannot be made.
FILE *pipeStream(int fd, bool reading, const ChildWatch *watch) {
    if (reading || watch == nullptr || watch->fd < 0)
        return ::fdopen(fd, reading ? "r" : "w");
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return nullptr;
    auto *writer = new ServedWriter{fd, watch};
    cookie_io_functions_t functions{nullptr, writeServed, nullptr, closeServed};
    FILE *stream = ::fopencookie(writer, "w", functions);
    if (!stream) {
        delete writer;
        ::fcntl(fd, F_SETFL, flags);
    }
    return stream;
}

} // namespace

int runProcessor(const char *processor, const char *text) {
    return runProcessor(processor, text, nullptr);
}

int runProcessor(const char *processor, const char *text, const ChildWatch *watch) {
    if (!processor || !*processor || !text) {
        errno = ENOENT;
        return -1;
    }
    const bool watched = watch != nullptr && watch->fd >= 0;
    int processFd = -1;
    pid_t pid = startProcessor(processor, text, nullptr, watched ? &processFd : nullptr);
    return pid < 0 ? -1 : waitServing(pid, processFd, watch);
}

FILE *openCommandPipe(const char *text, const char *mode, const char *processor) {
    return openCommandPipe(text, mode, processor, nullptr);
}

FILE *openCommandPipe(const char *text, const char *mode, const char *processor,
                      const ChildWatch *watch) {
    if (!text || !mode || (mode[0] != 'r' && mode[0] != 'w')) {
        errno = EINVAL;
        return nullptr;
    }
    bool reading = mode[0] == 'r';
    PipeChild *slot = nullptr;
    for (PipeChild &child : pipeChildren)
        if (!child.stream) {
            slot = &child;
            break;
        }
    if (!slot) {
        errno = EMFILE;
        return nullptr;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return nullptr;
    int mine = reading ? fds[0] : fds[1];
    int theirs = reading ? fds[1] : fds[0];
    ::fcntl(mine, F_SETFD, FD_CLOEXEC);

    // The child must not keep the shell's end of any other open pipe: a
    // reader would then never see its end of file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, reading ? 1 : 0);
    posix_spawn_file_actions_addclose(&actions, theirs);

    if (!reading)
        std::signal(SIGPIPE, SIG_IGN);
    std::string program = processorFor(processor);
    pid_t pid = startProcessor(program, text, &actions);
    int error = errno;
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    if (pid < 0) {
        ::close(mine);
        errno = error;
        return nullptr;
    }
    FILE *stream = pipeStream(mine, reading, watch);
    if (!stream) {
        ::close(mine);
        waitFor(pid);
        return nullptr;
    }
    *slot = {stream, pid};
    return stream;
}

int closeCommandPipe(FILE *pipe) {
    return closeCommandPipe(pipe, nullptr);
}

int closeCommandPipe(FILE *pipe, const ChildWatch *watch) {
    for (PipeChild &child : pipeChildren)
        if (pipe && child.stream == pipe) {
            pid_t pid = child.pid;
            child = {nullptr, 0};
            std::fclose(pipe);
            return waitServing(pid, watch);
        }
    return -1;
}

int readCommandPipe(FILE *pipe, char *buffer, int size, const ChildWatch *watch) {
    int fd = pipe ? ::fileno(pipe) : -1;
    if (fd < 0 || !buffer || size <= 0) {
        errno = EINVAL;
        return -1;
    }
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {watch ? watch->fd : -1, POLLIN, 0}};
    for (;;) {
        // Only the watched descriptor is waited for: the pipe is read when
        // poll says it has data or has reached its end.
        if (fds[1].fd >= 0) {
            int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (fds[1].revents & POLLIN)
                watch->readable(watch->context);
            else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
                fds[1].fd = -1; // nothing more will come there
            if (fds[0].revents == 0)
                continue;
        }
        ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

} // namespace trelk::platform
