#pragma once
// The `alias` and `unalias` commands.

#include <cstdio>

namespace trelk {

struct Parameter;

int aliasCommand(FILE *input, Parameter &param);
int unaliasCommand(FILE *input, Parameter &param);

} // namespace trelk
