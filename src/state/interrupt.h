#pragma once
// The interrupt flag that Ctrl+C sets.

namespace trelk {

// Set by Ctrl+C, cleared at the start of every command line; loops that
// should stop on Ctrl+C poll it and return RESULT_INTERRUPTED.
bool interruptSignalled();
void signalInterrupt(); // what the handler does (tests use it too)
void clearInterrupt();
// Installs the handler that sets the flag; the executor does it for every
// line, the prompt loop once before its first prompt.
void installInterruptHandler();

} // namespace trelk
