#pragma once
// The commands that set up the line editor's keys: `bind` (key sets),
// `bindkey` (a key to an editing function or a completion-menu class) and
// `hotkey` (a key to a command line).

#include <cstdio>

namespace trelk {

struct Parameter;

// `bind` lists the key-set names; `bind NAME` installs that set. 0, or 1
// for an unknown name or an output stream that cannot be opened.
int bindCommand(FILE *input, Parameter &param);
// `bindkey` lists the bindings; `bindkey KEY FUNCTION` binds the key. 0; 1
// for an unknown key name or no output stream; 2 for an unknown function.
int bindkeyCommand(FILE *input, Parameter &param);
// `hotkey KEY "COMMAND LINE"`. 0; 1 for an unknown key name; 2 when an
// argument is missing.
int hotkeyCommand(FILE *input, Parameter &param);

} // namespace trelk
