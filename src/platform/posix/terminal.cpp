// Raw mode and its restoration on a POSIX terminal.
//
// Choices made here: besides what the editor asks for, raw mode turns off
// IXON (Ctrl+S and Ctrl+Q are editing keys, not flow control) and IEXTEN
// (Ctrl+V and Ctrl+O reach the editor). The saved settings go back on every
// way out: terminalRawOff, exit, SIGTERM, SIGHUP.

#include "platform/terminal.h"

#include "platform/terminal_settings.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace trelk::platform {

namespace {

int rawFd = -1; // the terminal while raw mode is on, else -1
struct termios savedModes;
struct termios rawModes;
bool haveSaved = false;
unsigned resizesSeen = 0;
bool handlersInstalled = false;

struct sigaction previousTerm, previousHup, previousCont;

int pasteFd = -1; // the terminal told to mark pastes, else -1

void pasteModeOff() {
    if (pasteFd < 0)
        return;
    static const char off[] = "\x1b[?2004l";
    // Also from a signal handler: write(2) alone.
    ssize_t ignored = ::write(pasteFd, off, sizeof off - 1);
    (void)ignored;
    pasteFd = -1;
}

void restoreSaved() {
    pasteModeOff();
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
    // Whoever had the terminal meanwhile may have turned the marks off.
    if (pasteFd >= 0) {
        static const char on[] = "\x1b[?2004h";
        ssize_t ignored = ::write(pasteFd, on, sizeof on - 1);
        (void)ignored;
    }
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
    // SIGWINCH is counted by the platform layer; a wait for a key (poll)
    // wakes up on it whatever the handler's flags.
    resizesSeen = terminalResizeCount();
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
    pasteModeOff();
    if (rawFd < 0)
        return;
    restoreSaved();
    rawFd = -1;
}

void terminalPasteMode(int outFd) {
    if (rawFd < 0 || pasteFd >= 0 || !isatty(outFd))
        return;
    const char *term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0)
        return;
    static const char on[] = "\x1b[?2004h";
    if (::write(outFd, on, sizeof on - 1) == static_cast<ssize_t>(sizeof on - 1))
        pasteFd = outFd;
}

int terminalQueuedBytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

bool terminalRawActive() {
    return rawFd >= 0;
}

bool terminalResized() {
    unsigned now = terminalResizeCount();
    bool changed = now != resizesSeen;
    resizesSeen = now;
    return changed;
}

bool terminalResizePending() {
    return terminalResizeCount() != resizesSeen;
}

} // namespace trelk::platform
