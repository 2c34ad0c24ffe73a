#pragma once
// The file notes of the long `ls` format: subject, long name and comments,
// read from the file's extended attributes.

#include <cstdio>

namespace trelk {

struct FileEntry;
struct LsContext;

// Writes the notes the settings ask for after the name on the current line
// (a subject that does not fit goes right-aligned on a line of its own;
// comments in their own lines in the multi-line mode).
void printNotes(const LsContext &context, const FileEntry &entry, const char *directoryName,
                FILE *out);

} // namespace trelk
