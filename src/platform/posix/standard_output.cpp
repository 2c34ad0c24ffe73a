// Moving the shell's standard output to a file or pipe for a while (the
// output of a whole loop) and back.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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

} // namespace trelk::platform
