#pragma once

namespace trelk {

// History references (!!, !n, !?text? ...) and the recording of the line.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *expand_history(const char *line);

// As expand_history, for a caller that can go on with the text it gave:
// when the pass changes nothing, the line is recorded and returned itself
// (*owned null); otherwise the new text, which *owned holds for the caller
// to free(). Null as expand_history.
const char *handOnHistory(const char *line, char **owned);

} // namespace trelk
