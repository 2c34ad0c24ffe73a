#pragma once
// The commands that run inside the shell, and how one of them is run.
//
// A handler gets the stream its command line came from (null for lines run
// from -c, the command link, backquotes and other nested runs) and the parsed
// command. It reads its words with copyArgument, writes through
// outputStream, reports errors with reportError and returns one of the
// results below; it never ends the process itself.

#include <cstdio>

#include "foundation/word.h"
#include "state/exit_value.h"

namespace trelk {

struct Parameter;

typedef int (*BuiltinHandler)(FILE *input, Parameter &param);

struct Command {
    const char *name; // lower case
    BuiltinHandler handler;
    // Its standard error stays the shell's while it runs: it opens its
    // redirections itself (exec), opens none (rem), or may hand the line
    // with them to the processor (ver, set), which then honours them.
    bool keepsErrors = false;
};

// The registered rows in their stored order, ended by a row with a null
// name; only that end row before anything is registered.
const Command *builtinTable();

// Makes the rows (static, ended by a row with a null name) the built-in
// commands, in place of any registered before; each goes into the command
// hash table (512 buckets), whose chains keep the stored order.
void registerBuiltins(const Command *table);

// The row for a command word, or null: case-blind while option ignore_cases
// is on, exact otherwise. The slice is compared as it stands, so a quoted or
// escaped command word is never a built-in.
const Command *findBuiltin(const Word &word);

// Runs one built-in command that parse has just cut. A redirection without a
// file name reports error 1 and gives 1 without calling the handler. The
// command's streams are closed before it returns. After RESULT_INTERRUPTED
// following a Ctrl+C, "\n^C\n" has been written on standard error.
int runBuiltin(FILE *input, Parameter &param, const Command &row);

// Whether the walk over a line goes on after a built-in gave `result`: after
// &; and & always, after && on 0, after || on non-zero; never after the last
// command, a pipe (its consumer took the rest of the line), a syntax error or
// a reserved result.
bool walkGoesOn(const Parameter &param, int result);

} // namespace trelk
