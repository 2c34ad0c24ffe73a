#pragma once
// Process start and end: the checks and tables that must exist before any
// command runs, the order of the start-up steps, and the exit routine.

namespace trelk {

// The whole life of the process: start-up, the loops, the exit code.
int shellMain(int argc, char **argv);

// Case tables and the lead-byte table of the process code page.
void initialiseCharacterTables();

// Runs ATEXIT, or says good bye.
void atExit();

} // namespace trelk
