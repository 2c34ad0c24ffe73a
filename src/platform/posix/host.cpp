// The host system: its name, the running executable, and the interrupt
// signal.

#include "platform/host.h"

#include "platform/shell_files.h"
#include "platform/terminal.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace trelk::platform {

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

void setInterruptHandler(void (*handler)(int), bool interruptsWaits) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler ? handler : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Stays installed after each signal; interrupted reads go on, and the
    // loops that care poll the flag the handler sets.
    action.sa_flags = interruptsWaits ? 0 : SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

bool interruptIgnored() {
    struct sigaction current;
    return ::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void exitAsInterrupted() {
    // The exit handlers would run only through exit, which SIGINT skips.
    std::fflush(nullptr);
    removeShellFiles();
    terminalRawOff();
    setInterruptHandler(nullptr);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    ::raise(SIGINT);
    ::_exit(130);
}

} // namespace trelk::platform
