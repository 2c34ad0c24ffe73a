#pragma once
// The script cache: the interpreter found in the `#!` line of each script the
// launch pass has run, keyed by the command word exactly as it was typed, so
// that the next run of the same word need not open the script again.

#include "foundation/hash.h"

namespace trelk {

// One remembered script: its name is the command word, quotes included; its
// value the converted `#!` command.
using ScriptCache = NamedValue;

// The interpreter remembered for the word (letter case matters), or null.
const char *scriptCacheFind(const char *name);

// Remembers (name, interpreter), replacing an older record of the name.
void scriptCacheRemember(const char *name, const char *interpreter);

// Empties the cache (rehash, and the start-up state for tests).
void scriptCacheClear();

// Prints "name = interpreter" for every record on standard output; 0.
int listScriptCache();

} // namespace trelk
