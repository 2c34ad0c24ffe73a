#pragma once
// The `cache` and `rehash` commands: the script cache and the shared
// command-name cache.

#include <cstdio>

namespace trelk {

struct Parameter;

// Lists the script cache ("name = interpreter") on the shell's own output;
// arguments are ignored.
int cacheCommand(FILE *input, Parameter &param);

// Empties the script cache and rebuilds the command-name cache, then prints
// its statistics. -q: quietly; -n: only when the cache is empty.
int rehashCommand(FILE *input, Parameter &param);

} // namespace trelk
