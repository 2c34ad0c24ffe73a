// The shell's own arguments.

#include "session/arguments.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "command/builtin_table.h"
#include "command/launch.h"
#include "editor/bindings.h"
#include "foundation/messages.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/executor.h"
#include "platform/environment.h"
#include "platform/processes.h"
#include "session/loops.h"
#include "state/directory_state.h"
#include "state/exit_value.h"
#include "state/screen_size.h"

namespace trelk {

namespace {

bool readStartup = true;
bool quiet = false;
bool verbose = false;

// A word of its own made of these alone (|, &&, >>, ...) is an operator
// that the caller wrote as one.
bool operatorWord(const char *word) {
    return *word != '\0' && word[std::strspn(word, "&|<>()")] == '\0';
}

// Anything else holding a character that is syntax of a line, for the shell
// or for the processor, is data: quoted, it stays one word as it was given.
bool needsQuotes(const char *word) {
    if (operatorWord(word))
        return false;
    for (const char *p = word; *p != '\0'; p += charLength(p))
        if (charLength(p) == 1 && (isBlank(*p) || std::strchr("^!&|<>();%`\"\r\n", *p) != nullptr))
            return true;
    return false;
}

} // namespace

std::string joinCommandWords(int count, char *const *words) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line += ' ';
        if (!needsQuotes(words[i])) {
            line += words[i];
            continue;
        }
        // Its own quotes doubled, so that none of them ends the quoted word,
        // and its back-quotes, so that none of them starts a command.
        line += '"';
        for (const char *p = words[i]; *p != '\0';) {
            int n = charLength(p);
            line.append(p, static_cast<size_t>(n));
            if (n == 1 && (*p == '"' || *p == '`'))
                line += *p;
            p += n;
        }
        line += '"';
    }
    return line;
}

std::string commandLineOf(int count, char *const *words) {
    // One word is the line as a caller of `$SHELL -c` typed it.
    if (count == 1)
        return words[0];
    return joinCommandWords(count, words);
}

namespace {

// One word is a text of one or more lines; several words joined are one
// line, whatever their line breaks.
int runCommandWords(int count, char *const *words, bool last) {
    std::string line = commandLineOf(count, words);
    return count == 1 ? runCommandText(line.c_str(), last) : runCommandLine(line.c_str(), last);
}

} // namespace

int setScreenMode(const char *text) {
    const char *p = text;
    int columns = 0;
    while (*p >= '0' && *p <= '9') {
        if (columns < 100000)
            columns = columns * 10 + (*p - '0');
        ++p;
    }
    if ((*p != 'x' && *p != 'X') || columns < 80 || columns > 200) {
        reportError(ERR_BAD_PARAMETER, "trelk -g", text);
        return 1;
    }
    ++p;
    int rows = 0;
    while (*p >= '0' && *p <= '9') {
        if (rows < 100000)
            rows = rows * 10 + (*p - '0');
        ++p;
    }
    if (rows < 20 || rows > 100) {
        reportError(ERR_BAD_PARAMETER, "trelk -g", text);
        return 2;
    }
    setScreenSize(columns, rows);
    char mode[32];
    std::snprintf(mode, sizeof mode, "co%d,%d", columns, rows);
    const char *argv[] = {commandInterpreterPath(), "/C", "MODE", mode, nullptr};
    platform::spawnHostWait(commandInterpreterPath(), argv);
    char assignment[32];
    std::snprintf(assignment, sizeof assignment, "COLUMNS=%d", columns);
    platform::putEnv(assignment);
    std::snprintf(assignment, sizeof assignment, "LINES=%d", rows);
    platform::putEnv(assignment);
    return 0;
}

int setHome(const char *directory) {
    return platform::setEnv("HOME", directory) == 0 ? 0 : -1;
}

int setOptionFromArgument(const char *text) {
    size_t length = std::strcspn(text, "+-");
    std::string name(text, length);
    bool on = text[length] != '-';
    if (setOption(name.c_str(), on) != 0) {
        reportError(ERR_UNKNOWN_OPTION, "trelk", name.c_str());
        return 1;
    }
    return 0;
}

ArgumentOutcome parseShellArguments(int argc, char **argv) {
    ArgumentOutcome outcome;
    const char *program = argc > 0 ? argv[0] : "trelk";
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Only `-` introduces an option here: `/` begins an absolute path.
        if (arg[0] != '-') {
            if (changeDirectory(arg) != 0) {
                reportError(ERR_BAD_PARAMETER, program, arg);
                outcome.exitNow = true;
                outcome.exitCode = -1;
                return outcome;
            }
            continue;
        }
        char letter = arg[1];
        if (letter == 'l' || letter == 'i') {
            // Callers of a POSIX shell ask for a login or an interactive one
            // with -l and -i, often run together with -c (-lc, -ilc). The
            // shell reads its start-up file and is interactive on a
            // terminal either way, so these only pass on to a trailing c.
            size_t flags = std::strspn(arg + 1, "il");
            if (arg[1 + flags] == '\0')
                continue;
            if (arg[1 + flags] == 'c' && arg[2 + flags] == '\0')
                letter = 'c';
        }
        switch (letter) {
        case 'c':
        case 'C':
        case 'e':
            outcome.clearScreen = false;
            if (i + 1 < argc) {
                outcome.exitNow = true;
                outcome.exitCode = runCommandWords(argc - i - 1, argv + i + 1, true);
                if (outcome.exitCode == RESULT_LEAVE_SHELL)
                    outcome.exitCode = takeExitCode();
            }
            return outcome;
        case 'k':
        case 'K':
            outcome.clearScreen = false;
            if (i + 1 < argc) {
                // An exit here ends only this line: the shell stays.
                if (runCommandWords(argc - i - 1, argv + i + 1, false) == RESULT_LEAVE_SHELL)
                    takeExitCode();
            }
            return outcome;
        case 'g': {
            const char *value = arg[2] != '\0' ? arg + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                reportError(ERR_TOO_FEW_ARGUMENTS, "trelk -g");
                break;
            }
            int rc = setScreenMode(value);
            if (rc != 0) {
                outcome.exitNow = true;
                outcome.exitCode = rc;
                return outcome;
            }
            break;
        }
        case 'h':
            if (i + 1 < argc && setHome(argv[++i]) != 0) {
                reportText(std::strerror(errno), program);
                outcome.exitNow = true;
                outcome.exitCode = -1;
                return outcome;
            }
            break;
        case '-':
            if (setOptionFromArgument(arg + 2) != 0)
                outcome.clearScreen = false;
            break;
        case 'z':
        case 'Z':
            installWsSet();
            break;
        case 'f':
            readStartup = false;
            break;
        case 'q':
            quiet = true;
            break;
        case 'v':
            verbose = true;
            break;
        default:
            reportError(ERR_UNKNOWN_OPTION, arg);
            outcome.clearScreen = false;
            break;
        }
    }
    return outcome;
}

bool startupFileWanted() {
    return readStartup;
}
bool quietStart() {
    return quiet;
}
bool verboseStart() {
    return verbose;
}

void resetArguments() {
    readStartup = true;
    quiet = false;
    verbose = false;
}
TRELK_RESET(Layer::session, resetArguments);

} // namespace trelk
