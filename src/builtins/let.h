#pragma once
// The `let` command.

#include <cstdio>

namespace trelk {

struct Parameter;

// Lists, shows, sets (NAME=value) and removes (NAME=) shell variables.
int letCommand(FILE *input, Parameter &param);

} // namespace trelk
