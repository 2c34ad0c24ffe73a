// The terminal's settings and size as the shell changes them.
//
// Choices made here for POSIX hosts:
// - The console mode request of OS/2 becomes the xterm window request
//   ESC [ 8 ; rows ; columns t, written straight to the descriptor (nothing
//   is left waiting in a stdio buffer). It goes only to a terminal: a file
//   or pipe would just collect the bytes. Terminals that do not resize
//   windows (tmux, the Linux console, many emulators by default) ignore it.
// - The saved settings are those of one descriptor, taken with tcgetattr;
//   restoring uses TCSADRAIN, so output already written is not cut off.

#include "platform/terminal_settings.h"

#include <cerrno>
#include <cstdio>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace trelk::platform {

namespace {

bool saved = false;
int savedFd = -1;
struct termios savedSettings;

bool inRange(int n) {
    return n >= MIN_TERMINAL_SIZE && n <= MAX_TERMINAL_SIZE;
}

} // namespace

bool requestTerminalSize(int fd, int columns, int rows) {
    if (!inRange(columns) || !inRange(rows) || !isTerminal(fd))
        return false;
    char text[32];
    int n = std::snprintf(text, sizeof text, "\x1b[8;%d;%dt", rows, columns);
    for (int done = 0; done < n;) {
        ssize_t written = ::write(fd, text + done, static_cast<size_t>(n - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<int>(written);
    }
    return true;
}

void saveTerminal(int fd) {
    struct termios settings;
    if (!isTerminal(fd) || ::tcgetattr(fd, &settings) != 0)
        return;
    savedSettings = settings;
    savedFd = fd;
    saved = true;
}

void restoreTerminal() {
    if (!saved)
        return;
    // A terminal that has gone away (hang-up) has nothing left to restore.
    if (isTerminal(savedFd))
        ::tcsetattr(savedFd, TCSADRAIN, &savedSettings);
}

bool isTerminal(int fd) {
    // Only a question: errno stays the reason of whatever failed before (a
    // write to a reader that went away), not the ENOTTY of the answer.
    int reason = errno;
    bool terminal = ::isatty(fd) == 1;
    errno = reason;
    return terminal;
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

} // namespace trelk::platform
