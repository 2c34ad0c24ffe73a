#include "history/script_launch.h"

#include <cstring>

namespace trelk {

// Placeholder until the pass is built: the line passes through unchanged.
char *launch_pass(const char *line) { return (line && *line) ? strdup(line) : nullptr; }

} // namespace trelk
