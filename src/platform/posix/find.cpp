// Directory searches and path information.
//
// Choices made here for POSIX hosts:
// - A search reads the directory with readdir and keeps the names that match
//   the last component of the pattern without regard to case: `*` is any
//   run, `?` one character, and a pattern ending in `.*` (or `.`) also takes
//   names without an extension, so that `*.*` lists everything. Double-byte
//   characters are compared whole and exactly.
// - `.` and `..` come as readdir gives them, except in a root directory (a
//   drive's root or `/`), which has neither.
// - Attributes: directory when the entry is one (following symbolic links);
//   read-only when the owner may not write; hidden for names that begin with
//   `.` (other than `.` and `..`); system for anything that is neither a
//   regular file nor a directory (devices, FIFOs, sockets, dangling links);
//   256 for a symbolic link; 512 for a regular file the user may execute
//   (the programs of a POSIX host, whatever their names); archived never. Entries whose hidden,
//   system or directory bit is missing from the attributes asked for are left out.
// - Sizes are 64-bit; a directory has size 0.
// - Stamps are local time in FDATE/FTIME form (two-second units): last write from
//   st_mtime, last access from st_atime, creation from the birth time where
//   statx reports one, else st_ctime. Times before 1980 show as 1980-01-01.
// - eaSize is 4 without user attributes, else 4 plus the bytes of their names
//   (without the "user." prefix) and values.

#include "foundation/multibyte.h"
#include "foundation/name_match.h"
#include "platform/directory_search.h"
#include "platform/drives.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace trelk::platform {

struct FindState {
    DIR *dir = nullptr;
    std::string hostDir; // with a trailing `/`, "" for the working directory
    std::string pattern;
    NameMatcher matcher;
    unsigned attributes = 0;
    bool root = false;
    std::string exact; // a name already reported before the listing
};

namespace {

// The last component of a search pattern: `*` any run, `?` one character,
// the rest itself; `.` or `.*` at the end also takes names without a dot.
void compileFind(const std::string &pattern, NameMatcher &matcher) {
    matcher.clear();
    const char *p = pattern.c_str();
    const char *tail = nullptr; // the `.` that begins a `.`, `.*`, `.**` ... ending
    for (const char *q = p; *q; q += charLength(q))
        if (*q == '.' && q[1 + std::strspn(q + 1, "*")] == '\0') {
            tail = q;
            break;
        }
    while (*p) {
        if (p == tail)
            matcher.markOptionalTail();
        int n = charLength(p);
        if (n == 1 && *p == '*')
            matcher.addStar();
        else if (n == 1 && *p == '?')
            matcher.addAny();
        else
            matcher.addChar(p, n);
        p += n;
    }
}

std::uint16_t dosDate(const std::tm &t) {
    return static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

std::uint16_t dosTime(const std::tm &t) {
    return static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

void stamp(std::time_t when, std::uint16_t *time, std::uint16_t *date) {
    std::tm t;
    if (!localtime_r(&when, &t) || t.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    if (t.tm_year > 80 + 127) {
        t.tm_year = 80 + 127;
        t.tm_mon = 11;
        t.tm_mday = 31;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 58;
    }
    *time = dosTime(t);
    *date = dosDate(t);
}

std::uint32_t extendedAttributeSize(const char *path) {
    std::uint32_t size = 4;
#if defined(__linux__)
    ssize_t length = ::listxattr(path, nullptr, 0);
    if (length <= 0)
        return size;
    std::string names(static_cast<size_t>(length), '\0');
    length = ::listxattr(path, &names[0], names.size());
    if (length <= 0)
        return size;
    for (size_t i = 0; i < static_cast<size_t>(length);) {
        const char *name = names.c_str() + i;
        size_t n = std::strlen(name);
        if (std::strncmp(name, "user.", 5) == 0) {
            ssize_t value = ::getxattr(path, name, nullptr, 0);
            size += static_cast<std::uint32_t>(n - 5 + (value > 0 ? value : 0));
        }
        i += n + 1;
    }
#else
    (void)path;
#endif
    return size;
}

// What describe needs of one directory entry.
struct EntryStatus {
    mode_t mode;
    std::uint64_t size;
    std::time_t accessed, written, created;
};

// One status call per entry: statx gives the birth time along with the rest.
bool statusOf(int dirfd, const char *name, bool follow, EntryStatus *status) {
#if defined(__linux__) && defined(STATX_BTIME)
    struct statx sx;
    if (::statx(dirfd, name, follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &sx) == 0 &&
        (sx.stx_mask & (STATX_TYPE | STATX_MODE)) == (STATX_TYPE | STATX_MODE)) {
        status->mode = sx.stx_mode;
        status->size = sx.stx_size;
        status->accessed = static_cast<std::time_t>(sx.stx_atime.tv_sec);
        status->written = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
        status->created = static_cast<std::time_t>(
            (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec);
        return true;
    }
    if (errno != ENOSYS && errno != EINVAL)
        return false;
#endif
    struct stat st;
    if (::fstatat(dirfd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    status->mode = st.st_mode;
    status->size = static_cast<std::uint64_t>(st.st_size);
    status->accessed = st.st_atime;
    status->written = st.st_mtime;
    status->created = st.st_ctime;
    return true;
}

// Fills everything but the name from the entry at dirfd/name (dirfd may be
// AT_FDCWD with a full path). False when it cannot be read at all.
bool describe(int dirfd, const char *name, const char *fullPath, FindRecord *record,
              bool attributeSize = true) {
    EntryStatus lst;
    if (!statusOf(dirfd, name, false, &lst))
        return false;
    EntryStatus st = lst;
    bool link = S_ISLNK(lst.mode);
    if (link && !statusOf(dirfd, name, true, &st))
        st = lst;
    unsigned attributes = 0;
    if (S_ISDIR(st.mode))
        attributes |= ATTR_DIRECTORY;
    else if (!S_ISREG(st.mode))
        attributes |= ATTR_SYSTEM;
    if (!(st.mode & S_IWUSR))
        attributes |= ATTR_READONLY;
    if (link)
        attributes |= ATTR_LINK;
    // Only files with an execute bit cost the access check.
    if (S_ISREG(st.mode) && (st.mode & (S_IXUSR | S_IXGRP | S_IXOTH)) &&
        ::faccessat(dirfd, name, X_OK, AT_EACCESS) == 0)
        attributes |= ATTR_EXECUTABLE;
    record->attributes = static_cast<std::uint16_t>(attributes);
    record->size = S_ISREG(st.mode) ? st.size : 0;
    stamp(st.created, &record->createdTime, &record->createdDate);
    stamp(st.accessed, &record->accessTime, &record->accessDate);
    stamp(st.written, &record->writeTime, &record->writeDate);
    record->eaSize = attributeSize ? extendedAttributeSize(fullPath) : 4;
    return true;
}

bool isHiddenName(const char *name) {
    return name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool isDotEntry(const char *name) {
    return !std::strcmp(name, ".") || !std::strcmp(name, "..");
}

bool isRootDirectory(const std::string &hostDir) {
    char buf[MAX_PATH_LENGTH];
    if (!::realpath(hostDir.empty() ? "." : hostDir.c_str(), buf))
        return false;
    if (std::strcmp(buf, "/") == 0)
        return true;
    char letters[27];
    mappedDrives(letters);
    for (const char *l = letters; *l; ++l)
        if (std::strcmp(driveRoot(*l), buf) == 0)
            return true;
    return false;
}

// The record for one name of the directory when the search takes it; `kind`
// is the entry type the directory reported (DT_UNKNOWN when none).
bool accept(FindState *state, const char *name, FindRecord *record,
            unsigned char kind = DT_UNKNOWN) {
    const unsigned may = state->attributes;
    if (state->root && isDotEntry(name))
        return false;
    if (!state->matcher.matches(name))
        return false;
    size_t length = std::strlen(name);
    if (length > static_cast<size_t>(MAX_NAME_LENGTH))
        return false;
    std::memset(record, 0, offsetof(FindRecord, name));
    const unsigned kinds = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    if ((may & FIND_KINDS_ONLY) && (kind == DT_DIR || kind == DT_REG)) {
        if (kind == DT_DIR)
            record->attributes = ATTR_DIRECTORY;
    } else if ((may & FIND_KINDS_ONLY) && kind != DT_LNK && kind != DT_UNKNOWN) {
        record->attributes = ATTR_SYSTEM; // a device, a pipe or a socket
    } else if (!(may & FIND_NAMES_ONLY) || (may & kinds) != kinds) {
        const bool attributeSize = !(may & FIND_NO_ATTRIBUTE_SIZES);
        std::string full = attributeSize ? state->hostDir + name : std::string();
        if (!describe(::dirfd(state->dir), name, full.c_str(), record, attributeSize))
            return false; // gone since readdir
    }
    if (isHiddenName(name))
        record->attributes |= ATTR_HIDDEN;
    if (record->attributes & ~may & kinds)
        return false;
    if (may & FIND_NAMES_ONLY)
        std::memset(record, 0, offsetof(FindRecord, name));
    record->nameLength = static_cast<int>(length);
    std::memcpy(record->name, name, length + 1);
    return true;
}

int nextEntry(FindState *state, FindRecord *record) {
    while (struct dirent *entry = ::readdir(state->dir)) {
        if (!state->exact.empty() && state->exact == entry->d_name)
            continue;
        if (accept(state, entry->d_name, record, entry->d_type))
            return FIND_OK;
    }
    return FIND_NO_MORE_FILES;
}

// A name without wildcards: the entry of exactly that name comes first
// (what a lookup of one file wants), the names that differ only in case
// after it.
bool exactEntry(FindState *state, FindRecord *record) {
    const std::string &name = state->pattern;
    if (name.find_first_of("*?") != std::string::npos)
        return false;
    struct stat st;
    if (::fstatat(::dirfd(state->dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !accept(state, name.c_str(), record))
        return false;
    state->exact = name;
    return true;
}

} // namespace

int findFirst(const char *pattern, unsigned attributes, FindHandle *handle, FindRecord *record) {
    *handle = nullptr;
    std::string shell(pattern ? pattern : "");
    // The last component begins after the last separator (a trail byte that
    // equals `\` is none), or after a drive prefix.
    size_t nameStart = shell.size() >= 2 && shell[1] == ':' ? 2 : 0;
    for (const char *p = shell.c_str(); *p; p += charLength(p))
        if (isPathSeparator(*p))
            nameStart = static_cast<size_t>(p - shell.c_str()) + 1;
    std::string dirPart = shell.substr(0, nameStart);
    std::string name = shell.substr(nameStart);
    if (name.empty())
        return FIND_PATH_NOT_FOUND;
    char host[MAX_PATH_LENGTH];
    std::string hostDir;
    if (!dirPart.empty()) {
        int rc = translatePath(dirPart.c_str(), host, sizeof host);
        if (rc == PATH_DRIVE_NOT_FOUND)
            return FIND_DRIVE_NOT_FOUND;
        if (rc != PATH_OK)
            return FIND_PATH_NOT_FOUND;
        hostDir = host;
        if (hostDir.empty() || hostDir.back() != '/')
            hostDir += '/';
    }
    DIR *dir = ::opendir(hostDir.empty() ? "." : hostDir.c_str());
    if (!dir)
        return FIND_PATH_NOT_FOUND;
    auto *state = new FindState;
    state->dir = dir;
    state->hostDir = hostDir;
    state->pattern = name;
    compileFind(name, state->matcher);
    state->attributes = attributes;
    state->root = isRootDirectory(hostDir);
    int rc = exactEntry(state, record) ? FIND_OK : nextEntry(state, record);
    if (rc != FIND_OK) {
        findClose(state);
        return rc;
    }
    *handle = state;
    return FIND_OK;
}

int findNext(FindHandle handle, FindRecord *record) {
    return handle ? nextEntry(handle, record) : FIND_NO_MORE_FILES;
}

void findClose(FindHandle handle) {
    if (!handle)
        return;
    ::closedir(handle->dir);
    delete handle;
}

int queryPathInfo(const char *path, FindRecord *record) {
    char host[MAX_PATH_LENGTH];
    int rc = translatePath(path, host, sizeof host);
    if (rc == PATH_DRIVE_NOT_FOUND)
        return FIND_DRIVE_NOT_FOUND;
    if (rc != PATH_OK || !*host)
        return FIND_PATH_NOT_FOUND;
    std::memset(record, 0, sizeof *record);
    if (!describe(AT_FDCWD, host, host, record))
        return FIND_PATH_NOT_FOUND;
    std::string full(host);
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    size_t slash = full.rfind('/');
    std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    if (name.empty())
        name = "/";
    if (isHiddenName(name.c_str()))
        record->attributes |= ATTR_HIDDEN;
    name.resize(std::min(name.size(), static_cast<size_t>(MAX_NAME_LENGTH)));
    record->nameLength = static_cast<int>(name.size());
    std::memcpy(record->name, name.c_str(), name.size() + 1);
    return FIND_OK;
}

} // namespace trelk::platform
