#pragma once
// Starting the command processor. Every external command line, batch file
// and program runs through it with "/C" and the whole text.

namespace trelk::platform {
struct ChildWatch;
}

namespace trelk {

// The processor found at start-up (also in COMSPEC); "" before that. A host
// path: it names the same file whatever drive is current.
const char *commandInterpreterPath();
void setCommandInterpreterPath(const char *path);
// Makes the path the processor and COMSPEC.
void useCommandInterpreter(const char *path);

// Runs the processor on the text, waits, and returns its exit code, or -1
// after a message when it cannot be started.
int runThroughCommandInterpreter(const char *text);
// As above; with `echo` false the text is not shown even when option echo is
// on (a built-in that declined has already been seen).
int runThroughCommandInterpreter(const char *text, bool echo);
// As above; the watched descriptor (may be null) is served while it runs.
int runThroughCommandInterpreter(const char *text, bool echo, const platform::ChildWatch *watch);

} // namespace trelk
