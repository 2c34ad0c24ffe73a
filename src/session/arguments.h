#pragma once
// The shell's own arguments: options, -c and friends, a start directory.

#include <string>

namespace trelk {

struct ArgumentOutcome {
    bool clearScreen = true; // the banner clears the screen
    bool exitNow = false;    // -c and friends, or a fatal argument
    int exitCode = 0;
};

// Examines the arguments in order (argv[0] is the program name).
ArgumentOutcome parseShellArguments(int argc, char **argv);

// The words of -c, -k and friends as one line: joined by single blanks, a
// word holding a blank, a line break or syntax of the line (^ ! & | < > ( )
// ; % ` ") between double quotes, its own quotes and back-quotes doubled; a
// word of & | < > ( ) alone stays an operator.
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

// Start-up state of the flags above.
void resetArguments();

} // namespace trelk
