// Streams over duplicated descriptors, and what a stream holds or shares.
//
// Choices made here for POSIX hosts: the duplicate is close-on-exec, so a
// program started meanwhile never holds it (a pipe reader would otherwise
// wait for it), and the buffer is 64 KiB. The read-ahead of a stream is known
// from the GNU C library's stream fields; with another library there is none.

#include "platform/streams.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelk::platform {

FILE *blockStream(FILE *stream) {
    if (!stream)
        return nullptr;
    std::fflush(stream);
    int fd = ::fcntl(::fileno(stream), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    FILE *block = ::fdopen(fd, "w");
    if (!block) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(block, nullptr, _IOFBF, 1 << 16);
    return block;
}

size_t bufferedInput(FILE *stream, const char **data) {
    *data = nullptr;
#if defined(__GLIBC__)
    if (stream != nullptr && stream->_IO_read_ptr != nullptr &&
        stream->_IO_read_ptr < stream->_IO_read_end) {
        *data = stream->_IO_read_ptr;
        return static_cast<size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
    }
#else
    (void)stream;
#endif
    return 0;
}

size_t outputWaiting(FILE *stream) {
    return stream != nullptr ? __fpending(stream) : 0;
}

bool sharedOutput(FILE *a, FILE *b) {
    struct stat first, second;
    if (a == nullptr || b == nullptr || ::fstat(::fileno(a), &first) != 0 ||
        ::fstat(::fileno(b), &second) != 0)
        return true;
    if (first.st_dev != second.st_dev || first.st_ino != second.st_ino)
        return false;
    struct stat null;
    return !(S_ISCHR(first.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
             null.st_rdev == first.st_rdev);
}

} // namespace trelk::platform
