#pragma once
// trelk-cmd, the command processor the shell hands external command lines
// to with "/C". It cuts lines with the shell's own lexer and starts programs
// itself: no text it is given is ever read again by another shell.

#include <string>
#include <vector>

#include "foundation/word.h"

namespace trelk::processor {

// Batch files running inside batch files (CALL or a plain invocation) stop
// here, so that a file that calls itself ends with a message.
constexpr int MAX_BATCH_DEPTH = 64;

struct Batch {
    std::string path;               // as typed, for messages and %0
    std::vector<std::string> lines; // without their line ends
    std::vector<std::string> args;  // %0, %1, ... as words of a command line
    size_t next = 0;                // index of the line that runs next
    bool ended = false;             // EXIT, GOTO :EOF or a missing label
    int exitCode = 0;
};

struct Context {
    bool echo = true;       // batch lines are shown before they run
    int result = 0;         // of the last command: ERRORLEVEL
    int depth = 0;          // batch files now running
    Batch *batch = nullptr; // the innermost batch file, null on a /C line
    bool stopLine = false;  // the rest of the current line is dropped
    bool stopAll = false;   // EXIT outside a batch, Ctrl+C, runaway nesting
    int exitCode = 0;       // the result when stopAll is set
};

// Runs one line (commands joined by terminators); its result.
int runLine(Context &ctx, const char *text);

// Runs a batch file with its arguments (args[0] is the name as typed); the
// result of its last command or of its EXIT.
int runBatch(Context &ctx, const std::string &host, std::vector<std::string> args);

// The process entry: "/C TEXT", or "FILE.cmd ARGS".
int processorMain(int argc, char **argv);

// ------------------------------------------------------------ text helpers

// True when the text ends inside a double-quoted stretch.
bool hasUnterminatedQuote(const char *text);

// The lines of a batch file; a CR before the LF is not part of the line.
std::vector<std::string> splitBatchText(const std::string &text);

// A batch line with %0-%9, %*, %% and %NAME% replaced.
std::string expandBatchLine(const std::string &line, const std::vector<std::string> &args);

// An argument that arrived as a ready-made string, written as one word of a
// command line that the lexer gives back unchanged.
std::string argumentWord(const std::string &arg);

// The unquoted word, or the sorted names that its unquoted `*` and `?`
// match; with no match the unquoted word itself.
std::vector<std::string> expandArgument(const Word &word);

// ------------------------------------------------------------- Ctrl+C flag

// Catches SIGINT (unless it is ignored) so that the processor outlives the
// program it waits for.
void installInterruptHandler();
bool interrupted();
void clearInterrupt();

} // namespace trelk::processor
