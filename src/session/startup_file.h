#pragma once
// The start-up file (.trelk, _trelk or trelk.rc).

namespace trelk {

// The first of .trelk, _trelk, trelk.rc in the current directory, then in
// HOME: a heap path to free(), or null.
char *findStartupFile();
void runStartupFile();

} // namespace trelk
