#pragma once
// A lone program that the shell starts itself. For a line that is one plain
// command naming a program, the processor would do nothing but find the
// program and take its place; the shell does the same without it, sparing
// a second start per line.

namespace trelk::platform {
struct ChildWatch;
}

namespace trelk {

// Starts the program and waits, as the processor at `processor` would,
// when that is this build's own processor (the file beside this program,
// as it was when first asked about) and the text is one command of plain
// printable ASCII with no terminator, redirection, group or wildcard, whose
// name is no internal command of the processor and is found as a program
// other than a batch file. True with *result its exit code (128 + the
// signal that ended it; -1 with errno set when it could not be waited for).
// False, with nothing done, in every other case and
// whenever the program does not start: the processor is to run the text,
// and it gives its own messages.
bool runProgramDirectly(const char *processor, const char *text, const platform::ChildWatch *watch,
                        int *result);

// For the shell's last work, when nothing of the shell is left to serve or
// clean up after the program (no command link, no file of its own): the
// program that runProgramDirectly would start takes the shell's place, so
// that it has the shell's process, and its exit status (or the signal that
// ends it) is the shell's. Returns only when that did not happen, with
// nothing done: the line is then run as usual.
void replaceShellWithProgram(const char *processor, const char *text);

} // namespace trelk
