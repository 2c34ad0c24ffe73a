#include "editor/keyboard.h"

#include <cstdio>

#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "platform/terminal.h"
#include "platform/terminal_settings.h"

namespace trelk {

namespace {

constexpr int PUSHBACK_SIZE = 16;
constexpr int CURSOR_REPORT_WAIT_MS = 250;
constexpr int ESC = 27;

int pushback[PUSHBACK_SIZE];
int pushed = 0;
bool terminalAnswers = true;
int cursorShape = 0;    // 0 the whole cell (as at start), 1 lower half
bool modesKept = false; // tests: no terminal's settings change

// With option direct_key the keys come from the terminal itself, whatever
// standard input is.
platform::ConsoleKeys &keys() {
    return opt::direct_key ? platform::terminalKeys() : platform::consoleKeys();
}

int byteWithin() {
    return keys().readByteWithin(platform::ConsoleKeys::ESCAPE_WAIT_MS);
}

void unread(int b) {
    if (b >= 0)
        keys().unreadByte(b);
}

// The rest of a UTF-8 character whose first byte is b; b alone when the
// bytes that follow do not complete one.
int utf8Key(int b) {
    char bytes[4] = {static_cast<char>(b)};
    int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
    if (need == 1 || b > 0xF4)
        return b;
    int got = 1;
    for (; got < need; ++got) {
        int c = byteWithin();
        if (c < 0x80 || c > 0xBF) {
            // Hand back what does not belong (a new key, or the end).
            unread(c);
            break;
        }
        bytes[got] = static_cast<char>(c);
        unsigned cp;
        // Fills the missing bytes with the lowest continuation byte, so a start that no further
        // byte could complete is rejected at once.
        char probe[4] = {bytes[0], '\x80', '\x80', '\x80'};
        for (int i = 1; i <= got; ++i)
            probe[i] = bytes[i];
        if (decodeUtf8(probe, probe + need, &cp) == 0) {
            unread(c);
            break;
        }
    }
    unsigned cp;
    if (got == need && decodeUtf8(bytes, bytes + need, &cp) == need)
        return UTF8_KEY_BASE + static_cast<int>(cp);
    // Last byte first, so they are read again in typed order: E3 81 41 gives key E3 and leaves 81,
    // then 41.
    for (int i = got - 1; i >= 1; --i)
        unread(static_cast<unsigned char>(bytes[i]));
    return b; // a byte of its own
}

// ESC [ number final, with option esc_key_sequences.
int escapeKey() {
    int n = readByte();
    if (n == '(' || n == ')' || n == '#' || n == '%') {
        // Takes the sequence's last byte, which would otherwise arrive as a typed key.
        readByte();
        return 0;
    }
    if (n != '[')
        return 0;
    int value = 0;
    int f;
    for (;;) {
        f = readByte();
        if (f >= '0' && f <= '9') {
            // Stops growing at six digits, so a long number cannot overflow.
            if (value < 100000)
                value = value * 10 + (f - '0');
        } else if (f == ';') {
            // Makes sequences with several parameters match no key: ESC [ 1 ; 5 A reaches 5005 and
            // gives 0.
            value = 500;
        } else {
            break;
        }
    }
    if (value < 2) {
        switch (f) {
        case 'A':
            return 328;
        case 'B':
        case 'e':
            return 336;
        case 'C':
        case 'a':
            return 333;
        case 'D':
            return 331;
        case 'F':
            return 335;
        case 'H':
        case 'f':
            return 327;
        default:
            return 0;
        }
    }
    if (f == '~' && value == 2)
        return 338;
    if (f == '~' && value == 3)
        return 339;
    return 0;
}

} // namespace

void rawOn() {
    platform::ConsoleKeys &reader = keys();
    reader.setTranslation(!opt::esc_key_sequences);
    if (modesKept)
        return;
    // Standard input keeps its settings under direct_key; the terminal read
    // instead reads without echo, each byte at once, Ctrl+C as a character.
    int fd = opt::direct_key ? reader.descriptor() : 0;
    bool wasRaw = platform::terminalRawActive();
    if (platform::terminalRawOn(fd) == 0 && !wasRaw)
        reader.takeCooked(platform::terminalQueuedBytes(fd));
}

void pasteOn() {
    if (modesKept || opt::esc_key_sequences)
        return;
    std::fflush(stdout);
    platform::terminalPasteMode(1);
}

std::string takePaste() {
    return keys().takePaste();
}

static_assert(PASTE_KEY == platform::PASTE_KEY, "one key code for a paste");

void rawOff() {
    if (modesKept)
        return;
    // What rawOn changed goes back, whatever the option says now.
    platform::terminalRawOff();
}

int readByte() {
    int b = keys().readByte();
    return b < 0 ? 0 : b;
}

int nextKey() {
    if (pushed > 0)
        return pushback[--pushed];
    int b = keys().readByte();
    if (b < 0)
        return 0;
    if (b == 0)
        return 256 + readByte();
    if (b == ESC)
        return opt::esc_key_sequences ? escapeKey() : ESC;
    if (b >= 0x80 && utf8Characters())
        return utf8Key(b);
    if (isLeadByte(static_cast<char>(b))) {
        int t = byteWithin();
        if (t < 0x40) { // no trail byte: a control, ESC, or nothing
            unread(t);
            return b;
        }
        return b * 256 + t;
    }
    return b;
}

// The last code pushed is read first; a code beyond sixteen is dropped.
void ungetKey(int code) {
    if (pushed < PUSHBACK_SIZE)
        pushback[pushed++] = code;
}

bool keysPending() {
    return pushed > 0 || keys().pending();
}

bool keyboardEnded() {
    return pushed == 0 && keys().ended();
}

void setResizeHook(void (*hook)(void *), void *context) {
    keys().setResizeHook(hook, context);
}

bool cursorPosition(int *column, int *row) {
    platform::ConsoleKeys &reader = keys();
    int in = opt::direct_key ? reader.descriptor() : 0;
    if (!terminalAnswers || in < 0 || !platform::isTerminal(in) || !platform::isTerminal(1))
        return false;
    std::fflush(stdout);
    if (reader.queryCursor(1, CURSOR_REPORT_WAIT_MS, column, row))
        return true;
    terminalAnswers = false;
    return false;
}

void setCursorShape(bool lowerHalf) {
    int wanted = lowerHalf ? 1 : 0;
    if (wanted == cursorShape || !platform::isTerminal(stdout))
        return;
    cursorShape = wanted;
    // Steady underline or steady block: 0 would be the terminal's default,
    // which may be either.
    std::fputs(lowerHalf ? "\x1b[4 q" : "\x1b[2 q", stdout);
    std::fflush(stdout);
}

void resetKeyboard() {
    pushed = 0;
    terminalAnswers = true;
    cursorShape = 0;
    modesKept = false;
    platform::consoleKeys().clear();
    platform::consoleKeys().setTranslation(true);
}
TRELK_RESET(Layer::editor, resetKeyboard);

void keepTerminalModes(bool keep) {
    modesKept = keep;
}

} // namespace trelk
