#pragma once
// The `ls` command: files and directories in columns or in the long form
// with attribute letters, size, date and the file notes kept in extended
// attributes; recursion, sort orders, colours and a pager. An option letter
// it does not know hands the whole command to the host's own lister.

#include <cstdio>

namespace trelk {

struct Parameter;

int lsCommand(FILE *input, Parameter &param);

// The listing for an argument vector whose word 0 is the command name,
// written to `out`: 0; 1 when an argument names nothing, a directory cannot
// be read or the output fails; RESULT_INTERRUPTED after Ctrl+C.
int listFiles(int argc, char **argv, FILE *out);

} // namespace trelk
