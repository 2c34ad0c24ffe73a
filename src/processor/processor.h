#pragma once
// trelk-cmd, the command processor the shell hands external command lines
// to with "/C". It cuts lines with the shell's own lexer and starts programs
// itself: no text it is given is ever read again by another shell.

#include <cstddef>
#include <string>
#include <vector>

#include "command/line_writer.h"
#include "foundation/word.h"

namespace trelk::processor {

// Batch files running inside batch files (CALL or a plain invocation) stop
// here, so that a file that calls itself ends with a message.
constexpr int MAX_BATCH_DEPTH = 64;

// One argument of a batch file. %N writes it in the form for the place
// where the lexer will find it: `word` outside double quotes, the value
// with its quotes doubled inside a quoted stretch.
struct BatchArgument {
    std::string word;   // as typed, or the word form of a ready-made one
    std::string value;  // unquoted
    bool given = false; // ready-made: its text is never read as syntax
};

struct Batch {
    std::string path;                // as typed, for messages
    std::vector<std::string> lines;  // without their line ends
    std::vector<BatchArgument> args; // %0, %1, ...
    size_t next = 0;                 // index of the line that runs next
    bool ended = false;              // EXIT, GOTO :EOF or a missing label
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
    // The next line is the last work of this process: a lone program that
    // ends it may take the process over (runLine clears it as it starts).
    bool lastWork = false;
};

// Runs one line (commands joined by terminators); its result.
int runLine(Context &ctx, const char *text);

// Runs the batch file at `host` (`name` as typed, for messages) with its
// arguments (args[0] is %0); the result of its last command or of its EXIT.
int runBatch(Context &ctx, const std::string &host, const std::string &name,
             std::vector<BatchArgument> args);

// The process entry: "/C TEXT", or "FILE.cmd ARGS".
int processorMain(int argc, char **argv);

// ------------------------------------------------------------ text helpers

// True when the text ends inside a double-quoted stretch.
bool hasUnterminatedQuote(const char *text);

// The lines of a batch file; a CR before the LF is not part of the line.
std::vector<std::string> splitBatchText(const std::string &text);

// A batch line with %0-%9, %*, %% and %NAME% replaced; each argument in
// the form for where it lands, inside or outside double quotes.
std::string expandBatchLine(const std::string &line, const std::vector<BatchArgument> &args);

// An argument that arrived as a ready-made string, written as one word of a
// command line that the lexer gives back unchanged: as it is when nothing
// in it is special, else in double quotes.
std::string argumentWord(const std::string &arg);

// The text as it is written inside a double-quoted stretch: each quote
// doubled.
std::string insideQuotes(const std::string &text);

// The same with carets instead of quotes, for a place next to a quote
// (two quotes in a row would read as one).
std::string caretWord(const std::string &arg);

// The argument typed on a command line (a CALL, a batch file named on a
// line): outside quotes it goes in as typed; inside quotes its value does,
// so that "%1" means the same whether or not the caller quoted it.
BatchArgument writtenArgument(const std::string &slice);
// A ready-made argument: the processor's own command line.
BatchArgument givenArgument(const std::string &value);

// The word as a program gets it: double quotes group and are dropped, a
// doubled double quote inside a quoted stretch is one quote (so "" alone is
// an empty argument), `^` outside quotes takes the next character.
std::string unquoteWord(const Word &word);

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
