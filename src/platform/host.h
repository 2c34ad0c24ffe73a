#pragma once
// The host system: its name, the running executable, and the interrupt
// signal.

namespace trelk::platform {

// Host path of the running executable; 0, or -1.
int executablePath(char *out, int size);
// Host system name and release ("Linux", "6.1.0"); 0, or -1.
int systemName(char *name, int nameSize, char *release, int releaseSize);

// Installs a SIGINT handler that stays installed after each signal (null
// restores the default action).
void setInterruptHandler(void (*handler)(int));

} // namespace trelk::platform
