#pragma once

namespace trelk {

// History references (!!, !n, !?text? ...) and the recording of the line.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *expand_history(const char *line);

} // namespace trelk
