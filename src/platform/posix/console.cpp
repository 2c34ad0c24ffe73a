// Small console services: one key in raw mode, the cursor row, scrolling,
// and the columns of a character.
//
// Choices made here for POSIX hosts:
// - A key is read from standard input when it is a terminal, else from
//   /dev/tty, so that a script on standard input is never eaten by a key
//   read. Raw mode is the termios recipe of the keyboard layer, switched on
//   for the read and off again right after it.
// - ESC followed within about 50 ms by more bytes is a key that sends a
//   sequence (a cursor or function key): the sequence is swallowed and the
//   key reads as 0, so that it never looks like the ESC key.
// - The cursor row comes from the terminal's report (ESC [ 6 n), waiting at
//   most a third of a second; scrolling is ESC [ n S. A report that comes
//   after that (within ten seconds) is dropped where it arrives: it is no
//   key, and not the answer to the next question. Keys typed ahead of the
//   report are kept for the next key read.
// - Columns come from the host's wcwidth in a UTF-8 locale of its own (the
//   process itself stays in the "C" locale); a code point wcwidth calls
//   unprintable takes one column.

#include "platform/console.h"
#include "foundation/reset.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

namespace trelk::platform {

namespace {

constexpr int SEQUENCE_GAP_MS = 50;
constexpr int CURSOR_REPORT_MS = 330;
constexpr int LATE_REPORT_MS = 10000;
constexpr int LATE_REPORTS_KEPT = 4;

// Answers to questions that gave up waiting, still looked for until then.
int lateReports = 0;
long long lateReportsUntil = 0;
// Bytes typed ahead that a cursor question read before its answer.
std::string typedAhead;

long long steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void forgetLateReports() {
    lateReports = 0;
    lateReportsUntil = 0;
    typedAhead.clear();
}
TRELK_RESET(Layer::platform, forgetLateReports);

bool expectingLateReport() {
    if (lateReports > 0 && steadyMilliseconds() > lateReportsUntil)
        lateReports = 0;
    return lateReports > 0;
}

// The length of the cursor report ("[" row ";" column "R") that the bytes
// after an ESC start with, or 0.
std::size_t reportLength(const std::string &bytes) {
    std::size_t i = 0;
    if (bytes.empty() || bytes[i++] != '[')
        return 0;
    for (int part = 0; part < 2; ++part) {
        std::size_t digits = i;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
            ++i;
        if (i == digits || i >= bytes.size() || bytes[i] != (part == 0 ? ';' : 'R'))
            return 0;
        ++i;
    }
    return i;
}

// The terminal to read keys from, opened for the duration of one read.
class KeyboardTerminal {
  public:
    KeyboardTerminal() {
        if (::isatty(0) == 1) {
            fd = 0;
        } else {
            fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            owned = fd >= 0;
        }
        if (fd >= 0 && ::tcgetattr(fd, &saved) != 0) {
            close();
            return;
        }
        if (fd < 0)
            return;
        struct termios raw = saved;
        raw.c_iflag &= static_cast<tcflag_t>(~(ISTRIP | INLCR | IGNCR | ICRNL));
#ifdef IUCLC
        raw.c_iflag &= static_cast<tcflag_t>(~IUCLC);
#endif
        raw.c_lflag &= static_cast<tcflag_t>(~(ISIG | ICANON | ECHO | ECHOK | ECHONL));
        raw.c_oflag |= OPOST | ONLCR;
#if defined(TABDLY) && defined(TAB3)
        raw.c_oflag = (raw.c_oflag & static_cast<tcflag_t>(~TABDLY)) | TAB3;
#endif
        raw.c_oflag &= static_cast<tcflag_t>(~(OCRNL | ONOCR | ONLRET));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_ = ::tcsetattr(fd, TCSADRAIN, &raw) == 0;
    }
    ~KeyboardTerminal() {
        close();
    }
    KeyboardTerminal(const KeyboardTerminal &) = delete;
    KeyboardTerminal &operator=(const KeyboardTerminal &) = delete;

    bool ready() const {
        return fd >= 0 && raw_;
    }

    // One byte, waiting at most `ms` (forever when negative); -1 when none.
    int readByte(int ms) {
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            int r = ::poll(&p, 1, ms);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return -1;
            unsigned char b;
            ssize_t n = ::read(fd, &b, 1);
            if (n == 1)
                return b;
            if (n < 0 && errno == EINTR)
                continue;
            return -1;
        }
    }

  private:
    void close() {
        if (fd >= 0 && raw_)
            ::tcsetattr(fd, TCSANOW, &saved);
        if (owned)
            ::close(fd);
        fd = -1;
        owned = raw_ = false;
    }

    int fd = -1;
    bool owned = false;
    bool raw_ = false;
    struct termios saved;
};

locale_t utf8Locale() {
    static locale_t locale = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return locale;
}

// The next byte typed: first those a cursor question read ahead.
int nextByte(KeyboardTerminal &terminal, int ms) {
    if (typedAhead.empty())
        return terminal.readByte(ms);
    int b = static_cast<unsigned char>(typedAhead[0]);
    typedAhead.erase(0, 1);
    return b;
}

} // namespace

int readConsoleKey() {
    KeyboardTerminal terminal;
    if (!terminal.ready())
        return -1;
    for (;;) {
        int key = nextByte(terminal, -1);
        if (key < 0)
            return 0;
        int b = key == 27 ? nextByte(terminal, SEQUENCE_GAP_MS) : -1;
        if (b < 0)
            return key;
        // The rest of the sequence, however long the terminal makes it.
        std::string sequence(1, static_cast<char>(b));
        for (int n = 0; n < 64 && (b = nextByte(terminal, SEQUENCE_GAP_MS)) >= 0; ++n)
            sequence += static_cast<char>(b);
        std::size_t report = expectingLateReport() ? reportLength(sequence) : 0;
        if (report == 0)
            return 0;
        // A late cursor report: the key is what was typed after it.
        --lateReports;
        typedAhead.insert(0, sequence, report, std::string::npos);
    }
}

int consoleCursorRow(FILE *output) {
    if (!output || ::isatty(::fileno(output)) != 1)
        return -1;
    KeyboardTerminal terminal;
    if (!terminal.ready())
        return -1;
    std::fflush(output);
    static const char ask[] = "\x1b[6n";
    if (::write(::fileno(output), ask, sizeof ask - 1) != static_cast<ssize_t>(sizeof ask - 1))
        return -1;
    // ESC [ row ; column R, perhaps after keys typed ahead (kept).
    std::string read;
    for (int n = 0; n < 64; ++n) {
        int b = terminal.readByte(CURSOR_REPORT_MS);
        if (b < 0) {
            typedAhead += read;
            // The answer may still come: it is then no key.
            if (lateReports < LATE_REPORTS_KEPT)
                ++lateReports;
            lateReportsUntil = steadyMilliseconds() + LATE_REPORT_MS;
            return -1;
        }
        read += static_cast<char>(b);
        std::size_t escape = read.rfind('\x1b');
        if (b != 'R' || escape == std::string::npos ||
            reportLength(read.substr(escape + 1)) != read.size() - escape - 1)
            continue;
        long row = std::strtol(read.c_str() + escape + 2, nullptr, 10);
        read.erase(escape);
        // Answers come in the order asked: a late one is not this one's.
        if (!expectingLateReport()) {
            typedAhead += read;
            return row > 100000 ? 100000 : row > 0 ? static_cast<int>(row - 1) : 0;
        }
        --lateReports;
    }
    typedAhead += read;
    return -1;
}

void scrollConsoleUp(FILE *output, int lines) {
    if (output && lines > 0)
        std::fprintf(output, "\x1b[%dS", lines);
}

int codePointColumns(unsigned codePoint) {
    if (codePoint < 0x7F)
        return 1;
    locale_t locale = utf8Locale();
    if (!locale)
        return 1;
    locale_t previous = ::uselocale(locale);
    int columns = ::wcwidth(static_cast<wchar_t>(codePoint));
    ::uselocale(previous);
    return columns < 0 ? 1 : columns;
}

} // namespace trelk::platform
