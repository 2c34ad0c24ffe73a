#include "builtins/ls_pager.h"

#include "builtins/ls_colors.h"
#include "editor/keyboard.h"
#include "foundation/reset.h"
#include "platform/console.h"
#include "platform/terminal_settings.h"
#include "state/interrupt.h"
#include "state/screen_size.h"

namespace trelk {

namespace {

constexpr int PRESCROLL_LINES = 3;
constexpr int CTRL_C = 3;
constexpr int ESCAPE = 27;

LsLineMode mode;
int linesShown = 0; // screen lines since the last [more]
int lineLength = 0; // columns on the current line
bool quit = false;
bool cursorAnswers = true; // false once the terminal left a cursor query unanswered

// Keeps the cursor off the last row, where some consoles scroll slowly.
void prescroll(FILE *out) {
    if (!mode.virge || !mode.terminal || !cursorAnswers || (out != stdout && out != stderr))
        return;
    std::fflush(out);
    int column = 0, row = -1;
    if (platform::isTerminal(stdin)) {
        rawOn();
        if (!cursorPosition(&column, &row))
            row = -1;
        rawOff();
    } else {
        row = platform::consoleCursorRow(out);
    }
    // A terminal that does not answer would make every line wait.
    cursorAnswers = row >= 0;
    if (row >= 0 && row >= screenHeight() - 1) {
        platform::scrollConsoleUp(out, PRESCROLL_LINES);
        std::fprintf(out, "\x1b[%dA", PRESCROLL_LINES);
    }
}

// Screen lines the current line takes, wrapping included.
int screenLines() {
    int width = screenWidth() > 0 ? screenWidth() : 1;
    return lineLength > 0 ? 1 + (lineLength - 1) / width : 1;
}

void page(FILE *out) {
    if (!mode.color || !mode.more || !mode.terminal || quit || interruptSignalled())
        return;
    linesShown += screenLines();
    if (linesShown < screenHeight() - 2)
        return;
    // The terminal takes keys raw before the prompt shows: one typed at once
    // must not be echoed after it, where the prompt's erasing leaves it.
    if (platform::isTerminal(stdin))
        rawOn();
    std::fputs("[more]", out);
    std::fflush(out);
    int key = readPagerKey();
    if (key == CTRL_C)
        signalInterrupt();
    else if (key == 'q' || key == 'Q' || key == ESCAPE)
        quit = true;
    std::fputs("\r      \r", out);
    linesShown = 0;
}

} // namespace

void beginLsLines(const LsLineMode &lineMode) {
    mode = lineMode;
    linesShown = 0;
    lineLength = 0;
    quit = false;
    cursorAnswers = true;
}

void lsNewline(FILE *out) {
    prescroll(out);
    if (mode.color) {
        endLsColor(out);
        // A line that exactly fills its last screen row leaves the cursor
        // waiting to wrap on the last column; erasing there would take the
        // line's last character.
        int width = screenWidth() > 0 ? screenWidth() : 1;
        if (lineLength == 0 || lineLength % width != 0)
            std::fputs("\x1b[K", out);
    }
    std::fputc('\n', out);
    page(out);
    lineLength = 0;
}

void addLsLineLength(int columns) {
    lineLength += columns;
}

int lsLineLength() {
    return lineLength;
}

void resetLsLineLength() {
    lineLength = 0;
}

namespace {
void resetLsPager() {
    mode = LsLineMode();
    lineLength = 0;
    linesShown = 0;
    quit = false;
    cursorAnswers = true;
}
} // namespace
TRELK_RESET(Layer::builtins, resetLsPager);

bool lsPagerQuit() {
    return quit;
}

int readPagerKey() {
    // Lines read from a file or a pipe are no keys: then the key comes from
    // the controlling terminal.
    if (!platform::isTerminal(stdin))
        return platform::readConsoleKey();
    rawOn();
    int key = nextKey();
    rawOff();
    // An extended key (a cursor or function key) just goes on.
    return key;
}

} // namespace trelk
