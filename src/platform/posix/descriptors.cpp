// Descriptors: opening, reading and writing them whole, pipes.

#include "platform/descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelk::platform {

int openDescriptor(const char *hostPath, OpenMode mode) {
    // Any mode other than OPEN_READ and OPEN_WRITE appends.
    int flags = mode == OPEN_READ    ? O_RDONLY
                : mode == OPEN_WRITE ? O_WRONLY | O_CREAT | O_TRUNC
                                     : O_WRONLY | O_CREAT | O_APPEND;
    // Close-on-exec is set in the open itself, so no child started meanwhile can inherit the
    // descriptor; the umask narrows 0666.
    return ::open(hostPath, flags | O_CLOEXEC, 0666);
}

bool isDirectoryDescriptor(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a single attempt: a short count or EINTR is left to the caller, as readToEnd's loop shows.
long readDescriptor(int fd, char *buffer, std::size_t size) {
    return static_cast<long>(::read(fd, buffer, size));
}

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write returning 0 sets no errno, so EIO gives callers a reason.
            if (n == 0)
                errno = EIO;
            return false;
        }
        // After 3 of 10 bytes, the next pass writes the remaining 7.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Appends to the text and closes the descriptor on success and failure alike; after a failure the
// text keeps what was already read.
bool readToEnd(int fd, std::string &text) {
    char buffer[65536];
    for (;;) {
        long n = readDescriptor(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno.
            int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

int makePipe(int ends[2]) {
    return ::pipe2(ends, O_CLOEXEC) == 0 ? 0 : -1;
}

void closeDescriptor(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace trelk::platform
