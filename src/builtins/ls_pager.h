#pragma once
// How the lines of `ls` end: the end of every line clears the rest of the
// screen line, counts towards the `[more]` pager, and with pre-scrolling on
// keeps the cursor off the last screen row.

#include <cstdio>

namespace trelk {

struct LsLineMode {
    bool color = false;    // lines end with the end code and ESC [ K
    bool more = false;     // page the output (only with colour, on a terminal)
    bool virge = false;    // scroll three lines ahead before the last row
    bool terminal = false; // the output stream is a terminal
};

// Starts the lines of one `ls`: the pager's counter and the line length go
// back to 0.
void beginLsLines(const LsLineMode &mode);

// Ends the current line.
void lsNewline(FILE *out);

// Columns written on the current line (a long line counts as the screen
// lines it wraps to).
void addLsLineLength(int columns);
int lsLineLength();
void resetLsLineLength();

// True once q or ESC answered `[more]`: the listing should stop.
bool lsPagerQuit();

// One key for the `[more]` prompt: the byte, 3 for Ctrl+C, 27 for ESC, 0
// for another special key; -1 when no key can be read.
int readPagerKey();

} // namespace trelk
