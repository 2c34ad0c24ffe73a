// The history file on a POSIX host.
//
// Choices made here: the lock is flock(2) on the history file itself. A
// rewrite renames a new file over the old one, so whoever waited for the lock
// checks afterwards that its descriptor still names the file at the path
// and opens it again when not. Files are opened without blocking, so that a
// FIFO put in the file's place cannot hold the shell up.

#include "platform/history_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptors.h"

namespace trelk::platform {

namespace {

// How often an append or a rewrite opens the file again after another shell
// replaced it under its feet.
constexpr int REOPEN_TRIES = 8;

// 0 when the file (or directory, when that is what is wanted) is this
// user's and closed to other writers.
int refusalOf(const struct stat &st, bool directory = false) {
    if (directory && !S_ISDIR(st.st_mode))
        return HISTORY_NOT_DIRECTORY;
    if (!directory && !S_ISREG(st.st_mode))
        return HISTORY_NOT_REGULAR;
    if (st.st_uid != ::geteuid())
        return HISTORY_FOREIGN;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return HISTORY_OPEN_TO_OTHERS;
    return 0;
}

// A descriptor open on the file at the path, checked, locked, and its status
// once locked; -1 and *rc set otherwise.
int openLocked(const char *path, int flags, int lock, int *rc, struct stat *locked) {
    for (int tries = 0; tries < REOPEN_TRIES; ++tries) {
        int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) {
            *rc = errno;
            return -1;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            *rc = errno;
            ::close(fd);
            return -1;
        }
        if ((*rc = refusalOf(st)) != 0) {
            ::close(fd);
            return -1;
        }
        int taken;
        while ((taken = ::flock(fd, lock)) != 0 && errno == EINTR) {
        }
        struct stat now;
        if (taken == 0 && ::fstat(fd, locked) == 0 && ::stat(path, &now) == 0 &&
            now.st_dev == locked->st_dev && now.st_ino == locked->st_ino) {
            *rc = 0;
            return fd;
        }
        int reason = taken != 0 ? errno : 0;
        ::close(fd);
        if (reason != 0) {
            *rc = reason;
            return -1;
        }
        // Replaced while we waited: the file at the path is the one to use.
    }
    *rc = EAGAIN;
    return -1;
}

int readAll(int fd, std::string &out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

std::string absoluteHostPath(const char *path) {
    if (path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr)
        return path;
    std::string whole(here);
    if (whole.empty() || whole.back() != '/')
        whole += '/';
    return whole + path;
}

int makeHistoryDirectory(const char *directory) {
    std::string path(directory);
    // Each missing component in turn, from the top.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st;
    return ::stat(directory, &st) != 0 ? errno : refusalOf(st, true);
}

int readHistoryFile(const char *path, std::string &out) {
    out.clear();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st;
    int rc = ::fstat(fd, &st) != 0 ? errno : refusalOf(st);
    if (rc == 0) {
        out.reserve(static_cast<std::size_t>(st.st_size));
        rc = readAll(fd, out);
    }
    ::close(fd);
    if (rc != 0)
        out.clear();
    return rc;
}

int appendHistoryFile(const char *path, const char *data, std::size_t n) {
    int rc;
    // Exclusive: while a write is under way the file's size already counts
    // part of it, so its last byte says nothing.
    struct stat st;
    int fd = openLocked(path, O_RDWR | O_APPEND | O_CREAT, LOCK_EX, &rc, &st);
    if (fd < 0)
        return rc;
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    ssize_t wrote;
    std::size_t wanted = n;
    if (last != '\n') {
        std::string whole;
        whole.reserve(n + 1);
        whole += '\n';
        whole.append(data, n);
        wanted = whole.size();
        while ((wrote = ::write(fd, whole.data(), wanted)) < 0 && errno == EINTR) {
        }
    } else {
        while ((wrote = ::write(fd, data, n)) < 0 && errno == EINTR) {
        }
    }
    rc = wrote < 0 ? errno : static_cast<std::size_t>(wrote) < wanted ? ENOSPC : 0;
    ::close(fd);
    return rc;
}

int rewriteHistoryFile(const char *path, HistoryCut cut, void *context) {
    int rc;
    struct stat st;
    int fd = openLocked(path, O_RDONLY, LOCK_EX, &rc, &st);
    if (fd < 0)
        return rc;
    std::string content;
    rc = readAll(fd, content);
    std::string kept;
    if (rc == 0)
        kept = cut(content, context);
    if (rc != 0 || kept == content) {
        ::close(fd);
        return rc;
    }
    // Beside the file itself, so that a symbolic link to it stays one.
    char target[PATH_MAX];
    if (::realpath(path, target) == nullptr) {
        rc = errno;
        ::close(fd);
        return rc;
    }
    std::string temporary = std::string(target) + ".XXXXXX";
    int out = ::mkstemp(&temporary[0]);
    if (out < 0) {
        rc = errno;
        ::close(fd);
        return rc;
    }
    ::fchmod(out, 0600);
    errno = 0;
    bool written = writeAll(out, kept.data(), kept.size()) && ::fsync(out) == 0;
    rc = written ? 0 : errno != 0 ? errno : EIO;
    if (::close(out) != 0 && rc == 0)
        rc = errno;
    if (rc == 0 && ::rename(temporary.c_str(), target) != 0)
        rc = errno;
    if (rc != 0)
        ::unlink(temporary.c_str());
    ::close(fd);
    return rc;
}

} // namespace trelk::platform
