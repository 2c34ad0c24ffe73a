#pragma once

namespace trelk {

// A slice of a command line: the lexer's words and redirection names point
// into the line and are never NUL-terminated on their own.
struct Word {
    int length = 0;
    const char *start = nullptr;
};

} // namespace trelk
