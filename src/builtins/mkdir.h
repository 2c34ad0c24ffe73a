#pragma once
// mkdir (also md) and rmdir (also rd): one directory per argument, in order,
// stopping at the first that fails. There are no options: every argument is
// a directory name, and a trailing `\` or `/` is dropped from it.

#include <cstdio>

namespace trelk {

struct Parameter;

// 0 when every directory was made (also with no argument), 1 at the first
// failure ("NAME: Can't make directory(s).").
int mkdirCommand(FILE *input, Parameter &param);

// 0 when every directory was removed (also with no argument), 1 at the first
// failure ("trelk: rmdir: NAME: Can't remove file(s).").
int rmdirCommand(FILE *input, Parameter &param);

} // namespace trelk
