#pragma once
// Searching a directory for names that match a pattern, with each entry's
// attributes, size and time stamps.

#include <cstdint>

#include "platform/paths.h"

namespace trelk::platform {

enum FileAttribute : unsigned {
    ATTR_READONLY = 1,
    ATTR_HIDDEN = 2,
    ATTR_SYSTEM = 4,
    ATTR_LINK = 256, // symbolic link
    ATTR_DIRECTORY = 16,
    ATTR_ARCHIVED = 32,
    ATTR_EXECUTABLE = 512, // a regular file the user may execute
    ATTR_ALL = 55,         // what every caller asks for
    // Not an attribute: the caller needs names only, the other fields of the
    // record stay zero (saves a status call per entry).
    FIND_NAMES_ONLY = 0x10000,
    // Not an attribute: the caller needs the names with their directory and
    // hidden bits only; what the directory itself tells is enough for most
    // entries, so they cost no status call (links and unknown kinds still
    // do, and come with every bit). Sizes, times and attribute sizes stay
    // zero, and so does the executable bit of a plain file.
    FIND_KINDS_ONLY = 0x20000,
    // Not an attribute: every field but the attribute size, which stays 4
    // (saves reading the extended attributes of each entry).
    FIND_NO_ATTRIBUTE_SIZES = 0x40000,
};

// One entry as a search reports it. Stamps are FDATE/FTIME in local time:
// date = (year - 1980) << 9 | month << 5 | day; time = hours << 11 |
// minutes << 5 | seconds / 2.
struct FindRecord {
    std::uint64_t size;
    std::uint32_t eaSize; // 4, plus names and values of user attributes
    std::uint16_t attributes;
    std::uint16_t createdTime, createdDate;
    std::uint16_t accessTime, accessDate;
    std::uint16_t writeTime, writeDate;
    int nameLength;
    char name[MAX_NAME_LENGTH + 1];
};

enum FindResult : int {
    FIND_OK = 0,
    FIND_PATH_NOT_FOUND = 3,
    FIND_NO_MORE_FILES = 18,
    FIND_DRIVE_NOT_FOUND = 15,
};

struct FindState;
using FindHandle = FindState *;

// Searches the directory part of the pattern for names matching its last
// component without regard to case (`*` any run, `?` one character; a
// trailing `.*` also matches names without a dot). Entries whose hidden,
// system or directory bit is not in `attributes` are left out. `.` and `..`
// come as the directory lists them, except in a root directory, which has
// none. On success *handle is open and *record holds the first entry; on
// failure *handle is null.
int findFirst(const char *pattern, unsigned attributes, FindHandle *handle, FindRecord *record);
int findNext(FindHandle handle, FindRecord *record);
void findClose(FindHandle handle); // null is fine
// The record of one path (also a root directory); name is its last component.
int queryPathInfo(const char *path, FindRecord *record);

} // namespace trelk::platform
