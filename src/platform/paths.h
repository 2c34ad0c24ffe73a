#pragma once
// Shell paths, the host's path limits and path lists (PATH, CDPATH, ...).
//
// Every path handed to the platform layer is a shell path. `\` and `/` are
// both separators; `X:`, `X:rel` and `X:/abs` name emulated drives
// (TRELKDRIVES); a leading separator is the root of the current drive, or the
// host root when there is no drive. The layer turns them into host paths.
//
// Results: 0 for success; the PATH_* codes below for path operations; -1 for
// other failures unless a function says otherwise.

#include <cstddef>
#include <cstring>

#include "foundation/multibyte.h"

namespace trelk::platform {

constexpr char PATH_SEPARATOR = '/';  // the host's own separator
constexpr char LIST_SEPARATOR = ':';  // PATH, CDPATH, SCRIPTPATH, ... lists
constexpr int MAX_PATH_LENGTH = 4096; // PATH_MAX, bytes including the NUL
constexpr int MAX_NAME_LENGTH = 255;  // one path component, without the NUL
// Whether two file names that differ only in letter case name one file.
constexpr bool FILE_NAMES_FOLD_CASE = false;

inline bool isPathSeparator(char c) {
    return c == '/' || c == '\\';
}

// Calls visit(entry, length) for each entry of a path list (PATH, CDPATH,
// SCRIPTPATH, TRELKDRIVES, ...) in order, empty entries included, until
// visit returns true; true when one did. A null list has no entries.
template <typename Visit> bool forEachListEntry(const char *list, Visit visit) {
    if (list == nullptr)
        return false;
    const char *entry = list;
    for (const char *p = list;; p += charLength(p)) {
        if (*p != '\0' && *p != LIST_SEPARATOR)
            continue;
        if (visit(entry, static_cast<std::size_t>(p - entry)))
            return true;
        if (*p == '\0')
            return false;
        entry = p + 1;
    }
}

// True when the list holds the entry at `entry` (of `length` bytes) earlier
// too: a search along PATH need not ask the same directory twice.
inline bool isRepeatedListEntry(const char *list, const char *entry, std::size_t length) {
    bool repeated = false;
    forEachListEntry(list, [&](const char *earlier, std::size_t n) {
        if (earlier >= entry)
            return true;
        repeated = n == length && std::memcmp(earlier, entry, length) == 0;
        return repeated;
    });
    return repeated;
}

enum PathResult : int {
    PATH_OK = 0,
    PATH_NO_SUCH_DIRECTORY = -1, // also: no such file, not a directory, no access
    PATH_DRIVE_NOT_FOUND = -2,   // `X:` with an unmapped letter
    PATH_TOO_LONG = -3,          // the result does not fit the caller's array
};

} // namespace trelk::platform
