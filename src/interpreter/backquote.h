#pragma once

namespace trelk {

// Back-quoted commands replaced by their output.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *substituteBackquotes(const char *line);

} // namespace trelk
