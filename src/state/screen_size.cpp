#include "state/screen_size.h"

#include <cstdlib>

#include "foundation/reset.h"
#include "platform/environment.h"
#include "platform/terminal_settings.h"
#include "state/variables.h"

namespace trelk {

namespace {

constexpr int DEFAULT_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 25;

int width = DEFAULT_COLUMNS;
int height = DEFAULT_ROWS;

// What the last measurement depended on: when none of it changed, the size
// cannot have changed either.
struct Measured {
    bool valid = false;
    bool terminal = false;
    bool sized = false; // the terminal told the size (else COLUMNS and LINES did)
    unsigned resizes = 0;
    unsigned variables = 0;
    unsigned environment = 0;
    unsigned watchedEnvironment = 0; // changes of any watched name: none, then no size change
} measured;

// A size from a variable; a value of 1 or less (or none) is no size at all.
int sizeFrom(const char *name, int fallback) {
    const char *value = getVariable(name);
    if (value == nullptr)
        return fallback;
    long n = std::strtol(value, nullptr, 10);
    return (n > 1 && n < 100000) ? static_cast<int>(n) : fallback;
}

// `terminal`: whether the stream is one, asked by the caller; *sized tells
// whether the terminal gave the size.
ScreenSize sizeOf(FILE *stream, bool terminal, bool *sized = nullptr) {
    int columns = 0, rows = 0;
    const bool told = terminal && platform::terminalSize(fileno(stream), &columns, &rows) &&
                      columns > 1 && rows > 1;
    if (sized != nullptr)
        *sized = told;
    if (told)
        return {columns, rows};
    return {sizeFrom("COLUMNS", DEFAULT_COLUMNS), sizeFrom("LINES", DEFAULT_ROWS)};
}

// Changes of COLUMNS and LINES in the environment; no other variable counts.
unsigned sizeEnvironmentGeneration() {
    return platform::environmentGeneration("COLUMNS") + platform::environmentGeneration("LINES");
}

} // namespace

ScreenSize getScreenSize(FILE *stream) {
    if (stream == nullptr)
        stream = stdout;
    return sizeOf(stream, platform::isTerminal(stream));
}

int screenWidth() {
    return width;
}
int screenHeight() {
    return height;
}

void setScreenSize(int columns, int rows) {
    width = columns;
    height = rows;
    measured.valid = false;
}

void refreshScreenSize() {
    if (measured.valid &&
        (!measured.terminal || platform::terminalResizeCount() == measured.resizes)) {
        // A terminal's size changes with SIGWINCH only; one that tells no
        // size, and anything else, takes it from COLUMNS and LINES.
        if (measured.sized)
            return;
        if (sizeVariablesGeneration() == measured.variables) {
            const unsigned watched = platform::watchedEnvironmentGeneration();
            if (watched == measured.watchedEnvironment)
                return;
            measured.watchedEnvironment = watched;
            if (sizeEnvironmentGeneration() == measured.environment)
                return;
        }
    }
    Measured now;
    now.terminal = platform::isTerminal(stdout);
    now.resizes = now.terminal ? platform::terminalResizeCount() : 0;
    now.variables = sizeVariablesGeneration();
    now.environment = sizeEnvironmentGeneration();
    now.watchedEnvironment = platform::watchedEnvironmentGeneration();
    ScreenSize size = sizeOf(stdout, now.terminal, &now.sized);
    setScreenSize(size.columns, size.rows);
    now.valid = true;
    measured = now;
}

void screenSizeMayHaveChanged() {
    measured.valid = false;
}

void resetScreenSize() {
    setScreenSize(DEFAULT_COLUMNS, DEFAULT_ROWS);
}
TRELK_RESET(Layer::command, resetScreenSize);

} // namespace trelk
