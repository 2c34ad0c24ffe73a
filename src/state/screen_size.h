#pragma once
// The console's width and height. The executor measures them before every
// command line; the editor, `ls`, the prompt and `mode` read them here.

#include <cstdio>

namespace trelk {

struct ScreenSize {
    int columns;
    int rows;
};

// The window size of the stream (standard output when null) when it is a
// terminal that reports one; otherwise COLUMNS and LINES (shell variables
// first, then the environment), each 80 or 25 when unset or 1 or less.
ScreenSize getScreenSize(FILE *stream);

// The size last measured or set.
int screenWidth();
int screenHeight();
void setScreenSize(int columns, int rows);

// Measures standard output and stores the result. Cheap when nothing the
// size depends on changed since the last measurement: the terminal's size
// (SIGWINCH), or without a terminal COLUMNS and LINES.
void refreshScreenSize();

// Makes the next refreshScreenSize measure again; for code that moves
// standard output to another file or terminal.
void screenSizeMayHaveChanged();

// Start-up state: 80 by 25.
void resetScreenSize();

} // namespace trelk
