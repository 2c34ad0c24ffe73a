#pragma once
// The `which`, `open` and `chcp` commands.

#include <cstdio>

namespace trelk {

struct Parameter;

// Tells for each name what the shell would do with it: the rewriting by an
// alias or a script interpreter, a built-in, or the program along PATH.
int whichCommand(FILE *input, Parameter &param);

// Opens files, directories and object identifiers ([wp_desktop]) on the
// desktop; -p/-s, -t, -d, -i and -o VIEW choose the view of those after it.
int openCommand(FILE *input, Parameter &param);

// Changes the code page through the command processor and, when that
// succeeds, the shell's own code page and its double-byte table.
int chcpCommand(FILE *input, Parameter &param);

} // namespace trelk
