// Linked into every test and benchmark executable: the built-in commands are
// registered before any test runs, as start-up registers them in the shell.

#include "builtins/commands.h"

namespace {

const bool registered = (trelk::registerBuiltinCommands(), true);

} // namespace
