#include "command/builtin_table.h"

#include <cerrno>
#include <cstring>

#include "command/interrupt.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/hash.h"
#include "foundation/messages.h"
#include "foundation/options.h"
#include "platform/platform.h"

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

bool isReserved(int result) {
    return result == RESULT_LEAVE_SHELL || result == RESULT_DECLINED ||
           result == RESULT_INTERRUPTED;
}

// Whatever a built-in's output did not reach: flushed, and the reason of the
// first failed write, or 0. `seen` is errno as the handler left it: the
// reason of its last failed write when the stream's buffer went out before.
int outputFailure(FILE *stream, int seen) {
    if (stream == nullptr)
        return 0;
    int reason = 0;
    if (std::fflush(stream) != 0)
        reason = errno != 0 ? errno : EIO;
    else if (std::ferror(stream))
        reason = seen != 0 ? seen : EIO;
    std::clearerr(stream);
    return reason;
}

// Whether a command wrote to standard output, which held `waiting` bytes
// when it started.
bool wroteTo(FILE *stream, size_t waiting) {
    return stream != stdout || std::ferror(stdout) || platform::outputWaiting(stdout) != waiting;
}

// A write that failed is reported once, with the system's reason, and fails
// the command; a reader that went away (a closed pipe) only ends the output.
int checkOutput(Parameter &param, const Command &row, int result, size_t waiting) {
    int seen = errno;
    FILE *own = param.redirections[1].stream;
    int reason = own != nullptr && wroteTo(own, waiting) ? outputFailure(own, seen) : 0;
    if (own != stdout && wroteTo(stdout, waiting)) {
        int other = outputFailure(stdout, seen);
        if (reason == 0)
            reason = other;
    }
    if (reason == 0 || reason == EPIPE)
        return result;
    reportText(std::strerror(reason), row.name);
    return result == 0 ? 1 : result;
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
    // Errors of earlier commands are not this command's. Output that was
    // waiting (a prompt held back for piped input) leaves with the command's
    // own, or waits on when the command writes nothing to standard output.
    std::clearerr(stdout);
    const size_t waiting = platform::outputWaiting(stdout);
    int result;
    try {
        errno = 0;
        result = row.handler(input, param);
    } catch (...) {
        closeStreams(param);
        throw;
    }
    if (result == RESULT_INTERRUPTED && interruptSignalled())
        std::fputs("\n^C\n", stderr);
    int checked = checkOutput(param, row, result, waiting);
    if (!isReserved(result))
        result = checked;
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
