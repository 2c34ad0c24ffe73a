#pragma once
// The last rewriting pass: each command of the line made runnable by the
// command processor. A lone trailing & becomes a background start, a Java
// class runs through java, a script along SCRIPTPATH runs through the
// interpreter of its `#!` line (remembered in the script cache) or of its
// marked header, and command words get the host's own path separator.

#include "foundation/chr_buffer.h"

namespace trelk {

// Returns a new heap text (free() it), or null when the result is empty.
char *launch_pass(const char *line);

// As launch_pass, but a line the pass would give back unchanged is handed on
// itself: the result is then `line`, and *owned stays null. Otherwise
// *owned holds the pass's text (free() it), which is also the result.
const char *handOnLaunch(const char *line, char **owned);

// Flags of copy_word.
enum CopyWordMode : int {
    WORD_STOP_AT_BLANK = 1, // the word ends at a blank too
    WORD_TO_SLASH = 2,      // every \ outside quotes becomes /
    WORD_TO_NATIVE = 4,     // every separator outside quotes becomes the host's own
};

// Copies text up to the next & or | (or the end) that ends a command: a
// double-quoted stretch goes whole with its quotes and unconverted, as do a
// caret with the character it escapes, a >& redirection and double-byte
// pairs. Returns where copying stopped.
const char *copy_word(ChrBuffer &out, const char *text, int mode);

// As copy_word with no conversion: the rest of a command unchanged.
const char *copy_rest(ChrBuffer &out, const char *text);

// The interpreter command of a `#!` script (separators made the host's own,
// a leading / prefixed by the SCRIPTDRIVE drive), or null. Free() it.
char *read_shebang(const char *path);

// The command template of a script with a marked header, or null. Free() it.
char *read_marked_header(const char *path);

// Appends the template with %0 the script path (backslashes made slashes),
// %@ the arguments and %% one percent sign.
void expand_header_template(ChrBuffer &out, const char *tmpl, const char *path,
                            const char *arguments);

// 2 for a program that runs in a text window, other type codes (low 3 bits)
// as the system reports them, -1 when the query fails.
int application_type(const char *name);

} // namespace trelk
