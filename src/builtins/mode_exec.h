#pragma once
// The `mode` and `exec` commands.

#include <cstdio>

namespace trelk {

struct Parameter;

// `mode coCOLUMNS[,ROWS]` takes the new console size (COLUMNS and LINES
// follow it); every form of the command then runs through the command
// processor, whose MODE changes the console.
int modeCommand(FILE *input, Parameter &param);

// Replaces the shell with the program; the shell goes on when it cannot be
// started.
int execCommand(FILE *input, Parameter &param);

} // namespace trelk
