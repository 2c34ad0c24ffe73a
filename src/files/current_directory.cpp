#include "files/current_directory.h"

#include "platform/drives.h"
#include <cstring>

namespace trelk {

int read_current_directory(char *buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return -1;
    if (platform::currentDirectory(buffer, size) == platform::PATH_OK)
        return 0;
    // Host names are stored in their own case, so nothing here needs the
    // true-case lookup that case-blind file systems need.
    buffer[0] = '\0';
    char drive = platform::currentDrive();
    if (drive != 0 && size >= 3) {
        buffer[0] = drive;
        buffer[1] = ':';
        buffer[2] = '\0';
    }
    return -1;
}

int full_true_case_path(char *buffer, const char *path, int size) {
    if (buffer == nullptr || size <= 0)
        return platform::PATH_TOO_LONG;
    buffer[0] = '\0';
    // The host's names are case-sensitive: every component that exists is
    // already spelled as stored, so making the path absolute (drive kept,
    // `.` and `..` resolved, native separators) is the whole rebuild.
    int rc = platform::fullPath(path, buffer, size);
    if (rc != platform::PATH_OK)
        buffer[0] = '\0';
    return rc;
}

char *current_directory(char *buffer) {
    read_current_directory(buffer, CURRENT_DIRECTORY_SIZE);
    return buffer + std::strlen(buffer);
}

} // namespace trelk
