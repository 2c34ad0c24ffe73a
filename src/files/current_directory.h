#pragma once
// The current directory in the shell's canonical form: the drive letter, a
// colon and the path below the drive's root with `/` ("C:/", "D:/src/trelk")
// when the directory lies under a mapped drive, else the host path itself.

#include "platform/paths.h"

namespace trelk {

// Bytes a buffer for the canonical directory must hold.
constexpr int CURRENT_DIRECTORY_SIZE = platform::MAX_PATH_LENGTH;

// Writes the canonical directory into buffer (CURRENT_DIRECTORY_SIZE bytes)
// and returns a pointer to its NUL. When the directory cannot be read the
// buffer holds only the drive and its colon (or nothing without a drive).
char *current_directory(char *buffer);

// As current_directory into buffer[0..size); 0, or -1 when the directory
// cannot be read (the buffer then holds the drive part only).
int read_current_directory(char *buffer, int size);

// The absolute form of a path with every component as stored on disk and
// the host's own separator ("C:/src/trelk" under a drive), into
// buffer[0..size); 0, or a platform::PathResult when it cannot be made.
int full_true_case_path(char *buffer, const char *path, int size);

} // namespace trelk
