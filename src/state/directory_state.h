#pragma once
// The current directory as the shell keeps track of it: the shell variable
// CWD, the directory before the last change (the target of `cd -`), and the
// one operation that changes drive and directory together.

#include "platform/drives.h"
#include "platform/paths.h"

namespace trelk {

// Bytes of the previous-directory text, its NUL included.
constexpr int PREVIOUS_DIRECTORY_SIZE = platform::MAX_PATH_LENGTH;

// Sets the shell variable CWD to the canonical current directory, or to
// "(cannot get current dir)" when it cannot be read.
void updateCwdVariable();

// Changes drive and directory together. A path whose second character is a
// colon names a drive: an unknown drive reports error 0 with the path.
// 0 on success (CWD then follows), non-zero on failure.
int changeDirectory(const char *path);

// The directory that was current before the last change; "." at first.
const char *previousDirectory();
// Stores a copy (cut at a character boundary when it does not fit).
void setPreviousDirectory(const char *path);

// Start-up state: the previous directory back to ".".
void resetDirectoryState();

} // namespace trelk
