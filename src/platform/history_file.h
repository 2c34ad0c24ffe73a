#pragma once
// The file that keeps the history between sessions. Every running shell of
// the user appends to it, so each append is one write(2) of whole lines to a
// descriptor opened with O_APPEND, under a lock (flock on the file) that the
// rare rewrite which cuts the file short holds too: a line is never written
// into a file that is being replaced, nor after half a line. A
// rewrite goes to a new file that is renamed over the old one, so a crash at
// any moment leaves the old content or the new, never less.

#include <cstddef>
#include <string>

namespace trelk::platform {

// Why a file or directory is refused (other failures are error numbers).
enum HistoryRefusal : int {
    HISTORY_FOREIGN = -1,        // belongs to another user
    HISTORY_OPEN_TO_OTHERS = -2, // group or others may write to it
    HISTORY_NOT_REGULAR = -3,    // not a regular file (a directory, a device)
    HISTORY_NOT_DIRECTORY = -4,  // where a directory was wanted
};

// The path made absolute against the working directory as it is now.
std::string absoluteHostPath(const char *path);

// Makes the directory and any missing parents with mode 0700. 0 when it is
// then a directory of this user's that nobody else may write to; a refusal
// or an error number otherwise.
int makeHistoryDirectory(const char *directory);

// The whole file. 0; ENOENT when there is none; a refusal when it is not a
// regular file of this user's closed to writers other than the user.
int readHistoryFile(const char *path, std::string &out);

// Appends the n bytes, which end in a newline, with one write(2); the file
// is made (mode 0600) when missing. When the file does not end in a newline
// (a write cut short by a full disk), a newline goes first in the same
// write. 0, a refusal as for reading, or an error number (ENOSPC when the
// bytes did not all go in).
int appendHistoryFile(const char *path, const char *data, std::size_t n);

// Replaces the file's content by what `cut` makes of it, holding the lock:
// the new content is written to a new file of mode 0600 beside the file (the
// one a symbolic link names), flushed to the disk and renamed over it. 0, a
// refusal, or an error number; on failure the file is left as it was.
using HistoryCut = std::string (*)(const std::string &content, void *context);
int rewriteHistoryFile(const char *path, HistoryCut cut, void *context);

} // namespace trelk::platform
