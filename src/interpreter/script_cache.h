#pragma once
// The script cache: the interpreter found in the `#!` line of each script the
// launch pass has run, keyed by the command word exactly as it was typed, so
// that the next run of the same word need not open the script again. An
// interpreter serves only the file it was read from: the one the search
// finds now, unchanged since (same file, size and stamps).

namespace trelk {

// The interpreter remembered for the word (letter case matters), or null.
const char *scriptCacheFind(const char *name);

// The same, when the script found now at `path` is the file it was read
// from and nothing changed it since; else null.
const char *scriptCacheFind(const char *name, const char *path);

// Remembers (name, interpreter), replacing an older record of the name;
// with the script's path, for the file at that path as it is now.
void scriptCacheRemember(const char *name, const char *interpreter, const char *path = nullptr);

// Files found to have no `#!` line, by path: whether the file at `path` is
// one, the very file it was when it was read (same file, size and stamps).
bool scriptCacheKnownPlain(const char *path);
// Remembers the file at `path`, as it is now, as one with no `#!` line.
void scriptCacheRememberPlain(const char *path);

// Empties the cache and the files known to have no `#!` line (rehash, and
// the start-up state for tests).
void scriptCacheClear();

// Prints "name = interpreter" for every record on standard output; 0.
int listScriptCache();

} // namespace trelk
