// Raw mode, its restoration, SIGWINCH and character widths on a POSIX
// terminal.
//
// Choices made here: besides what the editor asks for, raw mode turns off
// IXON (Ctrl+S and Ctrl+Q are editing keys, not flow control) and IEXTEN
// (Ctrl+V and Ctrl+O reach the editor). The saved settings go back on every
// way out: terminalRawOff, exit, SIGTERM, SIGHUP.

#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

namespace trelk::platform {

namespace {

int rawFd = -1; // the terminal while raw mode is on, else -1
struct termios savedModes;
struct termios rawModes;
bool haveSaved = false;
volatile std::sig_atomic_t resizedFlag = 0;
bool handlersInstalled = false;

struct sigaction previousTerm, previousHup, previousCont, previousWinch;

void restoreSaved() {
    if (rawFd >= 0 && haveSaved)
        tcsetattr(rawFd, TCSANOW, &savedModes);
}

void onLeavingSignal(int sig) {
    restoreSaved();
    rawFd = -1;
    // Then what the signal would have done.
    struct sigaction &previous = sig == SIGTERM ? previousTerm : previousHup;
    sigaction(sig, &previous, nullptr);
    raise(sig);
}

void onContinue(int) {
    if (rawFd >= 0)
        tcsetattr(rawFd, TCSANOW, &rawModes);
}

void onResize(int) {
    resizedFlag = 1;
}

void restoreAtExit() {
    restoreSaved();
}

void installHandlers() {
    if (handlersInstalled)
        return;
    handlersInstalled = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = onLeavingSignal;
    sigaction(SIGTERM, &action, &previousTerm);
    sigaction(SIGHUP, &action, &previousHup);
    action.sa_handler = onContinue;
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, &previousCont);
    // No SA_RESTART: a wait for a key wakes up to redraw.
    action.sa_handler = onResize;
    action.sa_flags = 0;
    sigaction(SIGWINCH, &action, &previousWinch);
    std::atexit(restoreAtExit);
}

} // namespace

int terminalRawOn(int fd) {
    if (!isatty(fd))
        return -1;
    installHandlers();
    if (rawFd < 0) {
        if (tcgetattr(fd, &savedModes) != 0)
            return -1;
        haveSaved = true;
    }
    struct termios modes;
    if (tcgetattr(fd, &modes) != 0)
        return -1;
    modes.c_iflag &= static_cast<tcflag_t>(~(ISTRIP | INLCR | IGNCR | ICRNL | IXON));
#ifdef IUCLC
    modes.c_iflag &= static_cast<tcflag_t>(~IUCLC);
#endif
    modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | ICANON | ECHO | ECHOK | ECHONL | IEXTEN));
    modes.c_oflag |= OPOST | ONLCR;
#ifdef TAB3
    modes.c_oflag = (modes.c_oflag & static_cast<tcflag_t>(~TABDLY)) | TAB3;
#endif
    modes.c_oflag &= static_cast<tcflag_t>(~(OCRNL | ONOCR | ONLRET));
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    rawModes = modes;
    rawFd = fd;
    return tcsetattr(fd, TCSADRAIN, &modes) == 0 ? 0 : -1;
}

void terminalRawOff() {
    if (rawFd < 0)
        return;
    restoreSaved();
    rawFd = -1;
}

int terminalQueuedBytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

bool terminalRawActive() {
    return rawFd >= 0;
}

bool terminalResized() {
    bool was = resizedFlag != 0;
    resizedFlag = 0;
    return was;
}

int characterColumns(unsigned codePoint) {
    // The C library answers for the locale in force; the process stays in
    // the "C" locale, so ask a UTF-8 one: the user's when it is UTF-8.
    static locale_t utf8 = [] {
        locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (user) {
            const char *set = nl_langinfo_l(CODESET, user);
            if (set && (!std::strcmp(set, "UTF-8") || !std::strcmp(set, "utf8")))
                return user;
            freelocale(user);
        }
        for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0)))
                return l;
        return static_cast<locale_t>(0);
    }();
    if (!utf8)
        return 1;
    locale_t old = uselocale(utf8);
    int w = wcwidth(static_cast<wchar_t>(codePoint));
    uselocale(old);
    return w;
}

} // namespace trelk::platform
