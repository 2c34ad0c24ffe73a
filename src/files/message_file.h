#pragma once
// Loading replacement message texts from a file named by a shell path.

namespace trelk {

// Replaces texts from the file, one per line in code order (readMessages).
// The number of message lines read, or -1 when the file cannot be opened.
int loadMessages(const char *fileName);

} // namespace trelk
