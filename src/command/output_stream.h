#pragma once
// Streams of built-in commands: a built-in runs inside the shell, so the
// shell itself honours its output redirection or trailing pipe. Also the
// canonical re-emission of a command's redirections for the processor.

#include <cstdio>

#include "command/lexer.h"
#include "foundation/chr_buffer.h"

namespace trelk {

// Thrown by value when noclobber refuses an output redirection.
class Noclobber {};

// Closes an open stream (as a pipe when the PIPE bit is set) and clears it.
// The shell's own standard streams are never closed. The result of the
// pipe's command once it has ended, else -1 (no pipe, or it could not be
// waited for).
int closeStream(Redirection &r);

// Opens the unquoted name for appending (APPEND bit) or writing; null on
// failure.
FILE *openForWrite(Redirection &r);

// Opens a pipe to `command` run by the command processor, in `mode` ("r" or
// "w"), and sets the PIPE bit; null on failure. The stream's watch is served
// while the pipe is written and while closeStream waits for the command.
FILE *openPipe(Redirection &r, const char *command, const char *mode);

// The stream a built-in writes to, or null (error 34 already reported when
// the output is both redirected and piped). >&2 (1>&2) is standard error.
FILE *outputStream(Parameter &param);

// Points standard error (descriptor 2, so that programs a built-in starts
// share it) where the command's 2>FILE, 2>>FILE or 2>&1 says, for as long
// as the built-in runs; *saved receives what restoreErrors puts back (-1
// when nothing moved). -1 after error 13 when the file cannot be opened,
// else 0. 2>&1 opens the output stream at once (a file, or the pipe to the
// rest of the line).
int redirectErrors(Parameter &param, int *saved);
void restoreErrors(int saved);

// As outputStream for a built-in: when there is no stream, error 13 has been
// reported, with `context` (the command's name, or "trelk") in front unless
// it is null.
FILE *commandOutput(Parameter &param, const char *context);

// A built-in body that takes a classic argument vector.
typedef int (*ArgvBody)(int argc, char **argv, FILE *out, Parameter &param);

// Copies the words unquoted into an argument vector, gets the output stream
// and calls the body: its result, or -1 when there is no stream.
int runWithArgv(Parameter &param, ArgvBody body);

// Appends the canonical text of the command's redirections; throws
// Noclobber when option noclobber refuses an existing file.
void appendRedirections(const Parameter &param, ChrBuffer &out);

} // namespace trelk
