#include "builtins/which_open_chcp.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "builtins/ls.h"
#include "command/builtin_table.h"
#include "command/launch.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "files/current_directory.h"
#include "files/program_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/script_launch.h"
#include "platform/code_page.h"
#include "platform/file_status.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "state/variables.h"

namespace trelk {

namespace {

std::string unquotedWord(const Parameter &param, int index) {
    StrBuffer text;
    copyArgument(param, index, text, 0);
    return text.text();
}

// Upper case, double-byte characters unchanged.
std::string upperCased(const std::string &text) {
    std::string out;
    for (const char *p = text.c_str(); *p;) {
        int n = charLength(p);
        if (n == 2)
            out.append(p, 2);
        else
            out += toUpperChar(*p);
        p += n;
    }
    return out;
}

// ------------------------------------------------------------------ which

// The built-in of exactly this name: `which` ignores option ignore_cases.
bool isBuiltinName(const std::string &name) {
    for (const Command *row = builtinTable(); row->name != nullptr; ++row)
        if (name == row->name)
            return true;
    return false;
}

// A file the processor would run: by its extension, or (on hosts where
// programs have none) by being an executable file.
bool isRunnable(int type, const char *path) {
    platform::FileStatus status;
    if (type == PROGRAM_NOT_FOUND || platform::fileStatus(path, &status) != 0 || status.isDirectory)
        return false;
    return type != PROGRAM_OTHER || platform::mayExecute(path);
}

// How `which` shows a program it found: as `ls` lists that one path.
void listFoundProgram(FILE *out, const char *path) {
    std::string word(path);
    char command[] = "which";
    char *argv[] = {command, &word[0], nullptr};
    listFiles(2, argv, out);
}

// What the shell would do with one name, on the command's output stream;
// a name it cannot run is reported on standard error, as programs report
// it. False for such a name (and when the output cannot be opened).
bool explainName(Parameter &param, const std::string &name) {
    HeapText aliased(expandAliases(name.c_str()));
    if (!aliased)
        return false; // the pass has reported its error
    HeapText launched(launch_pass(aliased.get()));
    const char *rewritten = launched ? launched.get() : "";
    size_t first = 0;
    while (rewritten[first] != '\0' && !isBlank(rewritten[first]))
        ++first;
    if (name.compare(0, std::string::npos, rewritten, first) != 0) {
        // Without the blank the rewriting leaves after the last word.
        int length = static_cast<int>(std::strlen(rewritten));
        while (length > 0 && isBlank(rewritten[length - 1]))
            --length;
        FILE *out = commandOutput(param, "trelk");
        if (out != nullptr)
            std::fprintf(out, "replaced to `%.*s'\n", length, rewritten);
        return out != nullptr;
    }
    if (isBuiltinName(name)) {
        FILE *out = commandOutput(param, "trelk");
        if (out != nullptr)
            std::fprintf(out, "%s: trelk built-in command\n", name.c_str());
        return out != nullptr;
    }
    char path[platform::MAX_PATH_LENGTH];
    int type = find_program_into(name.c_str(), getVariable("PATH"), path, sizeof path);
    if (isRunnable(type, path)) {
        FILE *out = commandOutput(param, "trelk");
        if (out != nullptr)
            listFoundProgram(out, path);
        return out != nullptr;
    }
    std::string text =
        name + " : not found " + (opt::script ? "in PATH and SCRIPTPATH" : "in PATH") + ".";
    reportText(text.c_str());
    return false;
}

// ------------------------------------------------------------------- open

// [wp_desktop] and <wp_desktop> both become <WP_DESKTOP>.
std::string objectIdentifier(const std::string &word) {
    std::string id = "<" + upperCased(word.substr(1));
    if (id.size() == 1)
        id += '>';
    else
        id.back() = '>';
    return id;
}

// The path as it is when no full path can be made of it (an unmapped
// drive); opening it then fails quietly.
std::string fullPathOf(const std::string &path) {
    char full[platform::MAX_PATH_LENGTH];
    if (full_true_case_path(full, path.c_str(), sizeof full) != platform::PATH_OK)
        return path;
    return full;
}

// The host's own separators; a separator at the end goes, unless it is all
// there is or follows a drive's colon (C:/ stays, C:/work/ is C:/work).
std::string objectPath(const std::string &text) {
    std::string path;
    for (const char *p = text.c_str(); *p;) {
        int n = charLength(p);
        if (n == 1 && platform::isPathSeparator(*p))
            path += platform::PATH_SEPARATOR;
        else
            path.append(p, static_cast<size_t>(n));
        p += n;
    }
    const char *last = lastChar(path.c_str());
    if (last != nullptr && path.size() > 1 && charLength(last) == 1 &&
        *last == platform::PATH_SEPARATOR && path[path.size() - 2] != ':')
        path.pop_back();
    return path;
}

void openObject(FILE *out, const std::string &object, const std::string &setup) {
    std::fprintf(out, "open %s\n", object.c_str());
    std::fflush(out);
    // Failures of the desktop are not reported.
    platform::openObject(objectPath(object).c_str(), setup.c_str());
}

// The setup string of an option word, or "" for a word that is none.
const char *viewOf(char letter) {
    switch (letter) {
    case 'p':
    case 's':
        return "OPEN=SETTINGS";
    case 't':
        return "OPEN=TREE";
    case 'd':
        return "OPEN=DETAILS";
    case 'i':
        return "OPEN=ICON";
    default:
        return "";
    }
}

} // namespace

int whichCommand(FILE *, Parameter &param) {
    if (param.argc < 2) {
        reportText("usage ...which command-name\n", "trelk", "which");
        return 0;
    }
    int result = 0;
    for (int i = 1; i < param.argc; ++i) {
        std::string name(param.words[i].start, static_cast<size_t>(param.words[i].length));
        try {
            if (!explainName(param, name))
                result = 1;
        } catch (const Noclobber &) {
            reportError(ERR_FILE_EXISTS, name.c_str());
            result = 1;
        } catch (const ChrBuffer::CantExpand &) {
            reportText("Memory allocation Error.", "which");
            return 1;
        } catch (const std::bad_alloc &) {
            reportText("Memory allocation Error.", "which");
            return 1;
        }
    }
    return result;
}

int openCommand(FILE *, Parameter &param) {
    FILE *out = commandOutput(param, "trelk");
    if (out == nullptr)
        return 1;
    std::string setup = "OPEN=DEFAULT";
    int opened = 0;
    for (int i = 1; i < param.argc; ++i) {
        const Word &word = param.words[i];
        if (word.length > 0 && word.start[0] == '-') {
            char letter = word.length > 1 ? word.start[1] : '\0';
            if (letter == 'o') {
                if (i + 1 < param.argc)
                    setup = "OPEN=" + upperCased(unquotedWord(param, ++i));
            } else if (*viewOf(letter) != '\0') {
                setup = viewOf(letter);
            } else {
                std::fprintf(out, "open: bad option `%.*s'\n", word.length, word.start);
            }
            continue;
        }
        std::string object = unquotedWord(param, i);
        if (!object.empty() && (object[0] == '[' || object[0] == '<'))
            object = objectIdentifier(object);
        else
            object = fullPathOf(object.empty() ? "." : object);
        openObject(out, object, setup);
        ++opened;
    }
    if (opened == 0)
        openObject(out, fullPathOf("."), setup);
    return 0;
}

int chcpCommand(FILE *, Parameter &param) {
    if (param.argc < 2) {
        runThroughCommandInterpreter("chcp");
        return 0;
    }
    // As the C library's text-to-number conversion reads it, without its
    // undefined overflow.
    std::string word = unquotedWord(param, 1);
    long number = std::strtol(word.c_str(), nullptr, 10);
    if (number == 0)
        return 0;
    // The processor gets the number, not the word: text the user quoted
    // must not become commands of its own there.
    char text[40];
    std::snprintf(text, sizeof text, "chcp %ld", number);
    int rc = runThroughCommandInterpreter(text);
    if (rc != 0)
        return rc;
    if (number > 0 && number <= INT_MAX && platform::setCodePage(static_cast<int>(number)) == 0) {
        int page = static_cast<int>(number);
        resetCharTables();
        setLeadByteRanges(platform::leadByteRanges(page), platform::trailByteRanges(page));
        // The editor's character rules follow the page too.
        setUtf8Characters(page == 1208);
        platform::handDownCodePage(page);
    }
    return 0;
}

} // namespace trelk
