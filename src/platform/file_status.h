#pragma once
// The status of a file or an open stream, opening files, and making and
// removing directories.

#include <cstdint>
#include <cstdio>

namespace trelk::platform {

struct FileStatus {
    bool exists;
    bool isDirectory;    // following symbolic links
    bool ownedByUser;    // the process's own user owns it
    bool othersMayWrite; // its group or others have write permission
    std::uint64_t size;
    std::uint64_t device, inode; // which file it is
    std::int64_t modified;       // last write, nanoseconds since 1970
    std::int64_t changed;        // last change of the status (which no one can set back)
};
// 0 and the status, or -1 (status all false) when the path cannot be read.
int fileStatus(const char *path, FileStatus *status);
// The same for an open stream.
int streamStatus(FILE *stream, FileStatus *status);
// A regular file this process may execute (asked apart: most callers of
// fileStatus need not know, and the question costs a call of its own).
bool mayExecute(const char *path);
bool fileExists(const char *path);
bool isDirectory(const char *path);
FILE *openFile(const char *path, const char *mode);
int makeDirectory(const char *path);   // 0 or errno
int removeDirectory(const char *path); // 0 or errno

} // namespace trelk::platform
