#pragma once
// Files of the shell's own that must not outlive it.

namespace trelk::platform {

// Files of the shell's own that must not outlive it (the command link's
// FIFO), by host path: registered by whoever makes them, removed when the
// process exits and before the shell replaces itself with another program.

void removeAtExit(const char *hostPath);
// The owner removed the file itself: it is no longer the shell's to remove.
void forgetAtExit(const char *hostPath);
// Removes every registered file now.
void removeShellFiles();
// Whether any file is registered.
bool haveShellFiles();

} // namespace trelk::platform
