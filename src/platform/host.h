#pragma once
// The host system: its name, the running executable, and the interrupt
// signal.

namespace trelk::platform {

// Host path of the running executable; 0, or -1.
int executablePath(char *out, int size);
// Host system name and release ("Linux", "6.1.0"); 0, or -1.
int systemName(char *name, int nameSize, char *release, int releaseSize);

// Installs a SIGINT handler that stays installed after each signal (null
// restores the default action). A read or wait that the signal interrupts
// goes on, unless `interruptsWaits`: it then fails with EINTR, so that a
// loop blocked in it can look at what the handler noted.
void setInterruptHandler(void (*handler)(int), bool interruptsWaits = false);
// Whether SIGINT is ignored, as it is for a process started in the
// background.
bool interruptIgnored();
// Ends the process as SIGINT does, once what an exit does is done (output
// flushed, the shell's own files removed, the terminal as it was): a caller
// that waits for it sees a process that Ctrl+C ended, and stops as well.
[[noreturn]] void exitAsInterrupted();

} // namespace trelk::platform
