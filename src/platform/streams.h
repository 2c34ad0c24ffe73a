#pragma once
// Standard streams and the buffers of open streams.

#include <cstddef>
#include <cstdio>

namespace trelk::platform {

// A fully buffered stream of its own over a duplicate of the stream's
// descriptor (the stream is flushed first), for output that should leave in
// blocks whatever the stream's own buffering; null when none can be made.
// Close it with fclose.
FILE *blockStream(FILE *stream);
// The bytes the stream has read ahead from its file and not handed out yet
// (*data points at them); 0 when there are none or the C library does not
// tell.
size_t bufferedInput(FILE *stream, const char **data);
// The bytes written to the stream and waiting in its buffer.
size_t outputWaiting(FILE *stream);
// Whether what is written to the two streams ends up in one place where
// their order can be seen: the same file, pipe or terminal. The null device
// keeps nothing and so has no order. True when it cannot be told.
bool sharedOutput(FILE *a, FILE *b);

// Points standard output (descriptor 1) at the stream's file, after
// flushing both; the saved descriptor of the old standard output, or -1
// when it could not be moved.
int redirectStandardOutput(FILE *stream);
// Standard error as a stream that sends what waits in standard output's
// buffer before each message: while both go to one file, standard output may
// then hold text back (a prompt) and messages still come after it. Returns
// the stream it stands in for (to give untieStandardError), or null when it
// could not be made; standard error is then as it was.
FILE *tieStandardError();
void untieStandardError(FILE *previous);
// Puts back what redirectStandardOutput saved (flushing first).
void restoreStandardOutput(int saved);

// The same for standard error (descriptor 2). A stream without a
// descriptor (a command pipe written where the command link is served)
// stands in for stderr instead, for the shell's own messages; the result is
// then a token below -1 that restoreStandardError takes as well.
int redirectStandardError(FILE *stream);
void restoreStandardError(int saved);

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file opened later takes the place of a standard stream.
void occupyStandardDescriptors();
// Whether descriptors 0 to 2 are all open.
bool standardDescriptorsOpen();

// Makes standardStreams[n], where it is not n, descriptor n of this process,
// after flushing standard output and standard error; saved[n] keeps what
// descriptor n was (-1 where nothing moved). A descriptor given must not be
// one of 0 to 2 that moves before it: 0 to 2 stay or take one above 2.
void moveStandardStreams(const int standardStreams[3], int saved[3]);
// Puts back what moveStandardStreams saved (flushing first) and closes the
// saved copies.
void restoreStandardStreams(const int saved[3]);

} // namespace trelk::platform
