#pragma once
// The command link: a pipe the shell owns and publishes in PIPE2TRELK, into
// which batch files and child programs write command lines for the shell.
// After each external command (a back-quoted one included) the shell reads
// back the lines written and runs each as a command line of its own (a batch
// file can change the shell's directory or aliases that way).
//
// While a child runs, the shell takes in what arrives, so a child that
// writes more than the pipe holds never waits for it; the lines run after the
// child has ended, in the order written. One read-back keeps at most
// READ_BACK_LIMIT bytes; beyond that the rest is dropped and the error stream
// says so. A line holding a NUL byte is not run. Carriage returns are
// dropped. Lines written while no program ran are dropped before the next
// one starts (the error stream says how many), never run in its name.

#include <cstddef>
#include <string>

#include "platform/ipc.h"

namespace trelk {

class ChrBuffer;

class NamedPipeLink {
  public:
    static constexpr std::size_t READ_BACK_LIMIT = 4u << 20;

    NamedPipeLink() = default;
    ~NamedPipeLink();
    NamedPipeLink(const NamedPipeLink &) = delete;
    NamedPipeLink &operator=(const NamedPipeLink &) = delete;

    // Makes the pipe <private directory>/<prefix>.<process id>: 0, or the
    // system's error number. Once made it stays until close; a second call
    // does nothing. The process's exit, `exec`, SIGHUP and SIGTERM remove it.
    int create(const char *prefix);
    // Marks the link in use and starts a read-back: 0, or -1 without a pipe.
    int connect();
    // Ends the read-back: what was not read is dropped; the mark is cleared.
    int disconnect();
    // Appends the next line without its newline and returns its length (0
    // for an empty line), or -1 when nothing more is waiting.
    int readPipeLine(ChrBuffer &line);
    // Removes the pipe and forgets it.
    void close();

    bool exists() const { return handle >= 0; }
    bool isInUse() const { return inUse; }
    // The pipe's host path; "" without a pipe.
    const char *pipeName() const;
    // What a launch hands to the platform so that the link takes in what a
    // child writes while it runs.
    const platform::ChildWatch *watch() const { return exists() ? &watcher : nullptr; }
    int lastResult() const { return lastCode; }

  private:
    static void drainFor(void *link);
    static void endedFor(void *link);
    void drain();
    void ended();
    std::size_t pull(int reads, bool *emptied = nullptr);
    bool refill();
    void take(const char *data, std::size_t n);
    void discardWaiting(std::size_t atMost);
    void dropStale();

    char *name = nullptr; // shared block of an AStrBuffer: count byte, then the text
    int handle = -1;      // reading end
    int writer = -1;      // the shell's own writing end (no end of file)
    std::string buffer;   // data read and not yet handed out
    std::size_t position = 0;
    std::size_t taken = 0; // bytes read during this read-back
    int lastCode = 0;
    bool inUse = false;
    bool cut = false;
    bool nulReported = false;
    // The pipe was found empty once the last child had ended, and no line
    // has been handed out since: all it wrote is in the buffer, and there
    // is nothing to read again before the next program starts.
    bool settled = false;
    platform::ChildWatch watcher{-1, drainFor, this, endedFor};
};

// The shell's link, made first when it was put off until needed.
NamedPipeLink &commandLink();
// Whether the shell's link has been made (asking makes nothing).
bool commandLinkMade();

// Makes the shell's link with the prefix "TRELK" and puts PIPE2TRELK into
// the environment, or prints "Could not create named pipe(%d)." and goes on
// without one (and without a PIPE2TRELK inherited from an outer shell).
// Does nothing once the link exists.
void createCommandLink();

// Runs the text through the command processor with the link: when the link
// is free it is connected, and afterwards every line read back is run with
// runLine, until none is left or one gives RESULT_LEAVE_SHELL (which is then
// the result). Nested calls (lines read back that run programs themselves)
// leave their lines to the outer read-back. Otherwise the processor's result.
int runLinked(const char *text, bool echo, int (*runLine)(const char *line));

// Something else that starts a child with the link (a back-quoted command,
// whose output the shell reads): it gets the context and the watch to hand
// on to the platform while the child runs (null without a link), and
// returns its result.
using LinkedRun = int (*)(void *context, const platform::ChildWatch *watch);
// As above, for that run: the lines the child wrote are read back and run
// after it, or left to the outer read-back when the link is in use.
int runLinked(LinkedRun run, void *context, int (*runLine)(const char *line));

// Removes the shell's pipe and forgets it (tests).
void resetCommandLink();

} // namespace trelk
