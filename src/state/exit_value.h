#pragma once
// The results that a command line gives beside its exit value, the result of
// the last command line run from the interactive prompt (the read loop
// stores it; the prompt's $R and foreach read it), the code an `exit N`
// asked for, and how a result becomes the process's exit code.

namespace trelk {

// Reserved results of a handler and of a command line.
enum BuiltinResult : int {
    RESULT_LEAVE_SHELL = -32768, // exit: the read loops end
    RESULT_DECLINED = -32767,    // run the command by the command processor after all
    RESULT_INTERRUPTED = -32766, // Ctrl+C stopped the command: stop the line
};

// 0 at start-up and after an empty line.
int lastExitValue();
void setLastExitValue(int value);

// `exit N` keeps N here before it asks to leave; whoever ends on that
// request (a read loop, -c, a sourced file) takes it, which sets it back
// to 0, the code of a plain `exit`.
void setExitCode(int code);
int takeExitCode();

// A result as a caller of the process reads it (0 to 255): 0 to 255 stay;
// Ctrl+C (RESULT_INTERRUPTED) is 130, as for a program ended by SIGINT;
// anything else is taken modulo 256 (-1 is 255, -2 is 254, 257 is 1),
// except that a non-zero result that would read as 0 (256, -256, ...) is
// 255, so that a failure never reads as success.
int processExitCode(int result);

} // namespace trelk
