// The private directory, the command FIFO, shared-memory objects and the
// shared mutex.
//
// Choices made here for POSIX hosts:
// - The private directory is $XDG_RUNTIME_DIR/trelk when that variable holds
//   an absolute path, else /tmp/trelk-<uid>. It is looked at without
//   following a symbolic link and refused when it is not a directory owned by
//   the user with no access for group and others; nothing is created in a
//   directory that was refused.
// - The FIFO is opened by its reader and by a writer of the shell's own: a
//   reader whose last writer went away would otherwise see an end of file on
//   every poll. The shell's reads are non-blocking, so "nothing waiting" is
//   EAGAIN, never a wait.
// - SIGHUP and SIGTERM remove the FIFO and then run the action that was there
//   before (by default: end the process by that signal).
// - Shared-memory objects are POSIX objects (shm_open), mode 0600, refused
//   when another user owns one or it is open to group or others. A private
//   object is a named one unlinked at once.
// - The shared mutex is a process-shared robust pthread mutex: when its
//   holder dies, the next locker gets it with MUTEX_HOLDER_DIED and it is
//   made consistent again at once.
// - Any process of the user may cut a shared object short, and a mapping
//   past its new end faults (SIGBUS). Accesses to it run under a guard: a
//   SIGBUS handler, installed once, jumps back out of a guarded access that
//   faulted inside the object's mappings and passes every other SIGBUS on
//   to the action that was there before.
// - A robust mutex is linked into a list of its holder thread kept inside
//   the mutexes themselves. One cut short while held cannot be taken off
//   that list, so the next mutex locked would write through the link: the
//   head of an object that the thread's list may still point into (as the
//   system tells, or after a lock or unlock that faulted or was refused) is
//   never given back to the system, only replaced by private memory of the
//   same size.

#include "platform/ipc.h"

#include "foundation/rarely_touched.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <setjmp.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trelk::platform {

static_assert(sizeof(pthread_mutex_t) <= SHARED_MUTEX_SIZE, "room for the shared mutex");

int processId() {
    return static_cast<int>(::getpid());
}

namespace {
// The shell never changes its user: asked once.
uid_t effectiveUser() {
    static const uid_t user = ::geteuid();
    return user;
}
} // namespace

unsigned userId() {
    return static_cast<unsigned>(effectiveUser());
}

bool processAlive(int pid) {
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// ------------------------------------------------------ private directory

namespace {

// 0 when the path is a directory of ours that nobody else may use.
int checkPrivate(const char *path) {
    struct stat st;
    if (::lstat(path, &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != effectiveUser() || (st.st_mode & 077) != 0)
        return EPERM;
    return 0;
}

// Where the private directory is, without looking at it.
int privateDirectoryPath(char *out, int size) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    int n;
    if (runtime && runtime[0] == '/')
        n = std::snprintf(out, static_cast<size_t>(size), "%s/trelk", runtime);
    else
        n = std::snprintf(out, static_cast<size_t>(size), "/tmp/trelk-%u",
                          static_cast<unsigned>(effectiveUser()));
    return n < 0 || n >= size ? ENAMETOOLONG : 0;
}

} // namespace

int privateDirectory(char *out, int size) {
    if (out == nullptr || size <= 0)
        return EINVAL;
    if (int rc = privateDirectoryPath(out, size))
        return rc;
    if (::mkdir(out, 0700) != 0 && errno != EEXIST)
        return errno;
    return checkPrivate(out);
}

namespace {

// The path of a file of the private directory; empty when the directory is
// refused (and then, with `make`, not made either).
std::string privateFile(const char *name, bool make) {
    char path[MAX_PATH_LENGTH];
    int rc = make ? privateDirectory(path, sizeof path) : privateDirectoryPath(path, sizeof path);
    if (rc != 0 || (!make && checkPrivate(path) != 0))
        return std::string();
    return std::string(path) + "/" + name;
}

} // namespace

bool readPrivateFile(const char *name, std::string &out, size_t limit) {
    out.clear();
    std::string file = privateFile(name, false);
    if (file.empty())
        return false;
    // Not blocking: a FIFO put in its place must not hold the reader up.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == effectiveUser() &&
              (st.st_mode & 077) == 0;
    char buffer[65536];
    while (ok && out.size() < limit) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

int replacePrivateFile(const char *name, const void *data, size_t size) {
    std::string file = privateFile(name, true);
    if (file.empty())
        return EPERM;
    std::string fresh = file + "." + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const char *p = static_cast<const char *>(data);
    size_t left = size;
    int rc = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            rc = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && rc == 0)
        rc = errno;
    if (rc == 0 && ::rename(fresh.c_str(), file.c_str()) != 0)
        rc = errno;
    if (rc != 0)
        ::unlink(fresh.c_str());
    return rc;
}

void removePrivateFile(const char *name) {
    std::string file = privateFile(name, false);
    if (!file.empty())
        ::unlink(file.c_str());
}

// ------------------------------------------------------------------- FIFO

int openFifo(const char *path, int *readEnd, int *writeEnd) {
    *readEnd = *writeEnd = -1;
    if (::mkfifo(path, 0600) != 0) {
        if (errno != EEXIST)
            return errno;
        // Left by a shell that had the same process id and did not end
        // cleanly: the directory is ours alone.
        if (::unlink(path) != 0 || ::mkfifo(path, 0600) != 0)
            return errno;
    }
    int r = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (r < 0) {
        int e = errno;
        ::unlink(path);
        return e;
    }
    struct stat st;
    if (::fstat(r, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != effectiveUser()) {
        ::close(r);
        return EPERM;
    }
    int w = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (w < 0) {
        int e = errno;
        ::close(r);
        ::unlink(path);
        return e;
    }
    *readEnd = r;
    *writeEnd = w;
    return 0;
}

int readAvailable(int fd, char *buffer, int size) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -errno;
    }
}

int removeFile(const char *path) {
    return path && ::unlink(path) == 0 ? 0 : errno;
}

namespace {

TRELK_RARELY_TOUCHED char hangupPath[MAX_PATH_LENGTH];
struct sigaction previousHangup, previousTerminate;
bool handlersInstalled = false;

void removeAndPassOn(int sig) {
    if (hangupPath[0])
        ::unlink(hangupPath);
    hangupPath[0] = '\0';
    ::sigaction(sig, sig == SIGHUP ? &previousHangup : &previousTerminate, nullptr);
    ::raise(sig);
}

void installFor(int sig, struct sigaction *previous) {
    struct sigaction now;
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
        return;
    *previous = now;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeAndPassOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, nullptr);
}

} // namespace

void removeOnHangup(const char *path) {
    // Blocked while the path changes, so that a handler never sees half.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    if (path == nullptr || std::strlen(path) >= sizeof hangupPath)
        hangupPath[0] = '\0';
    else
        std::memcpy(hangupPath, path, std::strlen(path) + 1);
    if (!handlersInstalled && hangupPath[0]) {
        handlersInstalled = true;
        installFor(SIGHUP, &previousHangup);
        installFor(SIGTERM, &previousTerminate);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// ------------------------------------------------- shared-memory objects

namespace {

int checkObject(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    if (st.st_uid != effectiveUser() || (st.st_mode & 077) != 0)
        return EPERM;
    return 0;
}

void unmap(SharedObject &object) {
    if (object.base != nullptr)
        ::munmap(object.base, object.mapped);
    object.base = nullptr;
    object.mapped = 0;
}

} // namespace

int openSharedObject(const char *name, SharedObject *object, bool *created) {
    *object = SharedObject();
    *created = false;
    int fd = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        *created = true;
    } else if (errno == EEXIST) {
        fd = ::shm_open(name, O_RDWR, 0600);
    }
    if (fd < 0)
        return errno;
    if (int e = checkObject(fd)) {
        ::close(fd);
        return e;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    object->fd = fd;
    return 0;
}

int openPrivateObject(SharedObject *object) {
    *object = SharedObject();
    char name[64];
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, sizeof name, "/trelk-%d-%ld-%d", static_cast<int>(::getpid()),
                      static_cast<long>(std::time(nullptr)), attempt);
        int fd = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        ::shm_unlink(name);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        object->fd = fd;
        return 0;
    }
    return EEXIST;
}

long long sharedObjectSize(const SharedObject &object) {
    struct stat st;
    if (object.fd < 0 || ::fstat(object.fd, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

int mapSharedObject(SharedObject &object, std::size_t size) {
    if (size == 0) {
        unmap(object);
        return 0;
    }
    // The old mapping stays when the new one cannot be made.
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object.fd, 0);
    if (p == MAP_FAILED)
        return errno;
    unmap(object);
    object.base = static_cast<unsigned char *>(p);
    object.mapped = size;
    return 0;
}

int resizeSharedObject(SharedObject &object, std::size_t size) {
    if (::ftruncate(object.fd, static_cast<off_t>(size)) != 0)
        return errno;
    return mapSharedObject(object, size);
}

int mapSharedHead(SharedObject &object, std::size_t size) {
    if (object.head != nullptr)
        return 0;
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object.fd, 0);
    if (p == MAP_FAILED)
        return errno;
    object.head = static_cast<unsigned char *>(p);
    object.headSize = size;
    return 0;
}

namespace {

// The system's list of the robust mutexes this thread holds, or is taking or
// giving up, begins inside the bytes (it is not followed any further).
bool listedByThisThread(const unsigned char *from, std::size_t n) {
#ifdef SYS_get_robust_list
    struct robust_list_head *list = nullptr;
    std::size_t length = 0;
    if (::syscall(SYS_get_robust_list, 0, &list, &length) != 0 || list == nullptr)
        return false;
    auto inside = [&](const void *p) {
        auto *q = static_cast<const unsigned char *>(p);
        return q >= from && q < from + n;
    };
    return inside(list->list.next) || inside(list->list_op_pending);
#else
    (void)from;
    (void)n;
    return true; // cannot be asked: taken as listed
#endif
}

} // namespace

void closeSharedObject(SharedObject &object) {
    unmap(object);
    if (object.head != nullptr && !object.mutexAdrift &&
        !listedByThisThread(object.head, object.headSize))
        ::munmap(object.head, object.headSize);
    else if (object.head != nullptr)
        // When even that fails, the object's own mapping stays.
        ::mmap(object.head, object.headSize, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    object.head = nullptr;
    object.headSize = 0;
    object.mutexAdrift = false;
    if (object.fd >= 0)
        ::close(object.fd);
    object.fd = -1;
}

int removeSharedObject(const char *name) {
    return ::shm_unlink(name) == 0 ? 0 : errno;
}

// ------------------------------------------------- faults on shared memory

namespace {

struct AccessGuard {
    sigjmp_buf jump;
    const SharedObject *object;
    AccessGuard *outer;
};

thread_local AccessGuard *activeGuard = nullptr;
struct sigaction previousBus;
bool busHandlerInstalled = false;

bool insideMappings(const SharedObject &object, const void *address) {
    auto *p = static_cast<const unsigned char *>(address);
    return (object.base != nullptr && p >= object.base && p < object.base + object.mapped) ||
           (object.head != nullptr && p >= object.head && p < object.head + object.headSize);
}

void onBusError(int sig, siginfo_t *info, void *context) {
    AccessGuard *guard = activeGuard;
    if (guard != nullptr && insideMappings(*guard->object, info->si_addr)) {
        activeGuard = guard->outer;
        siglongjmp(guard->jump, 1);
    }
    // Not a fault of a guarded access: the action that was there before
    // takes it when the instruction faults again (the default ends the
    // process by the signal).
    if (previousBus.sa_flags & SA_SIGINFO) {
        previousBus.sa_sigaction(sig, info, context);
        return;
    }
    ::sigaction(SIGBUS, &previousBus, nullptr);
    busHandlerInstalled = false;
}

void installBusHandler() {
    if (busHandlerInstalled)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    // Not blocked while the handler runs, so that jumping out of it leaves
    // the signal mask as it was without saving it for every access.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    if (::sigaction(SIGBUS, &action, &previousBus) == 0)
        busHandlerInstalled = true;
}

struct Copy {
    void *to;
    const void *from;
    std::size_t n;
};

void copyBytes(void *context) {
    auto *c = static_cast<Copy *>(context);
    std::memcpy(c->to, c->from, c->n);
}

} // namespace

bool guardedAccess(const SharedObject &object, void (*access)(void *context), void *context) {
    installBusHandler();
    AccessGuard guard;
    guard.object = &object;
    guard.outer = activeGuard;
    if (sigsetjmp(guard.jump, 0) != 0)
        return false;
    activeGuard = &guard;
    access(context);
    activeGuard = guard.outer;
    return true;
}

bool readShared(const SharedObject &object, std::size_t offset, void *to, std::size_t n) {
    if (object.base == nullptr || offset > object.mapped || n > object.mapped - offset)
        return false;
    Copy copy{to, object.base + offset, n};
    return guardedAccess(object, copyBytes, &copy);
}

bool writeShared(const SharedObject &object, std::size_t offset, const void *from, std::size_t n) {
    if (object.base == nullptr || offset > object.mapped || n > object.mapped - offset)
        return false;
    Copy copy{object.base + offset, from, n};
    return guardedAccess(object, copyBytes, &copy);
}

// ------------------------------------------------------------ shared mutex

namespace {

struct MutexCall {
    void *memory;
    int timeout;
    int result;
};

int initMutex(void *memory) {
    pthread_mutexattr_t attr;
    if (int e = pthread_mutexattr_init(&attr))
        return e;
    int e = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (e == 0)
        e = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (e == 0) {
        std::memset(memory, 0, SHARED_MUTEX_SIZE);
        e = pthread_mutex_init(static_cast<pthread_mutex_t *>(memory), &attr);
    }
    pthread_mutexattr_destroy(&attr);
    return e;
}

int lockMutex(void *memory, int timeoutMilliseconds) {
    auto *mutex = static_cast<pthread_mutex_t *>(memory);
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMilliseconds / 1000;
    until.tv_nsec += static_cast<long>(timeoutMilliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int e = pthread_mutex_timedlock(mutex, &until);
    if (e == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        return MUTEX_HOLDER_DIED;
    }
    return e;
}

// Runs the call on the mutex, guarded when the mutex lies in the object.
int onMutex(void (*call)(void *), MutexCall &context, const SharedObject *object) {
    if (object == nullptr) {
        call(&context);
        return context.result;
    }
    if (guardedAccess(*object, call, &context))
        return context.result;
    object->mutexAdrift = true;
    return EFAULT;
}

} // namespace

int initSharedMutex(void *memory, const SharedObject *object) {
    MutexCall c{memory, 0, 0};
    return onMutex(
        [](void *p) {
            auto *c = static_cast<MutexCall *>(p);
            c->result = initMutex(c->memory);
        },
        c, object);
}

int lockSharedMutex(void *memory, int timeoutMilliseconds, const SharedObject *object) {
    MutexCall c{memory, timeoutMilliseconds, 0};
    return onMutex(
        [](void *p) {
            auto *c = static_cast<MutexCall *>(p);
            c->result = lockMutex(c->memory, c->timeout);
        },
        c, object);
}

void unlockSharedMutex(void *memory, const SharedObject *object) {
    MutexCall c{memory, 0, 0};
    // Refused when the mutex no longer says this thread holds it (its
    // memory was cut and grown again, or taken over): it stays on the list.
    if (onMutex(
            [](void *p) {
                auto *c = static_cast<MutexCall *>(p);
                c->result = pthread_mutex_unlock(static_cast<pthread_mutex_t *>(c->memory));
            },
            c, object) != 0 &&
        object != nullptr)
        object->mutexAdrift = true;
}

} // namespace trelk::platform
