#pragma once
// What the shell shares with other processes: the private runtime directory,
// the FIFO through which children send command lines back, watching a
// descriptor while a child runs, shared-memory objects and the robust,
// process-shared mutex that guards one.
//
// Results: 0 for success, else the system's error number (errno) unless a
// function says otherwise.

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/descriptors.h"

namespace trelk::platform {

// -------------------------------------------------------------- processes

int processId();
unsigned userId(); // effective user
// False only when no process of that id exists any more.
bool processAlive(int pid);

// Something to read while a child runs: `readable` is called, with the
// context, whenever the descriptor has data waiting. It must not block.
// Once the child has ended and been waited for, the descriptor is read a
// last time: by `ended` when given (the reader then knows that nothing the
// child wrote is left unread), else by `readable`.
struct ChildWatch {
    int fd;
    void (*readable)(void *context);
    void *context;
    void (*ended)(void *context) = nullptr;
};

// As spawnWait (processes.h), but the watched descriptor is served while the
// child runs, so that a child writing into it never waits for the shell.
int spawnWait(const char *const *argv, const ChildWatch *watch);
// Starts the program file at the host path (a path without a separator is
// in the working directory: it is never looked up along PATH) with the
// signal defaults every child gets, and waits serving the watch. The exit
// code, 128 + the signal that ended it; -1 with errno set when it could not
// start (*started false) or could not be waited for (*started true).
int spawnFileWait(const char *path, const char *const *argv, const ChildWatch *watch,
                  bool *started);
// One program of a pipeline: its host path and argument vector, and whether
// its standard error goes where its standard output goes.
struct PipelineStage {
    const char *path;
    const char *const *argv;
    bool errorsToOutput;
};
// What a pipeline does for a program that does not start: cannotStart gets
// the stage, the error number and the descriptor that is the program's
// standard error, may write there, and gives the stage's result; a program
// that cannot be waited for gives unknownEnd.
struct PipelineFailure {
    int (*cannotStart)(int stage, int error, int errorFd, void *context);
    void *context;
    int unknownEnd;
};
// Starts the programs with the output of each piped into the next (the
// first reads standard input, the last writes standard output), each as
// spawnFileWait starts one, and waits for all of them serving the watch.
// The pipeline's result: that of the last program, or 128 + SIGINT when
// Ctrl+C ended any of them. False in *started, with nothing done, when the
// pipes could not be made (-1, errno set).
int spawnPipelineWait(const PipelineStage *stages, int count, const ChildWatch *watch,
                      const PipelineFailure &failure, bool *started);
// As runProcessor (command_pipes.h), serving the watched descriptor the same way.
int runProcessor(const char *processor, const char *text, const ChildWatch *watch);
// Reads from a pipe that openCommandPipe (command_pipes.h) opened for reading:
// up to `size` bytes as soon as some are there, 0 at its end, -1 with errno
// set on failure. While it waits the watched descriptor (may be null) is
// served, so that the command never waits for the shell there while the
// shell waits for its output. The stream must not be read through stdio.
int readCommandPipe(FILE *pipe, char *buffer, int size, const ChildWatch *watch);
// As openCommandPipe (command_pipes.h). A pipe for writing opened with a watch
// serves it while a write waits for room in the pipe, so that the command
// never waits for the shell there while the shell waits for it to read; such
// a stream has no descriptor of its own (fileno gives -1). The watch may be
// null; a pipe for reading is served by readCommandPipe.
FILE *openCommandPipe(const char *text, const char *mode, const char *processor,
                      const ChildWatch *watch);
// As closeCommandPipe (command_pipes.h), serving the watched descriptor while it
// waits for the command.
int closeCommandPipe(FILE *pipe, const ChildWatch *watch);

// ------------------------------------------------------ private directory

// The directory that only this user may enter: $XDG_RUNTIME_DIR/trelk when
// that variable holds an absolute path, else /tmp/trelk-<uid>. Created with
// mode 0700 when missing; refused (EPERM) when it is not a directory of its
// own (a symbolic link, say), belongs to another user or is open to group or
// others. ENAMETOOLONG when the path does not fit.
int privateDirectory(char *out, int size);

// A file of the private directory, up to `limit` bytes of it, when the
// directory passes the checks above and the file is a regular one of this
// user's closed to everyone else; false otherwise (missing too, with `out`
// empty). Nothing is created.
bool readPrivateFile(const char *name, std::string &out, std::size_t limit);
// Replaces a file of the private directory as a whole: a new file of mode
// 0600 is written and renamed over it, so a reader sees the old content or
// the new, never a part. 0 or the error number.
int replacePrivateFile(const char *name, const void *data, std::size_t size);
// Removes a file of the private directory, if it is there.
void removePrivateFile(const char *name);

// ------------------------------------------------------------------- FIFO

// Makes a FIFO of mode 0600 at the path (one left there before is replaced)
// and opens it for reading and, so that its reader never sees an end of
// file, for writing too. Both ends are non-blocking and not inherited.
int openFifo(const char *path, int *readEnd, int *writeEnd);

// Up to `size` bytes of what is waiting: their count, 0 when nothing is
// waiting, minus the error number on failure.
int readAvailable(int fd, char *buffer, int size);

// 0, or the error number.
int removeFile(const char *path);

// The file is removed when SIGHUP or SIGTERM ends the process (the signal's
// previous action then runs). One path at a time; null forgets it. A signal
// that was ignored stays ignored.
void removeOnHangup(const char *path);

// ------------------------------------------------- shared-memory objects

// One mapping of a shared-memory object. Offsets are what processes share:
// each maps the object at an address of its own.
struct SharedObject {
    int fd = -1;
    unsigned char *base = nullptr;
    std::size_t mapped = 0; // bytes mapped from the start
    // The first bytes mapped once more, at an address that never changes
    // while the object is open: a mutex there stays where the system's
    // record of its holder says it is, however often `base` moves.
    unsigned char *head = nullptr;
    std::size_t headSize = 0;
    // A lock or unlock of a mutex in the head did not finish (the object was
    // cut short under it): the system's list of the mutexes this thread
    // holds may still point into the head.
    mutable bool mutexAdrift = false;
};

// Opens the named object ("/name"), creating it (mode 0600, empty) when it
// does not exist; *created tells which. Refused (EPERM) when it belongs to
// another user or is open to group or others.
int openSharedObject(const char *name, SharedObject *object, bool *created);
// An object no other process can open by name.
int openPrivateObject(SharedObject *object);
// The object's present size, or -1.
long long sharedObjectSize(const SharedObject &object);
// Sets the object's size and maps all of it.
int resizeSharedObject(SharedObject &object, std::size_t size);
// Maps the first `size` bytes of the object in place of the mapping before
// (which stays when the new one cannot be made).
int mapSharedObject(SharedObject &object, std::size_t size);
// Maps the head (once; later calls do nothing).
int mapSharedHead(SharedObject &object, std::size_t size);
void closeSharedObject(SharedObject &object);
int removeSharedObject(const char *name);

// Runs access(context) so that touching the object's mappings where the
// object no longer reaches (another process cut it short) ends the access
// instead of the process: false then. The access must be safe to abandon
// at any point: it allocates nothing and holds nothing to undo.
bool guardedAccess(const SharedObject &object, void (*access)(void *context), void *context);
// Copies between the object's main mapping and this process's memory that
// way: false when the object no longer reaches so far.
bool readShared(const SharedObject &object, std::size_t offset, void *to, std::size_t n);
bool writeShared(const SharedObject &object, std::size_t offset, const void *from, std::size_t n);

// ------------------------------------------------------------ shared mutex

// Bytes a shared mutex takes; its memory must be aligned to 8.
constexpr std::size_t SHARED_MUTEX_SIZE = 64;

enum MutexResult : int {
    MUTEX_OK = 0,
    // Its holder ended while holding it: now held by the caller and usable
    // again, but what it guarded may be half-changed.
    MUTEX_HOLDER_DIED = -1,
};

// A process-shared, robust mutex in the memory. Where the memory is part of
// a mapping of the object, a fault there (the object cut short) gives
// EFAULT rather than ending the process.
int initSharedMutex(void *memory, const SharedObject *object = nullptr);
// MUTEX_OK, MUTEX_HOLDER_DIED, or an error number (ETIMEDOUT after the
// time-out).
int lockSharedMutex(void *memory, int timeoutMilliseconds, const SharedObject *object = nullptr);
void unlockSharedMutex(void *memory, const SharedObject *object = nullptr);

} // namespace trelk::platform
