#pragma once
// One command of a line as the processor runs it, and the internal commands.
// Shared by the files of src/processor/ only.

#include <string>
#include <vector>

#include "command/groups.h"
#include "command/lexer.h"
#include "processor/processor.h"

namespace trelk::processor {

constexpr const char *PROCESSOR_VERSION = "1.0";

struct Command;
using InternalHandler = int (*)(Context &, Command &);

struct Command {
    enum Kind { EMPTY, INTERNAL, BATCH, PROGRAM, FAILED, GROUP };
    Kind kind = EMPTY;
    InternalHandler handler = nullptr;
    std::vector<std::string> words; // unquoted, no wildcard expansion
    std::vector<std::string> raw;   // the slices as written
    std::vector<Word> slices;       // the same, pointing into the line
    std::string rest;               // after the name, quotes kept, redirections left out
    std::string text;               // the raw text from the name to the end of the command;
                                    // of a GROUP, the text between its parentheses
    std::vector<size_t> offsets;    // where each word starts in `text`
    std::string path;               // host path of the program or batch file
    std::vector<std::string> argv;  // program arguments, wildcards expanded
    bool redirect = true;           // false: the redirections belong to `text`
    std::string redirName[3];       // unquoted names, empty when none
    unsigned char flags[3] = {0, 0, 0};
    unsigned char dupTo[3] = {Redirection::NO_DUP, Redirection::NO_DUP, Redirection::NO_DUP};
    bool pipeErrors = false; // ended by |&
    int result = 0;          // of a FAILED command
    std::string message;     // what a FAILED command reports
};

// The internal command of that name (any case), or null.
InternalHandler findInternal(const std::string &name);

// The file name arguments of a command, wildcards expanded.
std::vector<std::string> expandedArguments(const Command &cmd, size_t from);

// Writes "trelk-cmd: " and the parts joined by ": " and a newline on
// standard error.
void complain(const std::string &a, const std::string &b = std::string(),
              const std::string &c = std::string());

// The processor's own executable, for START and DETACH.
std::string selfPath();

// Equal without regard to ASCII case.
bool sameName(const std::string &a, const char *b);

} // namespace trelk::processor
