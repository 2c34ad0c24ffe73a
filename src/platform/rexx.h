#pragma once
// The system's REXX interpreter: a command environment and an external
// function served by the shell, and starting a program.

#include <string>
#include <vector>

namespace trelk::platform {

// Runs one command that a program addressed to the environment; returns
// the command's result (0 for success).
using RexxCommandHandler = int (*)(const std::string &command);
// Serves one call of an external function with its arguments; the text in
// `result` is the function's value. False makes the call fail in the program.
using RexxFunctionHandler = bool (*)(const std::vector<std::string> &arguments,
                                     std::string &result);

// Registers the handler for the command environment `name`, and the
// function `name`; registering a name again replaces nothing and is no
// error. 0, or -1 when the interpreter refuses.
int rexxRegisterEnvironment(const char *name, RexxCommandHandler handler);
int rexxRegisterFunction(const char *name, RexxFunctionHandler handler);

// Runs the program in the host file `path` (absolute) with the arguments
// and `environment` as its initial command environment, as a command: the
// program gets one argument string, the arguments one blank apart (none
// when there are none). Ctrl+C halts the program. The program's return
// code, widened from 16 bits; when the program stopped on an error (the
// interpreter has written its message), the error number made negative; -1
// when the interpreter could not start it (said on the error stream, with
// the interpreter's code).
int rexxStart(const char *path, const std::vector<std::string> &arguments, const char *environment);

} // namespace trelk::platform
