#pragma once

namespace trelk {

// Back-quoted commands replaced by their output.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *substituteBackquotes(const char *line);

// As above; *failed tells a reported failure (output too long for the line,
// the line must not run) from an empty result.
char *substituteBackquotes(const char *line, bool *failed);

} // namespace trelk
