#include "command/builtin_table.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "platform/streams.h"
#include "state/interrupt.h"

namespace trelk {

namespace {

// Rows as the built-ins registered them, ended by a row with a null name.
const Command emptyTable[] = {{nullptr, nullptr}};
const Command *rows = emptyTable;

// The index of the rows: open addressing over a power-of-two number of
// slots, at least twice the rows, hashed on the name in lower case so that
// one index serves the exact and the case-blind lookup. Built with one
// allocation when the rows are registered; a slot takes four bytes, so that
// the index of the shell's table fits in a few cache lines.
struct Slot {
    std::uint16_t row = 0; // index of the row plus one; 0: an empty slot
    std::uint16_t length = 0;
};
// Rows may be registered before this file's own objects are made (by
// another file's start-up), so the index is made on first use.
std::vector<Slot> &slotsOfIndex() {
    static std::vector<Slot> &slots = *new std::vector<Slot>();
    return slots;
}

// ASCII case only, as the comparison: the tables of the code page may be
// made after the rows are registered.
unsigned nameHash(const char *name, int length) {
    unsigned h = 2166136261u;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        h = (h ^ (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c)) * 16777619u;
    }
    return h;
}

// The last name looked up and what it found: the launch pass and the walk
// of a line look its first word up in turn, and the lines of a script often
// begin with the same command.
struct LastLookup {
    static constexpr int NAME_ROOM = 16;
    char name[NAME_ROOM];
    int length = -1; // -1: nothing remembered
    bool blind = false;
    const Command *row = nullptr;
};
LastLookup lastLookup;

void forgetLastLookup() {
    lastLookup.length = -1;
}
TRELK_RESET(Layer::command, forgetLastLookup);

bool sameName(const LastLookup &last, const Word &word, bool blind) {
    if (last.length != word.length || last.blind != blind)
        return false;
    for (int i = 0; i < word.length; ++i)
        if (last.name[i] != word.start[i])
            return false;
    return true;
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
    size_t count = 0;
    while (table[count].name != nullptr)
        ++count;
    size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    std::vector<Slot> &slots = slotsOfIndex();
    slots.assign(size, Slot());
    const size_t mask = size - 1;
    for (size_t n = 0; n < count && n < UINT16_MAX; ++n) {
        const char *name = table[n].name;
        int length = static_cast<int>(std::strlen(name));
        size_t i = nameHash(name, length) & mask;
        // A later row of the same name takes the earlier one's place.
        while (slots[i].row != 0 && std::strcmp(table[slots[i].row - 1].name, name) != 0)
            i = (i + 1) & mask;
        slots[i] = {static_cast<std::uint16_t>(n + 1), static_cast<std::uint16_t>(length)};
    }
    rows = table;
    lastLookup.length = -1;
}

const Command *findBuiltin(const Word &word) {
    const std::vector<Slot> &slots = slotsOfIndex();
    if (word.start == nullptr || word.length <= 0 || slots.empty())
        return nullptr;
    const bool blind = opt::ignore_cases;
    if (sameName(lastLookup, word, blind))
        return lastLookup.row;
    const size_t mask = slots.size() - 1;
    const Command *found = nullptr;
    for (size_t i = nameHash(word.start, word.length) & mask; slots[i].row != 0;
         i = (i + 1) & mask) {
        const Slot &slot = slots[i];
        const Command *row = &rows[slot.row - 1];
        if (slot.length == word.length &&
            (blind ? compareNoCase(row->name, word.start, word.length) == 0
                   : std::memcmp(row->name, word.start, word.length) == 0)) {
            found = row;
            break;
        }
    }
    if (word.length < LastLookup::NAME_ROOM) {
        std::memcpy(lastLookup.name, word.start, static_cast<size_t>(word.length));
        lastLookup.length = word.length;
        lastLookup.blind = blind;
        lastLookup.row = found;
    }
    return found;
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
    int savedErrors = -1;
    if (!row.keepsErrors && redirectErrors(param, &savedErrors) != 0) {
        closeStreams(param);
        return 1;
    }
    std::clearerr(stdout);
    const size_t waiting = platform::outputWaiting(stdout);
    int result;
    try {
        errno = 0;
        result = row.handler(input, param);
    } catch (...) {
        restoreErrors(savedErrors);
        closeStreams(param);
        throw;
    }
    // Before the streams close: a pipe's command must see the end of its
    // input, which a copy on descriptor 2 would hold open.
    restoreErrors(savedErrors);
    if (result == RESULT_INTERRUPTED && interruptSignalled())
        reportText("\n^C"); // on a line of its own
    int checked = checkOutput(param, row, result, waiting);
    if (!isReserved(result))
        result = checked;
    // Output that went to the rest of the line: as in a pipeline of
    // programs, the line's result is that of its last command.
    Redirection &out = param.redirections[1];
    if (out.stream != nullptr && (out.flags & Redirection::PIPE)) {
        int consumer = closeStream(out);
        if (consumer != -1 && !isReserved(result))
            result = consumer;
    }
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
