#pragma once
// How the command processor reads the words of a command: the names it
// takes as its own internal commands, and a word unquoted as the program
// it starts gets it. The processor and the shell's direct start of a lone
// program share these, so that the two never read a line differently.

#include <string>

#include "foundation/multibyte.h"
#include "foundation/word.h"

namespace trelk {

// The processor's internal command names, upper case; compared without
// regard to case. REM, IF and CALL come last: they prefix or end the rest
// of the line rather than run as a command of their own.
constexpr const char *PROCESSOR_INTERNAL_NAMES[] = {
    "ECHO",   "SET",  "CD",   "CHDIR", "EXIT",  "VER", "CLS", "TYPE", "START",
    "DETACH", "MODE", "CHCP", "GOTO",  "SHIFT", "REM", "IF",  "CALL",
};
constexpr int PROCESSOR_INTERNAL_COUNT =
    static_cast<int>(sizeof PROCESSOR_INTERNAL_NAMES / sizeof PROCESSOR_INTERNAL_NAMES[0]);

// The index in PROCESSOR_INTERNAL_NAMES of the internal command that the
// unquoted name calls, or -1 when it names none. ECHO. and anything glued
// to its dot is ECHO.
int processorInternalIndex(const std::string &name);

// Walks the word as a program's argument is read from it and hands each
// character that is kept to emit(bytes, length, literal); `literal` marks a
// quoted or caret-escaped character. Double quotes group and are dropped,
// a doubled double quote inside a quoted stretch is one quote, `^` outside
// quotes takes the next character.
template <typename Emit> void readProgramWord(const Word &word, Emit emit) {
    const char *p = word.start;
    const char *e = p + word.length;
    bool quoted = false;
    while (p < e) {
        bool literal = quoted;
        if (*p == '"') {
            if (quoted && p + 1 < e && p[1] == '"') {
                ++p; // a doubled quote in a quoted stretch: the second is written
            } else {
                quoted = !quoted;
                ++p;
                continue;
            }
        } else if (*p == '^' && !quoted) {
            if (++p >= e)
                break;
            literal = true;
        }
        int n = charLength(p, e);
        emit(p, n, literal);
        p += n;
    }
}

// The word as a program gets it (readProgramWord's characters).
std::string programArgument(const Word &word);

} // namespace trelk
