// Key bytes of an xterm-compatible terminal in the console's form: every
// special key becomes a zero byte and its extended code (the key code minus
// 256); plain bytes pass. The sequences are rows of one table, so a
// terminal's own sequence is added with one row.

#include "platform/terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace trelk::platform {

namespace {

// The bytes are held in the rows: a table of pointers is patched by the
// loader at every start.
struct KeyRow {
    char afterEscape[11]; // the bytes that follow ESC (the longest and its NUL)
    int code;             // key code of the key-name table
};

// Letters stand for both cases. A CSI or SS3 sequence not in the table is
// swallowed.
const KeyRow keyTable[] = {
    // Cursor and editing keys.
    {"[A", 328},
    {"OA", 328},
    {"[B", 336},
    {"OB", 336},
    {"[C", 333},
    {"OC", 333},
    {"[D", 331},
    {"OD", 331},
    {"[H", 327},
    {"OH", 327},
    {"[1~", 327},
    {"[7~", 327},
    {"[F", 335},
    {"OF", 335},
    {"[4~", 335},
    {"[8~", 335},
    {"[2~", 338},
    {"[3~", 339},
    {"[5~", 329},
    {"[6~", 337},
    {"[E", 332},
    {"OE", 332},
    {"[Z", 271},
    // Function keys; the CSI forms of F1-F4 carry the modifiers.
    {"OP", 315},
    {"OQ", 316},
    {"OR", 317},
    {"OS", 318},
    {"[P", 315},
    {"[Q", 316},
    {"[R", 317},
    {"[S", 318},
    {"[11~", 315},
    {"[12~", 316},
    {"[13~", 317},
    {"[14~", 318},
    {"[15~", 319},
    {"[17~", 320},
    {"[18~", 321},
    {"[19~", 322},
    {"[20~", 323},
    {"[21~", 324},
    {"[23~", 389},
    {"[24~", 390},
    // The Linux console's F1-F5.
    {"[[A", 315},
    {"[[B", 316},
    {"[[C", 317},
    {"[[D", 318},
    {"[[E", 319},
    // Ctrl+Tab.
    {"[27;5;9~", 404},
    {"[9;5u", 404},
    // Ctrl+Backspace where the terminal tells it from Backspace (most send
    // the byte of Ctrl+H for it, which stays that key).
    {"[27;5;127~", 127},
    {"[27;5;8~", 127},
    {"[127;5u", 127},
    {"[8;5u", 127},
    // Alt with a letter, a digit or a sign: ESC and the key.
    {"a", 286},
    {"b", 304},
    {"c", 302},
    {"d", 288},
    {"e", 274},
    {"f", 289},
    {"g", 290},
    {"h", 291},
    {"i", 279},
    {"j", 292},
    {"k", 293},
    {"l", 294},
    {"m", 306},
    {"n", 305},
    {"o", 280},
    {"p", 281},
    {"q", 272},
    {"r", 275},
    {"s", 287},
    {"t", 276},
    {"u", 278},
    {"v", 303},
    {"w", 273},
    {"x", 301},
    {"y", 277},
    {"z", 300},
    {"0", 385},
    {"1", 376},
    {"2", 377},
    {"3", 378},
    {"4", 379},
    {"5", 380},
    {"6", 381},
    {"7", 382},
    {"8", 383},
    {"9", 384},
    {"\r", 284},
    {"\x7f", 270},
    {"\b", 270},
    {"\t", 421},
    {" ", 313},
    {"\x1b", 257},
    {"-", 386},
    {"=", 387},
    {"[", 282},
    {"]", 283},
    {";", 295},
    {"'", 296},
    {"`", 297},
    {"\\", 299},
    {",", 307},
    {".", 308},
    {"/", 309},
};

// The Shift, Alt and Ctrl forms of a key (0: the table has none, the plain
// key is given), chosen by the modifier parameter 2, 3 or 5.
struct ModifierRow {
    int key, shift, alt, ctrl;
};

const ModifierRow modifierTable[] = {
    {328, 0, 408, 397},   {336, 0, 416, 401},   {331, 0, 411, 371},   {333, 0, 413, 372},
    {327, 0, 407, 375},   {335, 0, 415, 373},   {329, 0, 409, 388},   {337, 0, 417, 374},
    {338, 260, 418, 402}, {339, 261, 419, 403}, {315, 340, 360, 350}, {316, 341, 361, 351},
    {317, 342, 362, 352}, {318, 343, 363, 353}, {319, 344, 364, 354}, {320, 345, 365, 355},
    {321, 346, 366, 356}, {322, 347, 367, 357}, {323, 348, 368, 358}, {324, 349, 369, 359},
    {389, 391, 395, 393}, {390, 392, 396, 394},
};

constexpr int NUL_KEY = 258;      // CTRL_SPACE
constexpr int BACKSPACE_KEY = 8;  // what DEL (127) stands for
constexpr int ESCAPE_KEY = 27;    // a lone ESC
constexpr int CSI_LIMIT = 32;     // longer sequences are no keys; swallowed
constexpr int LEFT_BRACKET = 282; // ALT_LEFT_BRACKET
constexpr int ALT_O = 280;
// Answers to cursor queries that timed out and are still awaited, at most.
constexpr int LATE_REPORTS_KEPT = 4;

long long steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The first cursor report, ESC [ row ; column R, at or after `from`: where
// it starts, its length and the two numbers.
bool findReport(const std::string &raw, std::size_t from, std::size_t *at, std::size_t *length,
                int values[2]) {
    for (std::size_t i = from; i < raw.size(); ++i) {
        if (raw[i] != '\x1b' || i + 1 >= raw.size() || raw[i + 1] != '[')
            continue;
        std::size_t j = i + 2;
        int found[2] = {0, 0}, which = 0;
        bool digits = false;
        for (; j < raw.size(); ++j) {
            char c = raw[j];
            if (c >= '0' && c <= '9' && found[which] < 100000) {
                found[which] = found[which] * 10 + (c - '0');
                digits = true;
            } else if (c == ';' && which == 0) {
                which = 1;
            } else {
                break;
            }
        }
        if (j < raw.size() && raw[j] == 'R' && which == 1 && digits) {
            *at = i;
            *length = j + 1 - i;
            values[0] = found[0];
            values[1] = found[1];
            return true;
        }
    }
    return false;
}

// The bytes after ESC of a cursor report: "[" row ";" column "R". -1 while
// they can still become one, 1 when they are one, 0 when they cannot.
int reportState(const std::string &bytes) {
    enum { BRACKET, ROW, ROW_DIGITS, COLUMN, COLUMN_DIGITS } state = BRACKET;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        bool digit = c >= '0' && c <= '9';
        switch (state) {
        case BRACKET:
            if (c != '[')
                return 0;
            state = ROW;
            break;
        case ROW:
        case ROW_DIGITS:
            if (digit)
                state = ROW_DIGITS;
            else if (c == ';' && state == ROW_DIGITS)
                state = COLUMN;
            else
                return 0;
            break;
        case COLUMN:
        case COLUMN_DIGITS:
            if (digit)
                state = COLUMN_DIGITS;
            else if (c == 'R' && state == COLUMN_DIGITS)
                return i + 1 == bytes.size() ? 1 : 0;
            else
                return 0;
            break;
        }
    }
    return -1;
}

int lookUp(const char *bytes, std::size_t length) {
    for (const KeyRow &row : keyTable) {
        std::size_t n = std::strlen(row.afterEscape);
        if (n != length)
            continue;
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) {
            char a = bytes[i], b = row.afterEscape[i];
            if (n == 1 && a >= 'A' && a <= 'Z')
                a = static_cast<char>(a + 32);
            same = a == b;
        }
        if (same)
            return row.code;
    }
    return 0;
}

// "[1;mX" and "[n;m~": the key of "[X" or "[n~" in its modifier's form.
int modifiedKey(const char *bytes, std::size_t length) {
    if (length < 4 || bytes[0] != '[')
        return 0;
    const char *semicolon = static_cast<const char *>(std::memchr(bytes, ';', length));
    if (!semicolon)
        return 0;
    const char *end = bytes + length;
    const char *m = semicolon + 1;
    if (m + 2 != end || *m < '0' || *m > '9')
        return 0;
    char final = end[-1];
    std::string base(bytes, static_cast<std::size_t>(semicolon - bytes));
    if (final == '~') {
        base += '~';
    } else {
        if (base != "[1")
            return 0;
        base = std::string("[") + final;
    }
    int key = lookUp(base.data(), base.size());
    if (key == 0)
        return 0;
    for (const ModifierRow &row : modifierTable) {
        if (row.key != key)
            continue;
        int form = *m == '2' ? row.shift : *m == '3' ? row.alt : *m == '5' ? row.ctrl : 0;
        return form != 0 ? form : key;
    }
    return key;
}

} // namespace

int escapeSequenceKey(const char *afterEscape, std::size_t length) {
    int key = lookUp(afterEscape, length);
    return key != 0 ? key : modifiedKey(afterEscape, length);
}

// ------------------------------------------------------------ ConsoleKeys

ConsoleKeys::ConsoleKeys(int fd) : source(readFd), context(this), fd(fd) {}

ConsoleKeys::ConsoleKeys(ByteSource source, void *context) : source(source), context(context) {}

int ConsoleKeys::readFd(void *context, unsigned char *buf, int size, int timeoutMs) {
    auto *self = static_cast<ConsoleKeys *>(context);
    if (self->fd < 0)
        return -1;
    struct pollfd p = {self->fd, POLLIN, 0};
    // A size change whose signal came while no wait was under way (the
    // editor was drawing) woke nobody: it is answered as if it had
    // interrupted this wait. Until the wait begins the signal is held, so
    // that one coming between the question and the wait still ends it.
    sigset_t resize, waiting;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &resize, &waiting);
    if (terminalResizePending()) {
        pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
        return -3;
    }
    struct timespec limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    int ready = ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &waiting);
    int reason = errno;
    pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
    if (ready < 0)
        return reason == EINTR ? -3 : -1;
    if (ready == 0)
        return 0;
    ssize_t n = ::read(self->fd, buf, static_cast<std::size_t>(size));
    if (n < 0)
        return (errno == EINTR || errno == EAGAIN) ? -3 : -1;
    return n == 0 ? -1 : static_cast<int>(n);
}

bool ConsoleKeys::fill(int timeoutMs) {
    if (atEnd)
        return false;
    unsigned char chunk[4096];
    for (;;) {
        int n = source(context, chunk, sizeof chunk, timeoutMs);
        if (n == -3) { // interrupted by a signal
            if (terminalResized() && resizeHook) {
                auto hook = resizeHook; // not again while it runs
                resizeHook = nullptr;
                hook(resizeContext);
                resizeHook = hook;
            }
            if (rawStart < raw.size())
                return true; // keys came in while the hook asked the terminal
            if (timeoutMs >= 0)
                return false;
            continue;
        }
        if (n < 0) {
            atEnd = true;
            return false;
        }
        if (n == 0)
            return false;
        if (rawStart > 0 && rawStart == raw.size()) {
            raw.clear();
            rawStart = 0;
        }
        for (int i = 0; i < n && cookedLeft > 0; ++i, --cookedLeft) {
            if (chunk[i] == '\n')
                chunk[i] = '\r';
            else if (chunk[i] == 0)
                chunk[i] = 4; // where the line mode kept an end-of-file key
        }
        raw.append(reinterpret_cast<char *>(chunk), static_cast<std::size_t>(n));
        return true;
    }
}

int ConsoleKeys::rawByte(int timeoutMs) {
    if (rawStart >= raw.size() && !fill(timeoutMs))
        return atEnd ? -1 : -2;
    return static_cast<unsigned char>(raw[rawStart++]);
}

void ConsoleKeys::emitKey(int code) {
    if (code == 0) {
        swallowed = true; // a sequence the table does not know
        return;
    }
    if (code < 256) {
        ready += static_cast<char>(code);
    } else {
        ready += '\0';
        ready += static_cast<char>(code - 256);
    }
}

void ConsoleKeys::translateEscape() {
    int n = rawByte(ESCAPE_WAIT_MS);
    if (n < 0) {
        emitKey(ESCAPE_KEY);
        return;
    }
    if (n != '[' && n != 'O') {
        char c = static_cast<char>(n);
        int key = lookUp(&c, 1);
        if (key != 0)
            emitKey(key);
        else
            unreadRaw(n); // ESC before a key it does not change: the key alone
        return;
    }
    int next = rawByte(ESCAPE_WAIT_MS);
    if (next < 0) {
        emitKey(n == '[' ? LEFT_BRACKET : ALT_O);
        return;
    }
    if (next < 0x20 || next > 0x7E) {
        emitKey(n == '[' ? LEFT_BRACKET : ALT_O);
        unreadRaw(next);
        return;
    }
    std::string seq(1, static_cast<char>(n));
    seq += static_cast<char>(next);
    if (next >= 0x40 && next <= 0x7E && (n == 'O' || next != '[')) {
        emitKey(escapeSequenceKey(seq.data(), seq.size()));
        return;
    }
    if (next == '[') { // the Linux console's "ESC [ [ letter"
        int letter = rawByte(ESCAPE_WAIT_MS);
        if (letter >= 0)
            seq += static_cast<char>(letter);
        emitKey(letter >= 0 ? escapeSequenceKey(seq.data(), seq.size()) : 0);
        return;
    }
    // Parameters and intermediates up to the final byte; a sequence cut off
    // or longer than any key's is swallowed.
    for (;;) {
        int c = rawByte(ESCAPE_WAIT_MS);
        if (c < 0) {
            emitKey(0);
            return;
        }
        if (c < 0x20 || c > 0x7E) {
            unreadRaw(c); // not part of a sequence: a key of its own
            emitKey(0);
            return;
        }
        if (seq.size() < CSI_LIMIT)
            seq += static_cast<char>(c);
        if (c >= 0x40) {
            if (seq == "[200~")
                readPaste();
            else
                emitKey(seq.size() < CSI_LIMIT ? escapeSequenceKey(seq.data(), seq.size()) : 0);
            return;
        }
    }
}

void ConsoleKeys::readPaste() {
    static const char endMark[] = "\x1b[201~";
    constexpr std::size_t END_LENGTH = sizeof endMark - 1;
    std::string text;
    long long quietSince = steadyMilliseconds();
    while (!atEnd) {
        if (rawStart >= raw.size()) {
            long long waited = steadyMilliseconds() - quietSince;
            if (waited >= PASTE_WAIT_MS)
                break;
            if (!fill(static_cast<int>(PASTE_WAIT_MS - waited)))
                continue; // a signal, the time-out or the end: looked at above
        }
        // The mark may have begun in the bytes before.
        std::size_t from = text.size() >= END_LENGTH ? text.size() - (END_LENGTH - 1) : 0;
        text.append(raw, rawStart, std::string::npos);
        raw.clear();
        rawStart = 0;
        std::size_t at = text.find(endMark, from);
        if (at != std::string::npos) {
            raw.assign(text, at + END_LENGTH, std::string::npos);
            text.resize(at);
            break;
        }
        quietSince = steadyMilliseconds();
    }
    // Decoding goes no further than the key before it is read, so this is
    // the text of the next PASTE_KEY taken.
    pasted = std::move(text);
    emitKey(PASTE_KEY);
}

std::string ConsoleKeys::takePaste() {
    std::string text = std::move(pasted);
    pasted.clear();
    return text;
}

bool ConsoleKeys::expectingLateReport() {
    if (lateReports > 0 && steadyMilliseconds() > lateUntilMs)
        lateReports = 0;
    return lateReports > 0;
}

bool ConsoleKeys::dropLateReport(int waitMs) {
    // A report is at most ESC [ and two numbers; those the query reads are
    // far shorter than this.
    constexpr std::size_t LONGEST = 24;
    std::string taken;
    for (;;) {
        int b = rawByte(waitMs);
        if (b >= 0)
            taken += static_cast<char>(b);
        int state = b < 0 ? 0 : reportState(taken);
        if (state == 1) {
            --lateReports;
            return true;
        }
        if (state == 0 || taken.size() >= LONGEST) {
            for (std::size_t i = taken.size(); i-- > 0;)
                unreadRaw(static_cast<unsigned char>(taken[i]));
            return false;
        }
    }
}

int ConsoleKeys::readByteWithin(int timeoutMs) {
    while (readyStart >= ready.size()) {
        ready.clear();
        readyStart = 0;
        int b = rawByte(timeoutMs);
        if (b < 0)
            return b;
        if (b == 0x1B && expectingLateReport() && dropLateReport(ESCAPE_WAIT_MS))
            continue;
        if (b == 0x7F)
            emitKey(BACKSPACE_KEY);
        else if (b == 0)
            emitKey(NUL_KEY);
        else if (b == 0x1B && translate) {
            translateEscape();
            if (swallowed) {
                swallowed = false;
                return NO_KEY;
            }
        } else
            ready += static_cast<char>(b);
    }
    return static_cast<unsigned char>(ready[readyStart++]);
}

int ConsoleKeys::readByte() {
    int b;
    do
        b = readByteWithin(-1);
    while (b == -2);
    return b;
}

void ConsoleKeys::unreadByte(int byte) {
    if (readyStart > 0)
        ready[--readyStart] = static_cast<char>(byte);
    else
        ready.insert(ready.begin(), static_cast<char>(byte));
}

void ConsoleKeys::unreadRaw(int byte) {
    if (rawStart > 0) {
        raw[--rawStart] = static_cast<char>(byte);
    } else {
        raw.insert(raw.begin(), static_cast<char>(byte));
    }
}

bool ConsoleKeys::pending() {
    if (readyStart < ready.size())
        return true;
    for (;;) {
        if (rawStart >= raw.size() && !fill(0))
            return false;
        // A late cursor report that is already here is no key waiting.
        if (raw[rawStart] != '\x1b' || !expectingLateReport())
            return true;
        ++rawStart;
        if (!dropLateReport(0)) {
            unreadRaw(0x1B);
            return true;
        }
    }
}

void ConsoleKeys::clear() {
    cookedLeft = 0;
    raw.clear();
    ready.clear();
    rawStart = readyStart = 0;
    atEnd = false;
    swallowed = false;
    pasted.clear();
    lateReports = 0;
}

bool ConsoleKeys::queryCursor(int outFd, int timeoutMs, int *column, int *row) {
    static const char ask[] = "\x1b[6n";
    if (::write(outFd, ask, sizeof ask - 1) != static_cast<ssize_t>(sizeof ask - 1))
        return false;
    // Scan what arrives for ESC [ row ; column R; the rest stays as keys.
    std::size_t scanned = rawStart;
    for (int waited = 0;;) {
        std::size_t at = 0, length = 0;
        int values[2] = {0, 0};
        while (findReport(raw, scanned, &at, &length, values)) {
            raw.erase(at, length);
            // Answers come in the order asked: the first ones belong to
            // queries that gave up waiting.
            if (expectingLateReport()) {
                --lateReports;
                scanned = at;
                continue;
            }
            *row = values[0] > 0 ? values[0] - 1 : 0;
            *column = values[1] > 0 ? values[1] - 1 : 0;
            return true;
        }
        // An answer may still be coming in pieces: scan the tail again.
        scanned = raw.size() > 16 && raw.size() - 16 > rawStart ? raw.size() - 16 : rawStart;
        const int step = 10;
        if (waited >= timeoutMs) {
            // The answer may still come: it is then no key.
            if (lateReports < LATE_REPORTS_KEPT)
                ++lateReports;
            lateUntilMs = steadyMilliseconds() + LATE_REPORT_MS;
            return false;
        }
        fill(step);
        waited += step;
        if (atEnd)
            return false;
    }
}

void ConsoleKeys::setSource(ByteSource newSource, void *newContext) {
    clear();
    if (newSource != nullptr) {
        source = newSource;
        context = newContext;
    } else {
        source = readFd;
        context = this;
    }
}

ConsoleKeys &consoleKeys() {
    static ConsoleKeys keys(0);
    return keys;
}

ConsoleKeys &terminalKeys() {
    static ConsoleKeys keys(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    return keys;
}

} // namespace trelk::platform
