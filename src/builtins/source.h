#pragma once
// `source` and `call`: command files and REXX programs run inside the shell,
// history files (-h) and message files (-e); and the REXX side of the shell,
// the "TRELK" command environment and the "TrelkLinein" function.

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/chr_buffer.h"

namespace trelk {

struct Parameter;

int sourceCommand(FILE *input, Parameter &param);

// Whether a file whose first line is `line` is a REXX program: it begins
// with "/*".
bool isRexxProgram(const char *line);

// Runs the REXX program at the shell path with the arguments, the shell
// serving its "TRELK" commands. The program's return code; a negative value
// when it stopped on an error or could not start (the interpreter has said
// why).
int run_rexx(const char *path, const std::vector<std::string> &arguments);

// Reads one line of a command file, of any length, in place of what `line`
// held. True when a line was read, also a last line without its newline;
// false at the end of the file.
bool readScriptLine(StrBuffer &line, FILE *in);

// Start-up state: no source running.
void resetSource();

} // namespace trelk
