#pragma once
// Runs one command line: the five rewriting passes, then the walk over its
// commands, built-ins inside the shell and the rest by the command processor.
// Re-entrant: source, foreach, hot keys and the command link call it again.

#include <cstdio>

namespace trelk {

// Runs the line and returns its result: 0 for success, the failing
// command's result, the processor's exit code, or RESULT_LEAVE_SHELL
// (-32768) when the line asked to leave the shell. The input stream (may be
// null) goes to every built-in of the line. Never throws.
int execute(FILE *input, const char *line);

// Set by Ctrl+C, cleared at the start of every execute; loops that should
// stop on Ctrl+C poll it and return RESULT_INTERRUPTED.
bool interruptSignalled();
void signalInterrupt(); // what the handler does (tests use it too)
void clearInterrupt();
// Installs the handler that sets the flag; execute does it for every line,
// the prompt loop once before its first prompt.
void installInterruptHandler();

// Start-up state: no interrupt, no one-time set-up done.
void resetExecutor();

} // namespace trelk
