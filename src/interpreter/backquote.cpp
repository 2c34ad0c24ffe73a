#include "interpreter/backquote.h"

#include <cstring>

namespace trelk {

// Placeholder until the pass is built: the line passes through unchanged.
char *substituteBackquotes(const char *line) { return (line && *line) ? strdup(line) : nullptr; }

} // namespace trelk
