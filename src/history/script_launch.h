#pragma once

namespace trelk {

// Script interpreters, Java classes and background starts.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *launch_pass(const char *line);

} // namespace trelk
