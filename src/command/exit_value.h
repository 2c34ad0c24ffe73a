#pragma once
// The result of the last command line run from the interactive prompt. The
// read loop stores it; the prompt's $R and foreach read it.

namespace trelk {

// 0 at start-up and after an empty line.
int lastExitValue();
void setLastExitValue(int value);

} // namespace trelk
