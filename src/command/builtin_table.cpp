#include "command/builtin_table.h"

#include "command/interrupt.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/hash.h"
#include "foundation/messages.h"
#include "foundation/options.h"

namespace trelk {

namespace {

// Rows as the built-ins registered them, ended by a row with a null name.
const Command emptyTable[] = {{nullptr, nullptr}};
const Command *rows = emptyTable;

Hash<Command> &commandTable() {
    static Hash<Command> table(512);
    return table;
}

void closeStreams(Parameter &param) {
    for (Redirection &r : param.redirections)
        closeStream(r);
}

} // namespace

const Command *builtinTable() {
    return rows;
}

void registerBuiltins(const Command *table) {
    // The rows are static: the hash table never frees them.
    commandTable().clear(false);
    for (const Command *row = table; row->name != nullptr; ++row)
        commandTable().insert(row->name, const_cast<Command *>(row));
    rows = table;
}

const Command *findBuiltin(const Word &word) {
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
