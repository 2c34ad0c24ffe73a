#include "foundation/messages.h"

#include "foundation/chr_buffer.h"
#include "foundation/reset.h"

#include <cstdio>
#include <new>
#include <string>

namespace trelk {

namespace {

// Held in place, not pointed at: a table of pointers is patched by the
// loader at every start.
const char defaultMessages[MESSAGE_COUNT][64] = {
    "Cannot find the specified drive.",
    "Too near terminate charactor.",
    "Trelk's internal error.",
    "Can't remove file(s).",
    "Can't make directory(s).",
    "Can't write .SUBJECT extend attribute.",
    "Can't write .COMMENTS extend attribute.",
    "Invalid key name.",
    "Invalid keys-set name.",
    "Invalid function name.",
    "Too long variable name.",
    "Can't input-redirect on built-in commands.",
    "Invalid variable name.",
    "Can't open output-redirect/pipe.",
    "Too few arguments.",
    "Too many nesting.",
    "No such file.",
    "No such alias.",
    "Bad %HOME% directory.",
    "No such directory.",
    "Unknown Option.",
    "Dir Stack Empty.",
    "No such file or directory.",
    "Can't get current directory.",
    "Too large stack number.",
    "Missing.",
    "No such environment variable.",
    "Error occurs in foreach loop.",
    "Not available in REXX Script",
    "Memory allocation error.",
    "Current version of TRELK does not support DOS/VDM.",
    "Can't get DBCS table from operating system.",
    "Not found CMD.EXE",
    "Bad parameter",
    "Ambiguous Output Redirect",
    "Event Not Found",
    "Too Many Errors.",
    "File exists.",
    "Too long output of back-quoted command; the line is not run.",
};

// Replacement texts, where they are set: made with the first one (a message
// file is rare), and kept for the life of the shell.
std::string *replacements = nullptr;
bool replaced[MESSAGE_COUNT];

} // namespace

const char *messageText(int code) {
    if (code < 0 || code >= MESSAGE_COUNT)
        return defaultMessages[ERR_INTERNAL];
    return replaced[code] ? replacements[code].c_str() : defaultMessages[code];
}

void reportErrorList(int code, const char *const *contexts, int count) {
    reportTextList(messageText(code), contexts, count);
}

void reportTextList(const char *text, const char *const *contexts, int count) {
    // What the command wrote before comes first, wherever the two go; the
    // message is one write, so that no other writer on the same file (a
    // program in the background) can split it.
    std::fflush(stdout);
    try {
        std::string line;
        for (int i = 0; i < count && contexts[i] != nullptr; ++i)
            line.append(contexts[i]).append(": ");
        line.append(text).append(1, '\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (const std::bad_alloc &) {
        // No room for the line: the message in pieces still says it.
        for (int i = 0; i < count && contexts[i] != nullptr; ++i)
            std::fprintf(stderr, "%s: ", contexts[i]);
        std::fprintf(stderr, "%s\n", text);
    }
    std::fflush(stderr);
}

void setMessage(int code, const char *text) {
    if (code < 0 || code >= MESSAGE_COUNT || text == nullptr)
        return;
    if (replacements == nullptr)
        replacements = new std::string[MESSAGE_COUNT];
    replacements[code] = text;
    replaced[code] = true;
}

int readMessages(FILE *in) {
    int lines = 0;
    StrBuffer line;
    try {
        while (readStreamLine(line, in)) {
            if (line.length() > 0 && line.text()[0] != '#') {
                if (lines < MESSAGE_COUNT)
                    setMessage(lines, line.text());
                ++lines;
            }
            line.clear();
        }
    } catch (const ChrBuffer::CantExpand &) {
        // Out of memory, the rest of the file is left out; what was read stays.
    } catch (const std::bad_alloc &) {
    }
    return lines;
}

void resetMessages() {
    for (int code = 0; code < MESSAGE_COUNT; ++code) {
        if (replacements != nullptr)
            replacements[code].clear();
        replaced[code] = false;
    }
}
TRELK_RESET(Layer::foundation, resetMessages);

} // namespace trelk
