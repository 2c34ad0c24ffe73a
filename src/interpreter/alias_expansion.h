#pragma once

namespace trelk {

// Alias expansion, with the canonical re-emission of every redirection.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *expandAliases(const char *line);

} // namespace trelk
