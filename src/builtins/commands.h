#pragma once
// The built-in commands, one handler per group of commands, each declared in
// the header of its group; this unit holds the one table of them all.

namespace trelk {

// Registers the table of built-in commands with the shell's registry
// (command/builtin_table.h). Start-up calls it once; calling it again is
// harmless.
void registerBuiltinCommands();

} // namespace trelk
