#include "builtins/source.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/builtin_table.h"
#include "command/history_list.h"
#include "command/lexer.h"
#include "editor/shell_editor.h"
#include "files/message_file.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/executor.h"
#include "platform/drives.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/rexx.h"
#include "platform/terminal_settings.h"
#include "state/exit_value.h"
#include "state/interrupt.h"
#include "state/variables.h"

namespace trelk {

namespace {

constexpr int MAX_DEPTH = 6;        // source commands running at once
constexpr int MAX_FAILED_LINES = 7; // failing lines a command file may have
const char *const ENVIRONMENT = "TRELK";
const char *const LINE_FUNCTION = "TrelkLinein";

int source_depth = 0;

struct DepthGuard {
    DepthGuard() { ++source_depth; }
    ~DepthGuard() { --source_depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

struct FileCloser {
    FILE *file;
    ~FileCloser() {
        if (file != nullptr)
            std::fclose(file);
    }
};

// Opens a command file for reading; null for what is missing, unreadable or
// a directory.
FILE *openScript(const std::string &path) {
    if (platform::isDirectory(path.c_str()))
        return nullptr;
    return platform::openFile(path.c_str(), "r");
}

// Tries the name as typed, with ".cmd", then both along PATH; `opened` is
// the path that opened.
FILE *findScript(const std::string &name, std::string &opened) {
    const std::string withCmd = name + ".cmd";
    for (const std::string &candidate : {name, withCmd})
        if (FILE *f = openScript(candidate)) {
            opened = candidate;
            return f;
        }
    bool hasDirectory = false;
    for (const char *p = name.c_str(); *p; p += charLength(p))
        if (platform::isPathSeparator(*p) || *p == ':')
            hasDirectory = true;
    const char *list = getVariable("PATH");
    if (hasDirectory || list == nullptr)
        return nullptr;
    for (const std::string &wanted : {name, withCmd}) {
        FILE *found = nullptr;
        platform::forEachListDirectory(list, [&](const std::string &directory) {
            if (directory.empty())
                return false;
            std::string candidate = directory + "/" + wanted;
            if ((found = openScript(candidate)) != nullptr)
                opened = candidate;
            return found != nullptr;
        });
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

int loadFile(char option, const std::string &file) {
    int rc = option == 'h' ? history_load(file.c_str()) : loadMessages(file.c_str());
    if (rc == -1) {
        reportError(ERR_NO_SUCH_FILE, file.c_str());
        return 1;
    }
    return 0;
}

// A word of the source line goes into a line of the file. The source line
// has been through the rewriting passes, and the file's line goes through
// them again: each back-quote of the word is doubled, so that it comes out
// as the back-quote it was, never as a command, and so is each `%` outside
// double quotes (where the variable pass reads `%%` as one), so that a
// `%NAME%` in a word is not expanded a second time. `quoted` is whether the
// line is inside double quotes, before and after the word.
void appendArgument(const std::string &word, std::string &out, bool &quoted) {
    for (const char *p = word.c_str(); *p;) {
        int n = charLength(p);
        if (n == 1) {
            if (*p == '"')
                quoted = !quoted;
            else if ((*p == '`' && opt::backquote) || (*p == '%' && !quoted))
                out += *p;
        }
        out.append(p, static_cast<size_t>(n));
        p += n;
    }
}

// `%0` is the file as named, `%1` to `%9` its arguments and `%*` all of
// them, each as written on the source line (quotes kept), so that it reads
// back as the same word; a missing argument is empty. Every other `%` is
// left to the variable pass.
void substituteArguments(const char *line, const std::vector<std::string> &words,
                         std::string &out) {
    out.clear();
    bool quoted = false;
    for (const char *p = line; *p;) {
        if (*p == '%' && ((p[1] >= '0' && p[1] <= '9') || p[1] == '*')) {
            if (p[1] == '*') {
                for (size_t i = 1; i < words.size(); ++i) {
                    if (i > 1)
                        out += ' ';
                    appendArgument(words[i], out, quoted);
                }
            } else if (static_cast<size_t>(p[1] - '0') < words.size()) {
                appendArgument(words[static_cast<size_t>(p[1] - '0')], out, quoted);
            }
            p += 2;
            continue;
        }
        int n = charLength(p);
        if (n == 1 && *p == '"')
            quoted = !quoted;
        out.append(p, static_cast<size_t>(n));
        p += n;
    }
}

// Runs every line through the executor, with the file as the input of the
// commands that read further lines (foreach).
int runCommandFile(FILE *file, const std::string &name, const std::vector<std::string> &words,
                   StrBuffer &line, bool more) {
    int failed = 0;
    std::string command;
    for (; more; more = readScriptLine(line, file)) {
        if (std::strlen(line.text()) != static_cast<size_t>(line.length())) {
            // A NUL would cut the command short, and a shortened command
            // may do something else: such a line is not run.
            reportError(ERR_BAD_PARAMETER, "source", name.c_str());
            ++failed;
        } else {
            const char *text = line.text();
            if (std::strchr(text, '%') != nullptr) {
                substituteArguments(text, words, command);
                text = command.c_str();
            }
            int rc = execute(file, text);
            if (rc == RESULT_LEAVE_SHELL) // exit ends this file only, `exit N` with N
                return takeExitCode();
            if (rc == RESULT_INTERRUPTED || (rc != 0 && interruptSignalled()))
                return RESULT_INTERRUPTED; // Ctrl+C stops the whole file
            if (rc != 0)
                ++failed;
        }
        if (failed > MAX_FAILED_LINES) {
            reportError(ERR_TOO_MANY_ERRORS, "source");
            break;
        }
    }
    return 0;
}

int onRexxCommand(const std::string &command) {
    return execute(stdin, command.c_str());
}

// On a terminal the line is read with the line editor; without one it
// comes from the shell's own input, so that a script piped into the shell
// can answer the program.
bool onReadLine(const std::vector<std::string> &arguments, std::string &result) {
    const std::string prompt = arguments.empty() ? "" : arguments[0];
    result.clear();
    if (!platform::isTerminal(stdin)) {
        StrBuffer line;
        if (readScriptLine(line, stdin))
            result.assign(line.text(), static_cast<size_t>(line.length()));
        return true;
    }
    Shell editor(stdout);
    if (editor.failed())
        return true;
    char *text = nullptr;
    if (readLine(editor, prompt.c_str(), "and..", &text) > 0 && text != nullptr)
        result = text;
    std::free(text);
    std::putchar('\n');
    std::fflush(stdout);
    return true;
}

} // namespace

bool isRexxProgram(const char *line) {
    return line != nullptr && line[0] == '/' && line[1] == '*';
}

bool readScriptLine(StrBuffer &line, FILE *in) {
    // The last line counts without its newline too.
    return readCommandLine(line, in) || line.length() > 0;
}

int run_rexx(const char *path, const std::vector<std::string> &arguments) {
    platform::rexxRegisterEnvironment(ENVIRONMENT, onRexxCommand);
    platform::rexxRegisterFunction(LINE_FUNCTION, onReadLine);
    char host[platform::MAX_PATH_LENGTH];
    if (platform::translatePath(path, host, sizeof host) != platform::PATH_OK) {
        reportError(ERR_NO_SUCH_FILE, path);
        return -1;
    }
    std::string program = host;
    if (program[0] != '/') {
        // The interpreter looks for a relative name in places of its own.
        char cwd[platform::MAX_PATH_LENGTH];
        if (platform::hostDirectory(cwd, sizeof cwd) == 0)
            program = std::string(cwd) + "/" + program;
    }
    std::fflush(stdout); // what the shell wrote comes before what the program says
    int rc = platform::rexxStart(program.c_str(), arguments, ENVIRONMENT);
    std::fflush(stdout);
    return rc;
}

int sourceCommand(FILE *, Parameter &param) {
    if (param.argc < 2) {
        reportError(ERR_TOO_FEW_ARGUMENTS, "source");
        return 1;
    }
    if (source_depth >= MAX_DEPTH) {
        reportError(ERR_TOO_MANY_NESTING, "source");
        return 1;
    }
    DepthGuard depth;
    StrBuffer first;
    copyArgument(param, 1, first, 0);
    if (first.text()[0] == '-') {
        char option = first.text()[1];
        if (option != 'h' && option != 'e') {
            reportError(ERR_UNKNOWN_OPTION, "source");
            return 1;
        }
        if (param.argc < 3) {
            reportError(ERR_TOO_FEW_ARGUMENTS, "source -h");
            return 1;
        }
        StrBuffer file;
        copyArgument(param, 2, file, 0);
        return loadFile(option, file.text());
    }

    const std::string name = first.text();
    std::string path;
    FileCloser script{findScript(name, path)};
    if (script.file == nullptr) {
        reportError(ERR_NO_SUCH_FILE, name.c_str());
        return 1;
    }
    StrBuffer line;
    bool more = readScriptLine(line, script.file);
    if (more && isRexxProgram(line.text())) {
        std::fclose(script.file);
        script.file = nullptr;
        std::vector<std::string> arguments;
        for (int i = 2; i < param.argc; ++i) {
            StrBuffer argument;
            copyArgument(param, i, argument, 0);
            arguments.emplace_back(argument.text(), static_cast<size_t>(argument.length()));
        }
        return run_rexx(path.c_str(), arguments);
    }
    std::vector<std::string> words;
    for (int i = 1; i < param.argc; ++i)
        words.emplace_back(param.words[i].start, static_cast<size_t>(param.words[i].length));
    return runCommandFile(script.file, name, words, line, more);
}

void resetSource() {
    source_depth = 0;
}
TRELK_RESET(Layer::builtins, resetSource);

} // namespace trelk
