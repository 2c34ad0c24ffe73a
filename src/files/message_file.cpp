#include "files/message_file.h"

#include <cstdio>

#include "foundation/messages.h"
#include "platform/file_status.h"

namespace trelk {

int loadMessages(const char *fileName) {
    // A shell path: drive letters and either separator.
    FILE *in = platform::openFile(fileName, "r");
    if (in == nullptr)
        return -1;
    int lines = readMessages(in);
    std::fclose(in);
    return lines;
}

} // namespace trelk
