#pragma once
// The `echo`, `lecho` and `set` commands. All three read the raw text of
// their command, from word 1 to the end of the command, so quotes, carets
// and redirection text are still there.

#include <cstdio>

namespace trelk {

struct Parameter;

// Writes its text with caret escapes (^t TAB, ^n newline, ^101 octal, ^c
// stops without the newline, ...); `echo on` and `echo off` write nothing.
int echoCommand(FILE *input, Parameter &param);

// Shows how the command was cut into words: each raw word in brackets.
int lechoCommand(FILE *input, Parameter &param);

// NAME=value sets an environment variable, NAME= removes it, NAME+=list
// puts new elements in front of a list and drops repeated ones. Forms it
// does not handle (no `=`, an output redirection, no argument) go to the
// command processor.
int setCommand(FILE *input, Parameter &param);

} // namespace trelk
