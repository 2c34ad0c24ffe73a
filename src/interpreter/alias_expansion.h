#pragma once

#include "command/lexer.h"
#include "foundation/chr_buffer.h"

namespace trelk {

// Alias expansion, with the canonical re-emission of every redirection.
// Returns a new heap text (free() it), or null when the pass reported an
// error itself or the result is empty.
char *expandAliases(const char *line);

// As expandAliases, into `out` (emptied first; it is left empty where
// expandAliases returns null), cutting the commands with `param`.
void expandAliasesInto(const char *line, StrBuffer &out, Parameter &param);

} // namespace trelk
