#pragma once
// The `history` command.

#include <cstdio>

namespace trelk {

struct Parameter;

// `history [N]` lists the newest N entries (all when N is missing, 0 or
// less, or not a number), oldest first, as "%4d : text".
int history_command(FILE *input, Parameter &param);

} // namespace trelk
