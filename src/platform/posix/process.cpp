// Processes, the command pipe and the terminal.
//
// Choices made here for POSIX hosts:
// - Children are started with posix_spawn; they get the default actions for
//   SIGINT, SIGQUIT and SIGPIPE and an empty signal mask whatever the shell
//   has installed, so Ctrl+C reaches them as it reaches the shell.
// - A child ended by a signal gives 128 plus the signal number.
// - The command pipe replaces the C library's popen: it starts the command
//   processor with "/C" and the text as one argument, never /bin/sh, so no
//   text is re-read by another shell. The processor is the one named by
//   COMSPEC (the shell sets it at start-up), else trelk-cmd along PATH, else
//   trelk-cmd beside the running executable.
// - Once a pipe for writing has been opened the shell ignores SIGPIPE, so that
//   a consumer that quits early (a pager) ends the write with an error rather
//   than ending the shell. Children still get the default action.
// - Standard output and standard error are flushed before a child starts, so
//   that the shell's own output comes before the child's.
// - exec looks the program up as execvp would before it touches anything,
//   then restores the terminal, removes the shell's own files and replaces
//   the process; the shell's exit routine does not run. Standard input that
//   the shell read ahead goes back into a file by a seek; from a pipe, a
//   helper process (a grandchild, never waited for) writes those bytes and
//   then the rest of the input into a new pipe that the program reads.
// - A command pipe read, written or closed with a watch serves it as
//   spawnWait does. A pipe for writing with a watch is a stream of the C
//   library's own kind (fopencookie) over a non-blocking descriptor, so that
//   a write that finds the pipe full waits where the watch is served.
// - The processor's path is a host path (so is COMSPEC): it names the same
//   file whatever drive is current.
// - A command text that the host refuses as an argument (E2BIG: on Linux one
//   argument may hold less than 128 KiB) reaches the processor through a
//   descriptor instead: "/T 3", descriptor 3 open on an unlinked copy of the
//   text (an anonymous memory file where the host has one, else a private
//   temporary file removed at once).
// - Descriptors 0 to 2 are opened on /dev/null when they are closed at
//   start-up, so that no file the process opens later becomes one of them.
// - The application type is 2 for a name that is, as typed or along PATH, an
//   executable regular file; -1 otherwise.

#include "platform/command_pipes.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/ipc.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/processor_search.h"
#include "platform/shell_files.h"
#include "platform/streams.h"
#include "platform/terminal_settings.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio_ext.h>
#include <string>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <sys/auxv.h>
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

extern char **environ;

namespace trelk::platform {

namespace {

bool hasPathPart(const char *name) {
    for (const char *p = name; *p; ++p)
        if (isPathSeparator(*p) || *p == ':')
            return true;
    return false;
}

bool isExecutableFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The host path of a program name: translated when it has a path part,
// else found along PATH (an empty entry is the working directory).
// Apart, so that a name looked up along PATH does not take room on the
// stack for a path it does not translate.
[[gnu::noinline]] bool resolvePath(const char *name, std::string &out) {
    char host[MAX_PATH_LENGTH];
    if (translatePath(name, host, sizeof host) != PATH_OK)
        return false;
    out = host;
    return isExecutableFile(out);
}

// A bare name along a path list (an empty entry is the working directory).
bool resolveAlong(const char *list, const char *name, std::string &out) {
    return forEachListEntry(list, [&](const char *dir, std::size_t length) {
        if (isRepeatedListEntry(list, dir, length))
            return false;
        out.assign(dir, length);
        if (out.empty())
            out = ".";
        if (out.back() != '/')
            out += '/';
        out += name;
        return isExecutableFile(out);
    });
}

bool resolveProgram(const char *name, std::string &out) {
    if (!name || !*name)
        return false;
    if (hasPathPart(name))
        return resolvePath(name, out);
    return resolveAlong(std::getenv("PATH"), name, out);
}

// The processor given, else COMSPEC: a host path as it stands; a path with a
// drive letter or a relative one through the drives; a bare name along PATH.
// Neither given: the one findProcessor finds, else the bare name.
std::string processorFor(const char *processor) {
    std::string found;
    if (!processor || !*processor)
        processor = getEnv("COMSPEC");
    if (processor && *processor) {
        if (processor[0] == '/')
            return processor;
        if (hasPathPart(processor)) {
            char host[MAX_PATH_LENGTH];
            if (translatePath(processor, host, sizeof host) == PATH_OK)
                return host;
            return processor;
        }
        return resolveProgram(processor, found) ? found : std::string(processor);
    }
    return findProcessor(found) == 0 ? found : std::string(PROCESSOR_NAME);
}

class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    posix_spawnattr_t attr;
};

// The result of a child that ended: its exit code, or 128 plus the signal
// that killed it; -1 (ECHILD) for a status that tells neither.
int resultOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    errno = ECHILD;
    return -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return resultOf(status);
}

// Starts a program: the path is used as it is when it has a separator, else
// looked up along PATH. Returns the pid, or -1 with errno set.
pid_t start(const std::string &program, const char *const *argv,
            const posix_spawn_file_actions_t *actions) {
    publishDeferredEntries();
    std::fflush(stdout);
    std::fflush(stderr);
    SpawnAttributes attributes;
    pid_t pid = -1;
    char **args = const_cast<char **>(argv);
    int rc = program.find('/') != std::string::npos
                 ? posix_spawn(&pid, program.c_str(), actions, &attributes.attr, args, environ)
                 : posix_spawnp(&pid, program.c_str(), actions, &attributes.attr, args, environ);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

bool writeAll(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// A close-on-exec descriptor above 9 on a copy of the text that no other
// process can reach, positioned at its start; -1 with errno set.
int textDescriptor(const char *text) {
    int fd = -1;
#if defined(__linux__) && defined(MFD_CLOEXEC)
    fd = ::memfd_create("trelk-command-text", MFD_CLOEXEC);
#endif
    if (fd < 0) {
        const char *dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/trelk-text-XXXXXX";
        fd = ::mkstemp(&name[0]); // mode 0600
        if (fd < 0)
            return -1;
        ::unlink(name.c_str());
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (!writeAll(fd, text, std::strlen(text)) || ::lseek(fd, 0, SEEK_SET) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (fd < 10) {
        int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        int error = errno;
        ::close(fd);
        errno = error;
        fd = high;
    }
    return fd;
}

// Starts the processor on the text with "/C"; when the host refuses the text
// as an argument, with "/T" and the text on descriptor 3. The actions, when
// given, are extended. The pid, or -1 with errno set.
pid_t startProcessor(const std::string &program, const char *text,
                     posix_spawn_file_actions_t *actions) {
    const char *argv[] = {program.c_str(), "/C", text, nullptr};
    pid_t pid = start(program, argv, actions);
    if (pid >= 0 || errno != E2BIG)
        return pid;
    int fd = textDescriptor(text);
    if (fd < 0)
        return -1;
    posix_spawn_file_actions_t own;
    if (actions == nullptr) {
        posix_spawn_file_actions_init(&own);
        actions = &own;
    }
    char number[4];
    std::snprintf(number, sizeof number, "%d", PROCESSOR_TEXT_DESCRIPTOR);
    posix_spawn_file_actions_adddup2(actions, fd, PROCESSOR_TEXT_DESCRIPTOR);
    const char *viaDescriptor[] = {program.c_str(), PROCESSOR_TEXT_SWITCH, number, nullptr};
    pid = start(program, viaDescriptor, actions);
    int error = errno;
    if (actions == &own)
        posix_spawn_file_actions_destroy(&own);
    ::close(fd);
    errno = error;
    return pid;
}

// Host form of argv[0] for starting it: translated when it has a path part.
std::string programPath(const char *name) {
    if (!hasPathPart(name))
        return name;
    char host[MAX_PATH_LENGTH];
    return translatePath(name, host, sizeof host) == PATH_OK ? std::string(host)
                                                             : std::string(name);
}

struct PipeChild {
    FILE *stream;
    pid_t pid;
};

constexpr int MAX_PIPES = 16;
PipeChild pipeChildren[MAX_PIPES];

} // namespace

int spawnWait(const char *const *argv) {
    if (!argv || !argv[0] || !*argv[0])
        return -1;
    pid_t pid = start(programPath(argv[0]), argv, nullptr);
    return pid < 0 ? -1 : waitFor(pid);
}

int spawnWaitWithOutput(const char *const *argv, FILE *output) {
    if (!argv || !argv[0] || !*argv[0] || !output)
        return -1;
    std::fflush(output);
    int fd = ::fileno(output);
    if (fd < 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd != 1)
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
    pid_t pid = start(programPath(argv[0]), argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid < 0 ? -1 : waitFor(pid);
}

namespace {

// Waits for the child while serving the watched descriptor. A descriptor for
// the process itself (Linux) wakes the wait the moment the child ends;
// without one the child is looked at every 10 ms.
int waitServing(pid_t pid, const ChildWatch *watch) {
    if (watch == nullptr || watch->fd < 0)
        return waitFor(pid);
    int processFd = -1;
#if defined(__linux__) && defined(SYS_pidfd_open)
    processFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    struct pollfd fds[2] = {{watch->fd, POLLIN, 0}, {processFd, POLLIN, 0}};
    nfds_t count = processFd >= 0 ? 2 : 1;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            int error = errno;
            if (processFd >= 0)
                ::close(processFd);
            if (fds[0].fd >= 0)
                watch->readable(watch->context);
            if (done < 0) {
                errno = error;
                return -1;
            }
            return resultOf(status);
        }
        int ready = ::poll(fds, count, processFd >= 0 ? -1 : 10);
        if (ready > 0 && (fds[0].revents & POLLIN))
            watch->readable(watch->context);
        else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            fds[0].fd = -1; // nothing more will come; only the child matters
    }
}

} // namespace

int spawnWait(const char *const *argv, const ChildWatch *watch) {
    if (watch == nullptr || watch->fd < 0)
        return spawnWait(argv);
    if (!argv || !argv[0] || !*argv[0])
        return -1;
    pid_t pid = start(programPath(argv[0]), argv, nullptr);
    return pid < 0 ? -1 : waitServing(pid, watch);
}

int spawnHostWait(const char *program, const char *const *argv) {
    if (!program || !*program || !argv || !argv[0]) {
        errno = ENOENT;
        return -1;
    }
    pid_t pid = start(program, argv, nullptr);
    return pid < 0 ? -1 : waitFor(pid);
}

int runProcessor(const char *processor, const char *text) {
    return runProcessor(processor, text, nullptr);
}

int runProcessor(const char *processor, const char *text, const ChildWatch *watch) {
    if (!processor || !*processor || !text) {
        errno = ENOENT;
        return -1;
    }
    pid_t pid = startProcessor(processor, text, nullptr);
    return pid < 0 ? -1 : waitServing(pid, watch);
}

void occupyStandardDescriptors() {
    // One call asks about all three: a closed one reports POLLNVAL.
    struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(fds, 3, 0) < 0)
        return;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!(fds[fd].revents & POLLNVAL))
            continue;
        // The lowest free descriptor is this one: those below it are open.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

namespace {

// The shell's end of a pipe for writing that serves a watch: the descriptor
// is non-blocking, so that a write which finds the pipe full waits in poll,
// where what arrives on the watched descriptor is taken in meanwhile.
struct ServedWriter {
    int fd;
    const ChildWatch *watch;
};

// Writes all of it, or stops at the first failure (EPIPE when the reader
// has gone): the bytes written, errno telling why when fewer.
ssize_t writeServed(void *cookie, const char *data, size_t size) {
    auto *writer = static_cast<ServedWriter *>(cookie);
    const ChildWatch *watch = writer->watch;
    struct pollfd fds[2] = {{writer->fd, POLLOUT, 0}, {watch ? watch->fd : -1, POLLIN, 0}};
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(writer->fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // The pipe is full: wait for room, taking in what the watch has.
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            watch->readable(watch->context);
        else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            fds[1].fd = -1; // nothing more will come there
    }
    return static_cast<ssize_t>(done);
}

int closeServed(void *cookie) {
    auto *writer = static_cast<ServedWriter *>(cookie);
    int rc = ::close(writer->fd);
    delete writer;
    return rc;
}

// A stream on the descriptor, served while its writes wait when there is a
// watch; null (the descriptor left open) when it cannot be made.
FILE *pipeStream(int fd, bool reading, const ChildWatch *watch) {
    if (reading || watch == nullptr || watch->fd < 0)
        return ::fdopen(fd, reading ? "r" : "w");
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return nullptr;
    auto *writer = new ServedWriter{fd, watch};
    cookie_io_functions_t functions{nullptr, writeServed, nullptr, closeServed};
    FILE *stream = ::fopencookie(writer, "w", functions);
    if (!stream) {
        delete writer;
        ::fcntl(fd, F_SETFL, flags);
    }
    return stream;
}

} // namespace

FILE *openCommandPipe(const char *text, const char *mode, const char *processor) {
    return openCommandPipe(text, mode, processor, nullptr);
}

FILE *openCommandPipe(const char *text, const char *mode, const char *processor,
                      const ChildWatch *watch) {
    if (!text || !mode || (mode[0] != 'r' && mode[0] != 'w')) {
        errno = EINVAL;
        return nullptr;
    }
    bool reading = mode[0] == 'r';
    PipeChild *slot = nullptr;
    for (PipeChild &child : pipeChildren)
        if (!child.stream) {
            slot = &child;
            break;
        }
    if (!slot) {
        errno = EMFILE;
        return nullptr;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return nullptr;
    int mine = reading ? fds[0] : fds[1];
    int theirs = reading ? fds[1] : fds[0];
    ::fcntl(mine, F_SETFD, FD_CLOEXEC);

    // The child must not keep the shell's end of any other open pipe: a
    // reader would then never see its end of file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, reading ? 1 : 0);
    posix_spawn_file_actions_addclose(&actions, theirs);

    if (!reading)
        std::signal(SIGPIPE, SIG_IGN);
    std::string program = processorFor(processor);
    pid_t pid = startProcessor(program, text, &actions);
    int error = errno;
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    if (pid < 0) {
        ::close(mine);
        errno = error;
        return nullptr;
    }
    FILE *stream = pipeStream(mine, reading, watch);
    if (!stream) {
        ::close(mine);
        waitFor(pid);
        return nullptr;
    }
    *slot = {stream, pid};
    return stream;
}

int closeCommandPipe(FILE *pipe) {
    return closeCommandPipe(pipe, nullptr);
}

int closeCommandPipe(FILE *pipe, const ChildWatch *watch) {
    for (PipeChild &child : pipeChildren)
        if (pipe && child.stream == pipe) {
            pid_t pid = child.pid;
            child = {nullptr, 0};
            std::fclose(pipe);
            return waitServing(pid, watch);
        }
    return -1;
}

int readCommandPipe(FILE *pipe, char *buffer, int size, const ChildWatch *watch) {
    int fd = pipe ? ::fileno(pipe) : -1;
    if (fd < 0 || !buffer || size <= 0) {
        errno = EINVAL;
        return -1;
    }
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {watch ? watch->fd : -1, POLLIN, 0}};
    for (;;) {
        // Only the watched descriptor is waited for: the pipe is read when
        // poll says it has data or has reached its end.
        if (fds[1].fd >= 0) {
            int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (fds[1].revents & POLLIN)
                watch->readable(watch->context);
            else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
                fds[1].fd = -1; // nothing more will come there
            if (fds[0].revents == 0)
                continue;
        }
        ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

namespace {

// The read-ahead that a pipe cannot take back: those bytes, then whatever
// is still to come on descriptor 0, written into a new pipe whose reading
// end becomes descriptor 0. The writer is a grandchild, so that no one has
// to wait for it; it ends with its input or when no one reads any more.
bool feedReadAhead(const std::string &readAhead) {
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        if (::fork() != 0)
            ::_exit(0);
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        ::dup2(fds[1], 1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, 2);
        // Nothing else of the shell's is held open: a reader of its output
        // must see the end of it when the program ends.
        for (int fd = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < last && fd < 65536;
             ++fd)
            ::close(fd);
        if (!writeAll(1, readAhead.data(), readAhead.size()))
            ::_exit(1);
        char block[65536];
        for (;;) {
            ssize_t n = ::read(0, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !writeAll(1, block, static_cast<size_t>(n)))
                ::_exit(0);
        }
    }
    ::close(fds[1]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    bool moved = ::dup2(fds[0], 0) == 0;
    ::close(fds[0]);
    return moved;
}

} // namespace

int execProgram(const char *const *argv) {
    const int keep[3] = {-1, -1, -1};
    return execProgram(argv, keep);
}

int execProgram(const char *const *argv, const int standardStreams[3]) {
    if (!argv || !argv[0] || !*argv[0])
        return -1;
    // Found first: a program that is not there must leave the shell as it
    // was, its terminal and its files included.
    std::string program;
    if (!resolveProgram(argv[0], program))
        return -1;
    publishDeferredEntries();
    std::fflush(stdout);
    std::fflush(stderr);
    // Input read ahead goes to the program, so that it reads on where the
    // shell stopped: a file takes it back; a pipe's is handed on.
    std::string readAhead;
    if (standardStreams[0] < 0 && !isTerminal(0) && ::lseek(0, 0, SEEK_CUR) < 0) {
        const char *data = nullptr;
        size_t n = bufferedInput(stdin, &data);
        readAhead.assign(data ? data : "", data ? n : 0);
    }
    std::fflush(stdin);
    restoreTerminal();
    removeShellFiles();
    // The shell's own streams come back if the program does not start.
    int saved[3];
    for (int fd = 0; fd < 3; ++fd)
        saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd < 3; ++fd)
        if (standardStreams[fd] >= 0 && standardStreams[fd] != fd)
            ::dup2(standardStreams[fd], fd);
    bool fed = !readAhead.empty() && feedReadAhead(readAhead);
    ::execvp(program.c_str(), const_cast<char **>(argv));
    int error = errno;
    for (int fd = 0; fd < 3; ++fd) {
        // Once fed through the pipe, the shell reads on from there what it
        // had read ahead, and so must not keep it twice.
        if (saved[fd] >= 0 && !(fd == 0 && fed))
            ::dup2(saved[fd], fd);
        closeDescriptor(saved[fd]);
    }
    if (fed)
        __fpurge(stdin);
    errno = error;
    return -1;
}

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

bool isTerminal(FILE *stream) {
    return stream && isTerminal(::fileno(stream));
}

bool terminalSize(int fd, int *columns, int *rows) {
    struct winsize ws;
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

int applicationType(const char *name) {
    std::string found;
    if (!name || !*name)
        return -1;
    if (!hasPathPart(name) && isExecutableFile(name))
        return 2;
    return resolveProgram(name, found) ? 2 : -1;
}

namespace {

// The absolute path this program was started by, when it names the
// program file itself rather than a link to it: its directory is the one
// the running executable lies in, learnt without reading /proc/self/exe,
// which costs a fresh process more than all the rest of the processor
// search. A relative path is left to /proc: the working directory may have
// changed since.
bool startedByPlainPath(std::string &path) {
#if defined(__linux__)
    const char *started = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
    struct stat st;
    if (started == nullptr || started[0] != '/' || ::lstat(started, &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    path = started;
    return true;
#else
    (void)path;
    return false;
#endif
}

// Its own buffer stays off the stack of the common path.
[[gnu::noinline]] bool linkedExecutablePath(std::string &path) {
    char self[MAX_PATH_LENGTH];
    if (executablePath(self, sizeof self) != 0)
        return false;
    path = self;
    return true;
}

// The processor in the directory of the shell's own executable.
bool besideThisProgram(std::string &found) {
    if (!startedByPlainPath(found) && !linkedExecutablePath(found))
        return false;
    found.erase(found.rfind('/') + 1);
    found += PROCESSOR_NAME;
    return isExecutableFile(found);
}

} // namespace

bool findProcessorAlong(const char *list, std::string &out) {
    return resolveAlong(list, PROCESSOR_NAME, out);
}

bool processorSearchCannotFail(const char *list, std::string &found, bool &walked) {
    walked = false;
#if defined(__linux__)
    // The directory of the path the shell was started by, when the list
    // names it: the walk reaches its processor at the latest, link or not.
    const char *started = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
    if (started != nullptr && started[0] == '/') {
        // Its directory: up to the last slash, which stays for the root.
        std::size_t slash = 0;
        for (std::size_t i = 0; started[i] != '\0'; ++i)
            if (started[i] == '/')
                slash = i;
        found.assign(started, slash == 0 ? 1 : slash);
        int index = 0;
        int at = -1;
        forEachListEntry(list, [&](const char *entry, std::size_t n) {
            if (isRepeatedListEntry(list, entry, n))
                return false;
            if (n == found.size() && std::equal(entry, entry + n, found.begin()))
                at = index;
            ++index;
            return at >= 0;
        });
        if (at >= 0) {
            if (found.back() != '/')
                found += '/';
            found += PROCESSOR_NAME;
            if (isExecutableFile(found)) {
                walked = at == 0;
                return true;
            }
        }
    }
#else
    (void)list;
#endif
    return besideThisProgram(found);
}

int findProcessor(std::string &out) {
    return findProcessorAlong(std::getenv("PATH"), out) || besideThisProgram(out) ? 0 : -1;
}

int findProcessor(char *out, int size) {
    if (!out || size <= 0)
        return -1;
    std::string found;
    if (findProcessor(found) != 0)
        return -1;
    if (found.size() >= static_cast<std::size_t>(size))
        return -1;
    std::memcpy(out, found.c_str(), found.size() + 1);
    return 0;
}

int executablePath(char *out, int size) {
    if (!out || size <= 0)
        return -1;
#if defined(__APPLE__)
    uint32_t length = static_cast<uint32_t>(size);
    return _NSGetExecutablePath(out, &length) == 0 ? 0 : -1;
#else
    ssize_t n = ::readlink("/proc/self/exe", out, static_cast<size_t>(size - 1));
    if (n < 0 || n >= size - 1)
        return -1;
    out[n] = '\0';
    return 0;
#endif
}

int systemName(char *name, int nameSize, char *release, int releaseSize) {
    struct utsname u;
    if (::uname(&u) != 0)
        return -1;
    if (name && nameSize > 0)
        std::snprintf(name, static_cast<size_t>(nameSize), "%s", u.sysname);
    if (release && releaseSize > 0)
        std::snprintf(release, static_cast<size_t>(releaseSize), "%s", u.release);
    return 0;
}

void setInterruptHandler(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler ? handler : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Stays installed after each signal; interrupted reads go on, and the
    // loops that care poll the flag the handler sets.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace trelk::platform
