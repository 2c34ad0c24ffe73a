#pragma once
// Single keys, the cursor row and scrolling on the console, and the screen
// columns of a character.

#include <cstdio>

namespace trelk::platform {

// One key from the terminal (standard input when it is one, else the
// controlling terminal), read in raw mode that is switched on for the read
// only: no echo, no line editing, Ctrl+C arrives as byte 3. The byte; 27 for
// ESC alone; 0 for a key that sends a longer sequence, or a failed read; -1
// when there is no terminal to read.
int readConsoleKey();
// The cursor row (0 at the top) as the terminal of `output` reports it; -1
// when it gives no answer within a short time.
int consoleCursorRow(FILE *output);
// Scrolls the whole screen of `output` up by `lines`; the cursor stays.
void scrollConsoleUp(FILE *output, int lines);
// Screen columns of one Unicode code point: 2 for wide and fullwidth
// characters, 0 for combining marks, 1 otherwise.
int codePointColumns(unsigned codePoint);

} // namespace trelk::platform
