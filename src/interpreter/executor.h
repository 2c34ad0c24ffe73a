#pragma once
// Runs one command line: the five rewriting passes, then the walk over its
// commands, built-ins inside the shell and the rest by the command processor.
// Re-entrant: source, foreach, hot keys and the command link call it again.

#include <cstdio>

#include "state/interrupt.h"

namespace trelk {

// Runs the line and returns its result: 0 for success, the failing
// command's result, the processor's exit code, or RESULT_LEAVE_SHELL
// (-32768) when the line asked to leave the shell. The input stream (may be
// null) goes to every built-in of the line. Never throws: running out of
// memory (ChrBuffer::CantExpand or std::bad_alloc) ends the line with error
// 29, output refused by noclobber with error 37, anything else with error 2;
// the result is then -1.
int execute(FILE *input, const char *line);
// As execute, for the shell's last work (the line of -c): when what the line
// leaves for the processor after its built-ins is one lone program that the
// shell would start itself, the program takes the shell's place
// (replaceShellWithProgram) and this returns only when it did not.
int executeLast(FILE *input, const char *line);

// Start-up state: no interrupt, no one-time set-up done.
void resetExecutor();

} // namespace trelk
