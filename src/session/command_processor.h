#pragma once
// Finding the command processor at start-up.

namespace trelk {

// Finds the command processor along PATH, else beside the running
// executable, and makes it the processor and COMSPEC. 0, or -1 after
// error 32. Call before the drives are set up: PATH holds host paths.
int findCommandProcessor();

} // namespace trelk
