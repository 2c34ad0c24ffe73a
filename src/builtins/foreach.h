#pragma once
// `foreach var word...`: the lines up to `end` run once for each word, with
// wildcard words replaced by the names they match.

#include <cstddef>
#include <cstdio>
#include <string>

namespace trelk {

struct Parameter;

int foreachCommand(FILE *input, Parameter &param);

// Runs the body (lines ended by newlines) once with the variable set to the
// value: `$NAME`, `${NAME}` and `$(NAME)` references are replaced first,
// with the modifiers :h, :t, :r and :e. A value that is a file name found by
// a wildcard (valueIsName) reads back as that name in every command. 0 after
// the last line, -1 when the loop must stop.
int runForeachBody(FILE *input, const std::string &name, const std::string &value, const char *body,
                   size_t size, bool valueIsName = false);

} // namespace trelk
