#include "interpreter/builtin_table.h"

#include "builtins/alias.h"
#include "foundation/hash.h"
#include "foundation/messages.h"
#include "history/history_list.h"
#include "history/script_cache.h"
#include "interpreter/executor.h"
#include "interpreter/lexer.h"
#include "interpreter/output_stream.h"
#include "interpreter/variables.h"
#include "session/options.h"
#include "session/startup.h"

namespace trelk {

namespace {

// Stands in for a command whose handler is not there yet: declining hands
// the line to the command processor, as for any external command.
int notBuiltYet(FILE *, Parameter &) {
    return RESULT_DECLINED;
}

int exitCommand(FILE *, Parameter &) {
    return RESULT_LEAVE_SHELL;
}

// Its words and redirections are parsed but never used or opened.
int remCommand(FILE *, Parameter &) {
    return 0;
}

// The stored order matters only for the chains of the hash table. One row
// per line, so that pointing a name at its handler is a one-line change.
// clang-format off
Command commands[] = {
    {"alias", aliasCommand},
    {"cache", cacheCommand},
    {"chcp", notBuiltYet},
    {"bind", notBuiltYet},
    {"bindkey", notBuiltYet},
    {"call", notBuiltYet},
    {"cd", notBuiltYet},
    {"cds", notBuiltYet},
    {"chdir", notBuiltYet},
    {"dirs", notBuiltYet},
    {"echo", notBuiltYet},
    {"exec", notBuiltYet},
    {"exit", exitCommand},
    {"foreach", notBuiltYet},
    {"history", history_command},
    {"hotkey", notBuiltYet},
    {"lecho", notBuiltYet},
    {"let", letCommand},
    {"ls", notBuiltYet},
    {"md", notBuiltYet},
    {"mode", notBuiltYet},
    {"mkdir", notBuiltYet},
    {"open", notBuiltYet},
    {"option", optionCommand},
    {"pwd", notBuiltYet},
    {"popd", notBuiltYet},
    {"pushd", notBuiltYet},
    {"rem", remCommand},
    {"rd", notBuiltYet},
    {"rehash", notBuiltYet},
    {"rmdir", notBuiltYet},
    {"set", notBuiltYet},
    {"source", notBuiltYet},
    {"unalias", unaliasCommand},
    {"ver", verCommand},
    {"which", notBuiltYet},
    {nullptr, nullptr},
};
// clang-format on

// The rows are static: the table is never cleared with destruction.
Hash<Command> &commandTable() {
    static Hash<Command> table(512);
    return table;
}

bool registered = false;

void closeStreams(Parameter &param) {
    for (Redirection &r : param.redirections)
        closeStream(r);
}

} // namespace

const Command *builtinTable() {
    return commands;
}

void registerBuiltins() {
    if (registered)
        return;
    for (Command *row = commands; row->name != nullptr; ++row)
        commandTable().insert(row->name, row);
    registered = true;
}

const Command *findBuiltin(const Word &word) {
    registerBuiltins();
    if (word.start == nullptr || word.length <= 0)
        return nullptr;
    return opt::ignore_cases ? commandTable().findSliceNoCase(word)
                             : commandTable().findSlice(word);
}

int runBuiltin(FILE *input, Parameter &param, const Command &row) {
    if (param.status == -1) {
        reportError(ERR_NEAR_TERMINATOR);
        closeStreams(param);
        return 1;
    }
    int result;
    try {
        result = row.handler(input, param);
    } catch (...) {
        closeStreams(param);
        throw;
    }
    if (result == RESULT_INTERRUPTED && interruptSignalled())
        std::fputs("\n^C\n", stderr);
    closeStreams(param);
    return result;
}

bool walkGoesOn(const Parameter &param, int result) {
    if (param.status == -1 || result == RESULT_LEAVE_SHELL || result == RESULT_DECLINED ||
        result == RESULT_INTERRUPTED)
        return false;
    switch (param.terminator) {
    case TERM_SEMICOLON:
    case TERM_AMPERSAND:
        return true;
    case TERM_AND:
        return result == 0;
    case TERM_OR:
        return result != 0;
    default:
        return false;
    }
}

} // namespace trelk
