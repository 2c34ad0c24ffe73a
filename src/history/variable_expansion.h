#pragma once

namespace trelk {

// %NAME% variables, ~ and ... abbreviations, and ; separators.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *expand_variables(const char *line);

} // namespace trelk
