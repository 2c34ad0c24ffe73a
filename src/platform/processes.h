#pragma once
// Starting programs and waiting for them, and replacing the shell with one.

#include <cstdio>
#include <functional>
#include <vector>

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

// Starts the program at a host path as it stands (no search along PATH),
// after flushing standard output and standard error: standardStreams[n],
// when it is not n, becomes the program's descriptor n. The program gets
// the signal actions and mask of this process, so that an ignored Ctrl+C
// stays ignored. The process id, or -1 with errno set.
int startProgram(const char *hostPath, const char *const *argv, const int standardStreams[3]);
// Waits for a process that this one started: its exit code, or 128 +
// signal when a signal ended it (*byInterrupt is then set when that was
// SIGINT); -1 with errno set when it cannot be waited for or its status
// tells neither.
int waitProgram(int pid, bool *byInterrupt);
// Replaces this process with the program at a host path as it stands (no
// search along PATH, nothing restored or removed first). Returns only when
// it could not: -1 with errno set.
int replaceProcess(const char *hostPath, const char *const *argv);
// Replaces the shell, as its last work, with the program at a host path as
// it stands (no search along PATH). Standard output and standard error are
// flushed first, and the program gets the signal actions and mask that
// startProgram gives a child. Entries put off until another program starts
// (deferEnvironmentEntry) are not made: they serve a shell that is gone.
// Refused, with nothing changed, while the shell has files of its own to
// remove at its end or holds input read ahead from standard input that the
// program would not see. Returns only when it did not happen: -1 with errno
// set, everything as it was.
int endWithProgram(const char *hostPath, const char *const *argv);
// Runs `body` in a copy of this process whose descriptors n are
// standardStreams[n] and in which the descriptors in `close` are closed;
// the copy ends with body's result (its low eight bits) once its standard
// output and standard error are flushed. Both are flushed here first. The
// copy's process id, or -1 with errno set.
int runInChild(const std::function<int()> &body, const int standardStreams[3],
               const std::vector<int> &close);
// Starts the program at a host path in the background, in a process that
// no one waits for: standard input on the null device, SIGINT and SIGQUIT
// ignored. `detach` also puts it in a session of its own with standard
// output and standard error on the null device. Its process id, or -1 with
// errno set.
int startInBackground(const char *hostPath, const char *const *argv, bool detach);

// 2 when the name, as typed or along PATH, is an executable regular file;
// -1 otherwise.
int applicationType(const char *name);

} // namespace trelk::platform
