#pragma once
// The `option` command.

#include <cstdio>

namespace trelk {

struct Parameter;

// Lists the options, or sets each +NAME, -NAME, NAME.
int optionCommand(FILE *input, Parameter &param);

} // namespace trelk
