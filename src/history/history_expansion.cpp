#include "history/history_expansion.h"

#include <cstring>

namespace trelk {

// Placeholder until the pass is built: the line passes through unchanged.
char *expand_history(const char *line) { return (line && *line) ? strdup(line) : nullptr; }

} // namespace trelk
