#pragma once
// The process environment: lookups, changes, and entries published late.

namespace trelk::platform {

// The environment copies every string it is given: callers may free or reuse
// their buffers right after the call.

// The longest "NAME=value" entry, in bytes: a longer one could not be
// handed to any program the shell starts.
constexpr unsigned long MAX_ENVIRONMENT_ENTRY = 128 * 1024 - 1;

// The value, or null when unset. Valid until the variable next changes.
const char *getEnv(const char *name);
// "NAME=value" (an empty value is kept as empty); 0, or -1 without a `=` or
// for an entry longer than MAX_ENVIRONMENT_ENTRY.
int putEnv(const char *assignment);
int setEnv(const char *name, const char *value);
// 0, or -1 when there is no such variable.
int unsetEnv(const char *name);
// The system's standard program search path, for a process started without
// PATH (env -i): the directories that hold the standard utilities.
const char *standardSearchPath();
// The "NAME=value" entries, null-terminated; valid until the next change.
const char *const *environmentList();
// Grows with every change made through putEnv, setEnv and unsetEnv, so that
// a reader can tell cheaply that nothing changed since it last looked.
unsigned environmentGeneration();
// The same for one variable alone: grows with every change of that name, and
// with a change made by other means that leaves it with another value (or
// sets or removes it).
unsigned environmentGeneration(const char *name);
// Grows whenever the generation of any name asked for above grows: unchanged,
// none of them changed.
unsigned watchedEnvironmentGeneration();
// Code that may have changed the environment by other means (a library)
// calls this; a change is then seen by everything above. Cheap: it compares
// only the values of the names asked for one by one.
void noticeEnvironmentChanges();
// An entry that only other programs need and that costs something to make:
// `publish` runs once, just before the first of these: the start of any other
// program (which inherits the environment), a REXX program, an assignment or
// removal of the variable `name` (putEnv, setEnv, unsetEnv; the caller's
// value then wins). Looking at the variable or listing the environment shows
// what is there and makes nothing. A few entries may wait at once, each for
// its own name; deferring a name again replaces what waits for it.
void deferEnvironmentEntry(const char *name, void (*publish)());
// Runs all that was deferred, now, in the order it was deferred; nothing
// when nothing is.
void publishDeferredEntries();

} // namespace trelk::platform
