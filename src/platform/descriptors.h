#pragma once
// Descriptors: files opened for a program's standard streams, reading and
// writing them whole, pipes between programs.

#include <cstddef>
#include <string>

namespace trelk::platform {

enum OpenMode : int {
    OPEN_READ,
    OPEN_WRITE,  // created when missing (mode 0666 less the umask), emptied
    OPEN_APPEND, // created when missing, written at its end
};

// Opens the file at a host path; the descriptor is not inherited by
// programs started later. The descriptor, or -1 with errno set.
int openDescriptor(const char *hostPath, OpenMode mode);
// Whether the descriptor is open on a directory.
bool isDirectoryDescriptor(int fd);
// Up to `size` bytes: their count, 0 at the end, -1 with errno set (EINTR
// when a signal came first, so that the caller can look at what its handler
// noted).
long readDescriptor(int fd, char *buffer, std::size_t size);
// Writes all of it, a write that a signal interrupts tried again; false with
// errno set (EIO when nothing could be written) at the first failure.
bool writeAll(int fd, const char *data, std::size_t size);
// Appends what the descriptor holds up to its end to `text`, then closes
// it; false with errno set (the descriptor closed all the same) when a read
// fails.
bool readToEnd(int fd, std::string &text);
// A pipe whose ends are not inherited by programs started later: 0, or -1
// with errno set.
int makePipe(int ends[2]);
void closeDescriptor(int fd); // -1 is fine

} // namespace trelk::platform
