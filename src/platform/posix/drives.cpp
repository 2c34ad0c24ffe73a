// Emulated drive letters, path translation and the current directory.
//
// Choices made here for POSIX hosts:
// - TRELKDRIVES holds items LETTER=DIRECTORY separated by `:`; malformed
//   items are skipped, a later item for the same letter replaces an earlier
//   one, and a relative directory is taken from the start directory. Roots
//   are kept in their physical form (symbolic links resolved) so that they
//   compare with what the kernel reports as the working directory.
// - Paths under a drive are resolved without touching the disk: `.` is
//   dropped, `..` removes the previous component but never climbs above the
//   drive's root (as `cd ..` in a root directory stays there).
// - A path with a drive or with a leading separator under a current drive
//   becomes an absolute host path; a relative path becomes absolute against
//   the drive's current directory when there is a current drive, and is
//   left relative otherwise.
// - When no drive is current and a directory change lands below a mapped
//   drive's root, that drive becomes current.
// - The canonical directory asks the kernel for the working directory; a
//   drive's current directory that the kernel reports outside its root (a
//   symbolic link that leads out) is kept in the drive's own terms.
// - When a caller lets it (keepWorkingDirectory), the kernel's answer is
//   kept while it cannot have changed: this unit makes every change of
//   directory and forgets it then, and a directory asked for again before it
//   changed is watched through every directory above it (directory
//   notification, F_NOTIFY, raising SIGIO): a rename or removal there by any
//   process, or a directory moved into its parent, makes the next question
//   go to the kernel again. Where no watch can be set, every question goes
//   to the kernel. The signal comes for every removal in those directories
//   and every creation in the parent, so only a loop that asks on every line
//   turns this on. Directory notification rather than an inotify instance:
//   closing an instance that held watches waits for the kernel's grace
//   period (milliseconds), on every change of directory and at exit, where
//   dropping a notification costs a close and no wait.

#include "platform/drives.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/file_status.h"
#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelk::platform {

static_assert(MAX_PATH_LENGTH == PATH_MAX, "MAX_PATH_LENGTH follows the host");

namespace {

struct Drive {
    bool mapped = false;
    std::string root; // physical, no trailing `/` except for "/" itself
    std::string dir;  // host path of the drive's current directory
};

Drive drives[26];
char current = 0;

int indexOf(char letter) {
    if (!isAsciiLetter(letter))
        return -1;
    return toUpperChar(letter) - 'A';
}

Drive *driveFor(char letter) {
    int i = indexOf(letter);
    return i >= 0 && drives[i].mapped ? &drives[i] : nullptr;
}

volatile std::sig_atomic_t directoryEvents = 0;

void onDirectoryEvent(int) {
    directoryEvents = 1;
}

// The working directory as the kernel reports it, kept while it cannot have
// changed (see the top of this file). The watches: every directory above it
// (the root cannot move) for a rename or removal of what it holds; the
// parent also for what comes into it, as a directory moved over this one.
// A notification does not say which entry changed: any one makes the next
// question read the directory again.
class WorkingDirectory {
  public:
    // The answer stays valid until the next call.
    const std::string &get() {
        if (lentOnce) {
            lentOnce = false;
            return fresh;
        }
        if (!allowed)
            return fresh = read();
        if (kept && directoryEvents)
            forget(); // as after a change
        if (kept)
            return known;
        fresh = read();
        if (fresh.empty() || unwatchable)
            return fresh;
        if (!askedBefore) {
            askedBefore = true;
            return fresh;
        }
        if (!watch(fresh)) {
            unwatch();
            unwatchable = true;
            return fresh;
        }
        // Read once more: a change made before the watch was set is seen.
        std::string watched = read();
        if (watched != fresh || directoryEvents) {
            unwatch();
            return fresh = watched;
        }
        known = watched;
        kept = true;
        return known;
    }

    void allow(bool on) {
        allowed = on;
        forget();
    }

    // Whether the answer is kept and nothing has told of a change since.
    bool stillKept() {
        if (!allowed)
            return false;
        if (kept && directoryEvents)
            forget();
        return kept;
    }

    // An answer read now that serves the next question as well: start-up
    // asks twice with nothing between.
    const std::string &getAndLend() {
        const std::string &answer = get();
        if (&answer == &fresh)
            lentOnce = true;
        return answer;
    }

    void forget() {
        lentOnce = false;
        ++changes;
        unwatch();
        kept = false;
        askedBefore = false;
        unwatchable = false;
        known.clear();
    }

  private:
    // Most paths fit a small buffer, which spares a fresh process a page of
    // stack; a deeper one gets all the room it may need.
    static std::string read() {
        char small[256];
        if (::getcwd(small, sizeof small))
            return small;
        if (errno != ERANGE)
            return std::string();
        std::string path(PATH_MAX, '\0');
        if (!::getcwd(&path[0], path.size()))
            return std::string();
        path.resize(std::strlen(path.c_str()));
        return path;
    }

    bool watch(const std::string &path) {
        if (!handlerSet) {
            struct sigaction action {};
            action.sa_handler = onDirectoryEvent;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            if (::sigaction(SIGIO, &action, nullptr) != 0)
                return false;
            handlerSet = true;
        }
        directoryEvents = 0;
        if (path == "/")
            return true; // the root neither moves nor goes
        const unsigned long above = DN_RENAME | DN_DELETE | DN_MULTISHOT;
        std::string dir = path;
        for (bool parent = true;; parent = false) {
            dir.erase(dir.rfind('/'));
            const int fd =
                ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return false;
            watches.push_back(fd);
            if (::fcntl(fd, F_NOTIFY, parent ? above | DN_CREATE : above) != 0)
                return false;
            if (dir.empty())
                return true;
        }
    }

    void unwatch() {
        for (int fd : watches)
            ::close(fd);
        watches.clear();
        directoryEvents = 0;
    }

  public:
    unsigned changes = 0; // grows with every change that was seen

  private:
    std::string known;
    std::string fresh;        // the last answer read and not kept
    bool allowed = false;     // a caller lets the answer be kept
    bool kept = false;        // known is the working directory
    bool askedBefore = false; // asked once since the last change
    bool unwatchable = false; // no watch could be set since the last change
    bool handlerSet = false;
    bool lentOnce = false;    // fresh answers the next question
    std::vector<int> watches; // the directories above, each notifying
};

WorkingDirectory working;

const std::string &workingDirectory() {
    return working.get();
}

void forgetWorkingDirectory() {
    working.forget();
}

namespace {
void stopKeepingWorkingDirectory() {
    working.allow(false);
}
} // namespace
TRELK_RESET(Layer::platform, stopKeepingWorkingDirectory);

bool isUnder(const std::string &path, const std::string &root) {
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// "/" for the root itself, else the part after the root ("/src/x").
std::string below(const std::string &path, const std::string &root) {
    if (root == "/")
        return path;
    std::string rest = path.substr(root.size());
    return rest.empty() ? "/" : rest;
}

std::vector<std::string> split(const std::string &path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
            parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// base (absolute) joined with rel, `.` and `..` resolved; `..` stops at the
// first `floor` components.
std::string resolve(const std::string &base, const std::string &rel, size_t floor) {
    std::vector<std::string> parts = split(base);
    if (floor > parts.size())
        floor = parts.size();
    for (const std::string &part : split(rel)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (parts.size() > floor)
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string &part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

size_t depth(const std::string &root) {
    return split(root).size();
}

// The drive's current directory, refreshed from the kernel for the current
// drive.
const std::string &directoryOf(Drive &drive) {
    if (&drive == driveFor(current)) {
        std::string cwd = workingDirectory();
        if (!cwd.empty() && isUnder(cwd, drive.root))
            drive.dir = cwd;
    }
    return drive.dir;
}

// The mapped drive whose root is the longest prefix of the path, or 0.
char driveContaining(const std::string &path) {
    char best = 0;
    size_t bestLength = 0;
    for (int i = 0; i < 26; ++i)
        if (drives[i].mapped && isUnder(path, drives[i].root) &&
            (!best || drives[i].root.size() > bestLength)) {
            best = static_cast<char>('A' + i);
            bestLength = drives[i].root.size();
        }
    return best;
}

std::string physical(const std::string &path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

int copyOut(const std::string &text, char *out, int size) {
    if (!out || size <= 0 || text.size() >= static_cast<size_t>(size))
        return PATH_TOO_LONG;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return PATH_OK;
}

bool hasDrive(const std::string &path) {
    return path.size() >= 2 && path[1] == ':' && indexOf(path[0]) >= 0;
}

// Shell path to host path; the drive letter it names (or 0) in *letter.
int translate(const char *path, std::string &out, char *letter) {
    std::string s(path ? path : "");
    // Double-byte characters stay whole: a trail byte that equals `\` is
    // part of a name.
    for (size_t i = 0; i < s.size(); i += static_cast<size_t>(charLength(&s[i])))
        if (s[i] == '\\')
            s[i] = '/';
    *letter = 0;
    if (s.empty()) {
        out.clear();
        return PATH_OK;
    }
    if (hasDrive(s)) {
        Drive *drive = driveFor(s[0]);
        if (!drive)
            return PATH_DRIVE_NOT_FOUND;
        *letter = toUpperChar(s[0]);
        std::string rest = s.substr(2);
        if (!rest.empty() && rest[0] == '/') {
            out = resolve(drive->root, rest, depth(drive->root));
        } else {
            const std::string &base = directoryOf(*drive);
            out = resolve(base, rest, isUnder(base, drive->root) ? depth(drive->root) : 0);
        }
        return PATH_OK;
    }
    Drive *drive = driveFor(current);
    if (!drive) {
        out = s;
        return PATH_OK;
    }
    if (s.size() > 1 && s[0] == '/' && s[1] == '/') {
        // Two separators name a host path, as a network name on OS/2 is
        // no path on the current drive: host lists such as PATH use it.
        out = resolve("/", s.substr(1), 0);
    } else if (s[0] == '/') {
        out = resolve(drive->root, s, depth(drive->root));
    } else {
        const std::string &base = directoryOf(*drive);
        out = resolve(base, s, isUnder(base, drive->root) ? depth(drive->root) : 0);
    }
    return PATH_OK;
}

// The shell form of an absolute host path: "X:/..." under a drive (the
// current one first), else the host path.
std::string shellForm(const std::string &host) {
    char letter = current;
    Drive *drive = driveFor(letter);
    if (!drive || !isUnder(host, drive->root)) {
        letter = driveContaining(host);
        drive = driveFor(letter);
    }
    if (!drive)
        return host;
    return std::string(1, letter) + ":" + below(host, drive->root);
}

} // namespace

void resetDrives() {
    for (Drive &drive : drives)
        drive = Drive();
    current = 0;
    // A fresh start may follow a change made behind this unit's back.
    forgetWorkingDirectory();
}
TRELK_RESET(Layer::platform, resetDrives);

namespace {

void setUpDrives(const char *list, bool lend) {
    resetDrives();
    std::string start = lend ? working.getAndLend() : workingDirectory();
    forEachListEntry(list, [&](const char *entry, size_t length) {
        std::string item(entry, length);
        int index = item.size() >= 3 && item[1] == '=' ? indexOf(item[0]) : -1;
        if (index < 0)
            return false;
        std::string dir = item.substr(2);
        if (dir[0] != '/')
            dir = start + "/" + dir;
        std::string root = physical(dir);
        if (root.empty())
            root = resolve("/", dir, 0); // not there now: keep it as written
        drives[index] = {true, root, root};
        return false;
    });
    current = driveContaining(start);
    if (current)
        drives[current - 'A'].dir = start;
}

} // namespace

void initDrives(const char *list) {
    setUpDrives(list, false);
}

void initDrives() {
    setUpDrives(std::getenv("TRELKDRIVES"), false);
}

void initDrivesAndLendDirectory() {
    setUpDrives(std::getenv("TRELKDRIVES"), true);
}

char currentDrive() {
    return current;
}

bool isDriveMapped(char letter) {
    return driveFor(letter) != nullptr;
}

const char *driveRoot(char letter) {
    Drive *drive = driveFor(letter);
    return drive ? drive->root.c_str() : nullptr;
}

int mappedDrives(char *letters) {
    int n = 0;
    for (int i = 0; i < 26; ++i)
        if (drives[i].mapped)
            letters[n++] = static_cast<char>('A' + i);
    letters[n] = '\0';
    return n;
}

int selectDrive(char letter) {
    Drive *drive = driveFor(letter);
    if (!drive)
        return PATH_DRIVE_NOT_FOUND;
    if (Drive *old = driveFor(current))
        directoryOf(*old);
    forgetWorkingDirectory();
    if (::chdir(drive->dir.c_str()) != 0)
        return PATH_NO_SUCH_DIRECTORY;
    current = toUpperChar(letter);
    return PATH_OK;
}

int selectNoDrive(const char *hostPath) {
    if (Drive *old = driveFor(current))
        directoryOf(*old);
    forgetWorkingDirectory();
    if (::chdir(hostPath) != 0)
        return PATH_NO_SUCH_DIRECTORY;
    current = 0;
    return PATH_OK;
}

int driveDirectory(char letter, char *out, int size) {
    Drive *drive = driveFor(letter ? letter : current);
    if (!drive)
        return PATH_DRIVE_NOT_FOUND;
    const std::string &dir = directoryOf(*drive);
    return copyOut(isUnder(dir, drive->root) ? below(dir, drive->root) : "/", out, size);
}

int shellPathOf(const char *hostPath, char *out, int size) {
    std::string host(hostPath ? hostPath : "");
    if (host.empty() || host[0] != '/')
        return copyOut(host, out, size);
    std::string shell = shellForm(host);
    if (shell == host && driveFor(current))
        shell = "/" + host;
    return copyOut(shell, out, size);
}

int translatePath(const char *path, char *out, int size) {
    // No drive named and none current: the host path is the path itself,
    // its backslashes made slashes (a double-byte character stays whole).
    const char *p = path ? path : "";
    if (driveFor(current) == nullptr && !(p[0] != '\0' && p[1] == ':' && indexOf(p[0]) >= 0)) {
        int n = 0;
        for (; *p != '\0'; ++n, ++p) {
            if (out == nullptr || n + 1 >= size)
                return PATH_TOO_LONG;
            if (charLength(p) == 2 && p[1] != '\0') {
                out[n++] = *p++;
                if (n + 1 >= size)
                    return PATH_TOO_LONG;
                out[n] = *p;
            } else {
                out[n] = *p == '\\' ? '/' : *p;
            }
        }
        if (out == nullptr || size <= 0)
            return PATH_TOO_LONG;
        out[n] = '\0';
        return PATH_OK;
    }
    std::string host;
    char letter;
    int rc = translate(path, host, &letter);
    return rc != PATH_OK ? rc : copyOut(host, out, size);
}

int changeDirectory(const char *path) {
    std::string host;
    char letter;
    int rc = translate(path, host, &letter);
    if (rc != PATH_OK)
        return rc;
    if (host.empty())
        return PATH_NO_SUCH_DIRECTORY;
    if (Drive *old = driveFor(current))
        directoryOf(*old); // remember where the old drive was
    forgetWorkingDirectory();
    if (::chdir(host.c_str()) != 0)
        return PATH_NO_SUCH_DIRECTORY;
    std::string cwd = workingDirectory();
    if (!letter)
        letter = current ? current : driveContaining(cwd);
    Drive *drive = driveFor(letter);
    if (drive) {
        current = letter;
        // Kept in the drive's own terms when a link led outside its root.
        drive->dir = isUnder(cwd, drive->root) ? cwd : host;
    }
    return PATH_OK;
}

void keepWorkingDirectory(bool on) {
    working.allow(on);
}

unsigned currentDirectoryStamp() {
    return working.stillKept() ? working.changes : ++working.changes;
}

int currentDirectory(char *out, int size) {
    const std::string &cwd = workingDirectory();
    if (cwd.empty())
        return PATH_NO_SUCH_DIRECTORY;
    Drive *drive = driveFor(current);
    if (drive && !isUnder(cwd, drive->root) && isUnder(drive->dir, drive->root) &&
        physical(drive->dir) == cwd)
        return copyOut(std::string(1, current) + ":" + below(drive->dir, drive->root), out, size);
    return copyOut(shellForm(cwd), out, size);
}

int hostDirectory(char *out, int size) {
    std::string cwd = workingDirectory();
    return cwd.empty() ? PATH_NO_SUCH_DIRECTORY : copyOut(cwd, out, size);
}

int fullPath(const char *path, char *out, int size) {
    std::string host;
    char letter;
    int rc = translate(path, host, &letter);
    if (rc != PATH_OK)
        return rc;
    if (host.empty() || host[0] != '/') {
        std::string cwd = workingDirectory();
        if (cwd.empty())
            return PATH_NO_SUCH_DIRECTORY;
        host = resolve(cwd, host, 0);
    } else {
        host = resolve("/", host, 0);
    }
    return copyOut(shellForm(host), out, size);
}

namespace {

void fillStatus(const struct stat &st, FileStatus *status) {
    status->exists = true;
    status->isDirectory = S_ISDIR(st.st_mode);
    status->size = static_cast<std::uint64_t>(st.st_size);
    static const uid_t user = ::geteuid();
    status->ownedByUser = st.st_uid == user;
    status->othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    status->device = static_cast<std::uint64_t>(st.st_dev);
    status->inode = static_cast<std::uint64_t>(st.st_ino);
#if defined(__APPLE__)
    const struct timespec &written = st.st_mtimespec;
    const struct timespec &changed = st.st_ctimespec;
#else
    const struct timespec &written = st.st_mtim;
    const struct timespec &changed = st.st_ctim;
#endif
    status->modified = static_cast<std::int64_t>(written.tv_sec) * 1000000000 + written.tv_nsec;
    status->changed = static_cast<std::int64_t>(changed.tv_sec) * 1000000000 + changed.tv_nsec;
}

} // namespace

int fileStatus(const char *path, FileStatus *status) {
    *status = {};
    char host[PATH_MAX];
    struct stat st;
    if (translatePath(path, host, sizeof host) != PATH_OK || !*host || ::stat(host, &st) != 0)
        return -1;
    fillStatus(st, status);
    return 0;
}

bool mayExecute(const char *path) {
    char host[PATH_MAX];
    struct stat st;
    return translatePath(path, host, sizeof host) == PATH_OK && *host && ::stat(host, &st) == 0 &&
           S_ISREG(st.st_mode) && ::access(host, X_OK) == 0;
}

int streamStatus(FILE *stream, FileStatus *status) {
    *status = {};
    struct stat st;
    if (stream == nullptr || ::fstat(::fileno(stream), &st) != 0)
        return -1;
    fillStatus(st, status);
    return 0;
}

bool fileExists(const char *path) {
    FileStatus status;
    return fileStatus(path, &status) == 0;
}

bool isDirectory(const char *path) {
    FileStatus status;
    return fileStatus(path, &status) == 0 && status.isDirectory;
}

FILE *openFile(const char *path, const char *mode) {
    char host[PATH_MAX];
    if (translatePath(path, host, sizeof host) != PATH_OK || !*host)
        return nullptr;
    // Files the shell opens for itself are not handed on to the programs it
    // starts meanwhile.
    std::string closing = std::string(mode ? mode : "r") + "e";
    return std::fopen(host, closing.c_str());
}

namespace {

// Runs a directory call on the host form of the path: 0 or an errno value.
int onHostPath(const char *path, int (*call)(const char *)) {
    char host[PATH_MAX];
    int rc = translatePath(path, host, sizeof host);
    if (rc == PATH_TOO_LONG)
        return ENAMETOOLONG;
    if (rc != PATH_OK || !*host)
        return ENOENT;
    return call(host) == 0 ? 0 : errno;
}

} // namespace

int makeDirectory(const char *path) {
    return onHostPath(path, [](const char *host) { return ::mkdir(host, 0777); });
}

int removeDirectory(const char *path) {
    return onHostPath(path, ::rmdir);
}

} // namespace trelk::platform
