#pragma once

namespace trelk {

// Back-quoted commands replaced by their output.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *substituteBackquotes(const char *line);

// As above; *failed tells a reported failure (output too long for the line,
// the line must not run) from an empty result.
char *substituteBackquotes(const char *line, bool *failed);
// As above; *leave (may be null) tells that a line which a back-quoted
// command sent back through the command link left the shell: *failed is
// then set too, and the line must not run.
char *substituteBackquotes(const char *line, bool *failed, bool *leave);

// As substituteBackquotes, for a caller that can go on with the text it
// gave: when the pass changes nothing, returns the line itself (*owned
// null); otherwise the new text, which *owned holds for the caller to
// free(). Null and *failed as substituteBackquotes.
const char *handOnBackquotes(const char *line, char **owned, bool *failed);
const char *handOnBackquotes(const char *line, char **owned, bool *failed, bool *leave);
const char *handOnBackquotes(const char *line, char **owned);

} // namespace trelk
