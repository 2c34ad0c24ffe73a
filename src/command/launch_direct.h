#pragma once
// Plain programs that the shell starts itself. For a line of plain
// commands naming programs, alone or joined by pipes, the processor would
// do nothing but find the programs and start them; the shell does the same
// without it, sparing a second start per line.

namespace trelk::platform {
struct ChildWatch;
}

namespace trelk {

// Starts the programs and waits, as the processor at `processor` would,
// when that is this build's own processor (the file beside this program,
// as it was when first asked about) and the text is one command, or
// commands joined by `|` or `|&`, of plain printable ASCII with no other
// terminator, redirection, group or wildcard, each naming no internal
// command of the processor and found as a program other than a batch file.
// True with *result the exit code (of the last program of a pipeline, or
// 130 when Ctrl+C ended any of them; 128 + the signal that ended a lone
// program; -1 with errno set when it could not be waited for). False, with
// nothing done, in every other case and whenever a lone program does not
// start: the processor is to run the text, and it gives its own messages.
bool runProgramDirectly(const char *processor, const char *text, const platform::ChildWatch *watch,
                        int *result);

// What the launch pass found when it looked for the command words of the
// line it gave: the direct start of that very line, when none of it has run
// yet, takes a program from here instead of looking for it a second time.
// A word counts only as it was looked for: by an absolute path, or along a
// list that is the text of PATH now. The direct start takes it once; the
// next launch pass forgets it unused.
void forgetFoundPrograms();
void rememberFoundProgram(const char *name, const char *list, int type, const char *path);
void rememberLaunchedLine(const char *line);

// For the shell's last work, when nothing of the shell is left to serve or
// clean up after the program (no command link, no file of its own): the
// program that runProgramDirectly would start takes the shell's place, so
// that it has the shell's process, and its exit status (or the signal that
// ends it) is the shell's. Returns only when that did not happen, with
// nothing done: the line is then run as usual.
void replaceShellWithProgram(const char *processor, const char *text);

} // namespace trelk
