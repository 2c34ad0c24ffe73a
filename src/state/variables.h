#pragma once
// Shell variables: set with `let`, never passed to children, and consulted
// before the environment by every lookup of a setting by name.

#include <cstdio>

#include "foundation/hash.h"

namespace trelk {

// A shell variable: its name in upper case and its value.
using LocalVar = NamedValue;

// The value of a shell variable, else of the environment variable of the
// upper-cased name, else null. Owned by the table or the environment.
const char *getVariable(const char *name);

// Sets a shell variable; a null value removes it.
void setVariable(const char *name, const char *value);

// Only the shell's own table (no environment): `let` lists and shows these.
const char *getShellVariable(const char *name);
const LocalVar *findShellVariable(const char *name);
const NamedValueTable &variableTable();

// Grows with every change of a shell variable, so that a reader can tell
// cheaply that nothing changed since it last looked.
unsigned variablesGeneration();
// As variablesGeneration, for COLUMNS and LINES only: what the console size
// read from variables depends on.
unsigned sizeVariablesGeneration();
// The same for TRELKPROMPT and PROMPT, which give the prompt's template.
unsigned promptVariablesGeneration();

// Empties the table (start-up state).
void resetVariables();

} // namespace trelk
