#pragma once
// The second rewriting pass of a command line: a leading @ dropped, %NAME%
// variables (with the path modifiers :h :t :r :e), `;` after a blank made the
// sequential terminator &;, ... parent chains, and ~ for the home directory.

#include "foundation/chr_buffer.h"

namespace trelk {

// Returns a new heap text (free() it), or null when the result is empty.
char *expand_variables(const char *line);

// As expand_variables, for a caller that can go on with the text it gave:
// when the pass changes nothing, returns the line itself (*owned null);
// otherwise the new text, which *owned holds for the caller to free(). Null
// as expand_variables.
const char *handOnVariables(const char *line, char **owned);

// Looks one percent name up ("PATH", "F:H") and appends its value: a name
// ending in `:` and one letter applies that path modifier; anything else is
// looked up as written, colon included. Unset appends nothing.
void expand_percent_name(const char *name, ChrBuffer &out);

// Applies modifier h, t, r or e (either case) to the path in `value`, which
// it may cut short. Returns the modified text (inside `value`), or null for a
// letter that is not a modifier.
char *path_modifier(char *value, char letter);

} // namespace trelk
