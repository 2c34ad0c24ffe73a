// Moving the shell's standard output to a file or pipe for a while (the
// output of a whole loop) and back, and keeping the standard descriptors
// taken.
//
// Choices made here for POSIX hosts:
// - Descriptors 0 to 2 are opened on /dev/null when they are closed at
//   start-up, so that no file the process opens later becomes one of them.
// - Standard error moved to a stream without a descriptor of its own (a
//   stream of the C library's custom kind) is that stream standing in for
//   stderr, which the GNU C library allows; programs started meanwhile keep
//   the old descriptor 2.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "platform/streams.h"

namespace trelk::platform {

int redirectStandardOutput(FILE *stream) {
    std::fflush(stdout);
    std::fflush(stream);
    int saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (saved < 0)
        return -1;
    if (::dup2(fileno(stream), 1) < 0) {
        ::close(saved);
        return -1;
    }
    return saved;
}

void restoreStandardOutput(int saved) {
    if (saved < 0)
        return;
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
}

namespace {

// The tied standard error: what standard output holds goes first, then the
// message, to whatever descriptor 2 is now.
ssize_t writeAfterOutput(void *, const char *data, size_t size) {
    std::fflush(stdout);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(2, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

} // namespace

FILE *tieStandardError() {
#if defined(__GLIBC__)
    cookie_io_functions_t io = {nullptr, writeAfterOutput, nullptr, nullptr};
    FILE *tied = ::fopencookie(nullptr, "w", io);
    if (tied == nullptr)
        return nullptr;
    std::setvbuf(tied, nullptr, _IONBF, 0);
    std::fflush(stderr);
    FILE *previous = stderr;
    stderr = tied;
    return previous;
#else
    return nullptr;
#endif
}

void untieStandardError(FILE *previous) {
    if (previous == nullptr)
        return;
    FILE *tied = stderr;
    stderr = previous;
    std::fclose(tied);
}

namespace {

// Standard error streams put aside while a stream without a descriptor
// stood in for them, innermost last.
std::vector<FILE *> setAside;

// The token of a stand-in: below -1, so that it is no descriptor.
int standInToken(size_t depth) {
    return -2 - static_cast<int>(depth);
}

} // namespace

int redirectStandardError(FILE *stream) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::fflush(stream);
    if (::fileno(stream) < 0) {
#if defined(__GLIBC__)
        // A stream of the shell's own kind (a pipe written where the command
        // link is served) has no descriptor to move, and its descriptor
        // must stay non-blocking: messages go through the stream itself,
        // which the C library lets stand in for stderr.
        setAside.push_back(stderr);
        stderr = stream;
        return standInToken(setAside.size() - 1);
#else
        return -1;
#endif
    }
    int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved < 0)
        return -1;
    if (::dup2(fileno(stream), 2) < 0) {
        ::close(saved);
        return -1;
    }
    return saved;
}

void restoreStandardError(int saved) {
    if (saved < -1 && !setAside.empty() && saved == standInToken(setAside.size() - 1)) {
        std::fflush(stderr);
        stderr = setAside.back();
        setAside.pop_back();
        return;
    }
    if (saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
}

void moveStandardStreams(const int standardStreams[3], int saved[3]) {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
        saved[fd] = -1;
        if (standardStreams[fd] == fd)
            continue;
        saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::dup2(standardStreams[fd], fd);
    }
}

void restoreStandardStreams(const int saved[3]) {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd)
        if (saved[fd] >= 0) {
            ::dup2(saved[fd], fd);
            ::close(saved[fd]);
        }
}

bool standardDescriptorsOpen() {
    struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(fds, 3, 0) < 0)
        return false;
    for (const struct pollfd &fd : fds)
        if (fd.revents & POLLNVAL)
            return false;
    return true;
}

void occupyStandardDescriptors() {
    // One call asks about all three: a closed one reports POLLNVAL.
    struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(fds, 3, 0) < 0)
        return;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!(fds[fd].revents & POLLNVAL))
            continue;
        // The lowest free descriptor is this one: those below it are open.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace trelk::platform
