#pragma once
// Process start and end: the checks and tables that must exist before any
// command runs, the shell's own arguments, the start-up file, the read loops
// and the exit routine.

#include <cstdio>
#include <string>

#include "interpreter/prompt.h"

namespace trelk {

// The whole life of the process: start-up, the loops, the exit code.
int shellMain(int argc, char **argv);

// ------------------------------------------------------------ start-up steps

// Case tables and the lead-byte table of the process code page.
void initialiseCharacterTables();

// Finds the command processor along PATH, else beside the running
// executable, and makes it the processor and COMSPEC. 0, or -1 after
// error 32. Call before the drives are set up: PATH holds host paths. When
// the processor is beside the shell, the walk along PATH waits until the
// processor or COMSPEC is first needed (putOffCommandInterpreterSearch).
int findCommandProcessor();

struct ArgumentOutcome {
    bool clearScreen = true; // the banner clears the screen
    bool exitNow = false;    // -c and friends, or a fatal argument
    int exitCode = 0;
};

// Examines the arguments in order (argv[0] is the program name).
ArgumentOutcome parseShellArguments(int argc, char **argv);

// The words of -c, -k and friends as one line: joined by single blanks, a
// word holding a blank, ^ or ! between double quotes, its own quotes
// doubled.
std::string joinCommandWords(int count, char *const *words);

// The command line of -c, -k and friends: a single word as it stands (the
// way callers of `$SHELL -c` pass a whole line), several joined as above.
std::string commandLineOf(int count, char *const *words);

// "COLSxROWS" for -g: 0, 1 for a bad width, 2 for bad rows (error 33).
int setScreenMode(const char *text);
// 0, or -1 when HOME cannot be set.
int setHome(const char *directory);
// NAME, NAME+ or NAME- from --NAME: 0, or 1 after error 20.
int setOptionFromArgument(const char *text);

bool startupFileWanted(); // cleared by -f
bool quietStart();        // set by -q
bool verboseStart();      // set by -v

void showBanner(bool clearScreen);
// The logo of the banner, one line each: double-byte box drawing for the
// Japanese code pages, slashes otherwise.
std::string logoText(bool doubleByte);

// The first of .trelk, _trelk, trelk.rc in the current directory, then in
// HOME: a heap path to free(), or null.
char *findStartupFile();
void runStartupFile();

// ------------------------------------------------------------------ loops

// Lines from a stream that is not a terminal; returns the exit code: 0, or
// the N of an `exit N`.
int nonInteractiveLoop(FILE *in);
// Lines from the terminal; returns the exit code as above.
int interactiveLoop();

// The template of the prompt: TRELKPROMPT, else PROMPT, else "$p$g".
const char *promptTemplate();
// The prompt for the next line: the template expanded, and whether it drew
// a status line (the line editor then leaves the top row alone).
prompt_result nextPrompt();

// Runs ATEXIT, or says good bye.
void atExit();

// Start-up state of the flags above.
void resetStartup();

} // namespace trelk
