// The clipboard on POSIX hosts.
//
// - The desktop's clipboard goes through its command-line tools, found along
//   PATH and started directly (no shell) with fixed arguments, in a process
//   group of their own, with standard error discarded. Each call has
//   CLIPBOARD_TOOL_TIME in all; a tool still running then is killed with its
//   group, and the call counts as failed.
// - When no desktop is reachable, or its tool fails, the text lives in the
//   file "clipboard" of the private directory, written to a new file and
//   renamed into place, so that another shell never reads half a text. The
//   directory and the file are used only when they belong to the user and
//   are closed to everyone else.

#include "platform/clipboard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/environment.h"
#include "platform/ipc.h"

extern char **environ;

namespace trelk::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Tool {
    const char *variable;    // the desktop's environment variable
    const char *putArgs[5];  // null-terminated
    const char *takeArgs[5]; // null-terminated
};

const Tool tools[] = {
    {"WAYLAND_DISPLAY", {"wl-copy", nullptr}, {"wl-paste", "--no-newline", nullptr}},
    {"DISPLAY",
     {"xclip", "-selection", "clipboard", "-in", nullptr},
     {"xclip", "-selection", "clipboard", "-out", nullptr}},
    {"DISPLAY",
     {"xsel", "--clipboard", "--input", nullptr},
     {"xsel", "--clipboard", "--output", nullptr}},
};

bool executableFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program along PATH; only absolute directories are searched, so that
// the current directory never supplies a clipboard tool.
bool findTool(const char *name, std::string &found) {
    const char *path = getEnv("PATH");
    if (path == nullptr)
        return false;
    for (const char *p = path;;) {
        const char *end = std::strchr(p, ':');
        std::string dir(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
        if (!dir.empty() && dir[0] == '/') {
            found = dir + "/" + name;
            if (executableFile(found))
                return true;
        }
        if (end == nullptr)
            return false;
        p = end + 1;
    }
}

// The desktop tool to use, with its path; null for the file.
const Tool *desktopTool(std::string &program, bool put) {
    const char *mode = getEnv("TRELKCLIPBOARD");
    if (mode != nullptr && std::strcmp(mode, "file") == 0)
        return nullptr;
    for (const Tool &tool : tools) {
        const char *value = getEnv(tool.variable);
        if (value == nullptr || *value == '\0')
            continue;
        if (findTool(put ? tool.putArgs[0] : tool.takeArgs[0], program))
            return &tool;
    }
    return nullptr;
}

int remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the child until the deadline; kills its group when it is still
// running then. The exit status, or -1.
int reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return -1;
        if (remaining(deadline) == 0)
            break;
        // No signal tells of the child's end without disturbing the shell's
        // own handlers: look again after a short while.
        struct timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Runs the tool with `input` on its standard input (when put) or collecting
// its standard output into `output` (otherwise). True when it ended in time
// with status 0.
bool runTool(const std::string &program, const char *const *args, const char *input,
             std::size_t inputSize, std::string *output) {
    publishDeferredEntries();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    int ours = output ? fds[0] : fds[1];
    int theirs = output ? fds[1] : fds[0];
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, devNull, 0);
        posix_spawn_file_actions_adddup2(&actions, theirs, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, theirs, 0);
        posix_spawn_file_actions_adddup2(&actions, devNull, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETPGROUP);
    std::vector<char *> argv;
    for (const char *const *a = args; *a; ++a)
        argv.push_back(const_cast<char *>(*a));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = devNull >= 0
                      ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                      : -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(theirs);
    closeFd(devNull);
    if (spawned != 0) {
        closeFd(ours);
        return false;
    }

    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(CLIPBOARD_TOOL_TIME);
    ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
    bool complete = false;
    // A tool that stops reading must not end the shell with SIGPIPE.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved);
    std::size_t done = 0;
    char buffer[65536];
    for (;;) {
        if (!output && done == inputSize) {
            complete = true;
            break;
        }
        int wait = remaining(deadline);
        if (wait == 0)
            break;
        struct pollfd p = {ours, static_cast<short>(output ? POLLIN : POLLOUT), 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        if (output) {
            ssize_t n = ::read(ours, buffer, sizeof buffer);
            if (n == 0) {
                complete = true;
                break;
            }
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            std::size_t room = CLIPBOARD_LIMIT - output->size();
            output->append(buffer, std::min(room, static_cast<std::size_t>(n)));
        } else {
            ssize_t n = ::write(ours, input + done, inputSize - done);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    closeFd(ours);
    ::sigaction(SIGPIPE, &saved, nullptr);
    int status = reap(pid, complete ? deadline : Clock::now());
    return complete && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr const char *CLIPBOARD_FILE = "clipboard";

bool writeClipboardFile(const char *text, std::size_t n) {
    return replacePrivateFile(CLIPBOARD_FILE, text, std::min(n, CLIPBOARD_LIMIT)) == 0;
}

bool readClipboardFile(std::string &text) {
    return readPrivateFile(CLIPBOARD_FILE, text, CLIPBOARD_LIMIT);
}

} // namespace

bool setClipboardText(const char *text, std::size_t n) {
    std::string program;
    if (const Tool *tool = desktopTool(program, true)) {
        if (runTool(program, tool->putArgs, text, n, nullptr)) {
            // The desktop holds the text now: an older text in the file must
            // not come back when the desktop goes away.
            removePrivateFile(CLIPBOARD_FILE);
            return true;
        }
    }
    return writeClipboardFile(text, n);
}

bool getClipboardText(std::string &text) {
    text.clear();
    std::string program;
    if (const Tool *tool = desktopTool(program, false)) {
        if (runTool(program, tool->takeArgs, nullptr, 0, &text))
            return true;
        text.clear();
    }
    return readClipboardFile(text);
}

} // namespace trelk::platform
