#pragma once
// Running one built-in command as the tests do: the line cut as the
// executor cuts it, both standard streams captured.

#include <cstdio>
#include <string>

namespace trelk {
struct Parameter;
}

namespace trelk::test {

struct Outcome {
    int result = 0;
    std::string out;
    std::string err;
};

using BuiltinHandler = int (*)(FILE *, Parameter &);

// Runs the first command of the line through `handler`, or, without one,
// through the registered built-in of its name as the executor runs it
// (result -99 when there is none). A stream the line redirects is closed
// before the streams are read.
Outcome runBuiltinLine(const std::string &line, BuiltinHandler handler = nullptr);

} // namespace trelk::test
