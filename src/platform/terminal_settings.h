#pragma once
// Whether a descriptor is a terminal, its size, and the settings that the
// shell changes and puts back.

#include <cstdio>

namespace trelk::platform {

// Whether the descriptor (the stream's) is a terminal; errno stays as it was.
bool isTerminal(int fd);
bool isTerminal(FILE *stream);
// True and the size when fd is a terminal that reports one.
bool terminalSize(int fd, int *columns, int *rows);
// Counts the terminal's size changes (SIGWINCH) from the first call on; the
// first call installs the handler.
unsigned terminalResizeCount();

// Sizes a terminal can be asked for, in columns and in rows.
constexpr int MIN_TERMINAL_SIZE = 2;
constexpr int MAX_TERMINAL_SIZE = 9999;

// Asks the terminal on fd to take the size (the xterm window request
// ESC [ 8 ; rows ; columns t) when fd is a terminal and both numbers are in
// range; true when it was asked. A terminal may ignore the request and
// answers, if at all, after the call: measure the size again to know.
bool requestTerminalSize(int fd, int columns, int rows);

// Remembers the settings of the terminal on fd before the shell changes them
// (the line editor's raw mode); a later call replaces what was remembered.
// Nothing is remembered when fd is no terminal.
void saveTerminal(int fd);
// Puts back what saveTerminal remembered; nothing when nothing was.
void restoreTerminal();

} // namespace trelk::platform
