// Streams over duplicated descriptors.
//
// Choices made here for POSIX hosts: the duplicate is close-on-exec, so a
// program started meanwhile never holds it (a pipe reader would otherwise
// wait for it), and the buffer is 64 KiB.

#include "platform/platform.h"

#include <fcntl.h>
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

} // namespace trelk::platform
