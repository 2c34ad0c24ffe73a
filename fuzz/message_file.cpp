// Message files are read line by line; any bytes must load without harm.
#include "foundation/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char path[] = "/tmp/trelk-fuzz-msg-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        unlink(path);
        return 0;
    }
    close(fd);
    trelk::loadMessages(path);
    for (int code = 0; code < trelk::MESSAGE_COUNT; ++code)
        if (trelk::messageText(code) == nullptr)
            abort();
    trelk::resetMessages();
    unlink(path);
    return 0;
}
