#pragma once
// Starting programs and waiting for them, and replacing the shell with one.

#include <cstdio>

namespace trelk::platform {

// The program that lists directories for `ls`.
constexpr const char *LISTER_NAME = "ls";

// Starts argv[0] (along PATH when it has no separator) and waits. The exit
// code; 128 + signal when a signal ended it; -1 when it could not start.
int spawnWait(const char *const *argv);
// The same for the program at a host path (the processor's path, which
// names the same file whatever drive is current); -1 with errno set.
int spawnHostWait(const char *program, const char *const *argv);

// As spawnWait, with `output` (flushed first) as the program's standard
// output.
int spawnWaitWithOutput(const char *const *argv, FILE *output);

// Replaces the process with argv[0] (along PATH when it has no separator).
// A program that cannot be found changes nothing and gives -1. Otherwise the
// terminal settings are restored and the shell's own files removed
// (restoreTerminal, removeShellFiles) before the program takes over; -1 when
// even then it could not start.
//
// Input that the shell read ahead from standard input and did not use goes
// to the program first: back into a file, or through a pipe fed by a small
// process of its own that hands on those bytes and then the rest (a pipe's,
// say). A terminal keeps what it holds.
int execProgram(const char *const *argv);
// As above, with the program's standard streams: standardStreams[n], when
// not -1, is the descriptor that becomes descriptor n (the shell's own
// standard input is then not the program's, and its read-ahead stays). The
// descriptors given stay open in the shell when the program did not start.
int execProgram(const char *const *argv, const int standardStreams[3]);

// 2 when the name, as typed or along PATH, is an executable regular file;
// -1 otherwise.
int applicationType(const char *name);

} // namespace trelk::platform
