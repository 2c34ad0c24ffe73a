#pragma once
// Running the command processor on a text: waiting for it, or with a pipe
// to its standard input or from its standard output.

#include <cstdio>

namespace trelk::platform {

// A text too long for the host to take as an argument reaches the processor
// as PROCESSOR_TEXT_SWITCH and the number of a descriptor open on the text
// (read it to its end, then close it).
constexpr const char *PROCESSOR_TEXT_SWITCH = "/T";
constexpr int PROCESSOR_TEXT_DESCRIPTOR = 3;

// Runs the processor at the host path with "/C" and the text as one
// argument (or on a descriptor, as above) and waits: the exit code as
// spawnWait gives it, -1 with errno set when it could not start.
int runProcessor(const char *processor, const char *text);

// Runs the processor on the text as runProcessor does: mode "r" reads its
// standard output, "w" writes its standard input. The processor is
// `processor` when given, else COMSPEC (host paths both), else
// PROCESSOR_NAME along PATH, else beside the running executable. Never goes
// through /bin/sh. Null, with errno set, when it cannot start.
FILE *openCommandPipe(const char *text, const char *mode, const char *processor = nullptr);
// Closes the stream, waits and returns the exit code (as spawnWait); -1 for
// a stream that openCommandPipe did not give.
int closeCommandPipe(FILE *pipe);

} // namespace trelk::platform
