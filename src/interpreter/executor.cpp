#include "interpreter/executor.h"
#include "foundation/multibyte.h"
#include "state/interrupt.h"

#include <cctype>
#include <csignal>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include "command/builtin_table.h"
#include "command/groups.h"
#include "command/launch.h"
#include "command/launch_direct.h"
#include "command/lexer.h"
#include "command/named_pipe.h"
#include "command/output_stream.h"
#include "files/current_directory.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/backquote.h"
#include "interpreter/history_expansion.h"
#include "interpreter/script_launch.h"
#include "interpreter/variable_expansion.h"
#include "platform/command_pipes.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "state/directory_state.h"
#include "state/screen_size.h"

namespace trelk {

namespace {

bool setUpDone = false;

// Blanks as the lexer sees them; a lead byte is never one.
const char *skipBlanks(const char *p) {
    while (isBlank(*p))
        ++p;
    return p;
}

// "d:" alone, or followed by a blank and anything (which is ignored).
bool isDriveChange(const char *line) {
    return isAsciiLetter(line[0]) && line[1] == ':' && (line[2] == '\0' || isBlank(line[2]));
}

int changeDrive(const char *line) {
    char remembered[CURRENT_DIRECTORY_SIZE];
    current_directory(remembered);
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    platform::selectDrive(letter);
    if (platform::currentDrive() == letter) {
        setPreviousDirectory(remembered);
        updateCwdVariable();
    } else {
        reportError(ERR_NO_DRIVE, line);
    }
    return 0;
}

// The command link, through which batch files and child programs send
// command lines back to the shell: it is set up once, and it is connected
// around each processor run, its lines then read back and run here. Only a
// program the shell starts can write into it, so it is made just before the
// first one starts: a run that starts no program never pays for it. Until
// then PIPE2TRELK is not set; one inherited from an outer shell would send
// this shell's lines (a built-in's redirection to %PIPE2TRELK%) to that one.
void setUpCommandLink() {
    platform::unsetEnv("PIPE2TRELK");
    platform::deferEnvironmentEntry("PIPE2TRELK", createCommandLink);
}

int runLineFromLink(const char *line) {
    return execute(nullptr, line);
}

int runProcessor(const char *text, bool echo, bool last) {
    // Nothing of the shell's is left to do after its last program when no
    // link was made: no lines to read back, no pipe to remove. A line to be
    // shown first goes the usual way.
    if (last && !commandLinkMade() && !(echo && opt::echo))
        replaceShellWithProgram(commandInterpreterPath(), text);
    return runLinked(text, echo, runLineFromLink);
}

// A built-in whose output goes into a pipe to a command: that command may
// write into the command link while the shell writes its input or waits for
// it, so the link is served meanwhile and its lines run afterwards, as after
// any other command.
struct PipedBuiltin {
    FILE *input;
    Parameter &param;
    const Command &row;
};

int runPipedBuiltin(void *context, const platform::ChildWatch *watch) {
    auto *run = static_cast<PipedBuiltin *>(context);
    run->param.redirections[1].watch = watch;
    return runBuiltin(run->input, run->param, run->row);
}

int runBuiltinOf(FILE *input, Parameter &param, const Command &row) {
    if (param.terminator != TERM_PIPE && param.terminator != TERM_PIPE_ALL)
        return runBuiltin(input, param, row);
    PipedBuiltin run{input, param, row};
    return runLinked(runPipedBuiltin, &run, runLineFromLink);
}

// A command joined by && or || that does not run, with those joined to it
// in a pipe: the walk goes past them, with the result of the command that
// ran last, to the first command that a terminator lets run (|| after a
// failure, && after a success, & and &; always), as the processor does.
// False when the line ends first; a redirection without a file name ends
// it with error 1.
bool skipNotRun(Parameter &param, int result, int &lineResult) {
    lineResult = result;
    for (;;) {
        // A group is one command: what follows its `)` (its redirections
        // and terminator) is what the walk reads of it.
        param.cursor = param.next;
        GroupError groupError;
        const char *start = skipBlanks(param.cursor);
        if (*start == '(')
            if (const char *close = scanGroups(start + 1, true, &groupError))
                param.cursor = close + 1;
        parse(param);
        if (param.status == -1) {
            reportError(ERR_NEAR_TERMINATOR);
            lineResult = 1;
            return false;
        }
        // Those joined by a pipe go with it; && and || pass on the result.
        if (param.terminator == TERM_PIPE || param.terminator == TERM_PIPE_ALL)
            continue;
        if (walkGoesOn(param, result))
            return true;
        if (param.terminator != TERM_AND && param.terminator != TERM_OR)
            return false;
    }
}

// Whether the command that gave `result` keeps the commands after it from
// running, without ending the line: && after a failure, || after a success.
bool skipsNext(const Parameter &param, int result) {
    if (param.status == -1 || result == RESULT_LEAVE_SHELL || result == RESULT_DECLINED ||
        result == RESULT_INTERRUPTED)
        return false;
    return (param.terminator == TERM_AND && result != 0) ||
           (param.terminator == TERM_OR && result == 0);
}

void showPass(int number, const char *text) {
    if (opt::debug)
        std::printf("PASS-%d:{%s}\n", number, text);
}

// Walks the commands of the rewritten line. Built-ins run here; the first
// command that is not one (or that declines) hands the line to the
// processor: the whole text when no built-in has run yet, else the text from
// that command on, so that nothing runs twice.
int walk(FILE *input, const char *text, Parameter &param, bool last) {
    // Nothing of an earlier cut carries over to this text.
    param.next = param.end = nullptr;
    const char *cursor = text;
    bool builtinRan = false;
    for (;;) {
        const char *commandStart = skipBlanks(cursor);
        param.cursor = cursor;
        parse(param);
        if (param.argc == 0) {
            // A redirection with no file name and no command: no next
            // position to go on from.
            if (param.status == -1) {
                reportError(ERR_NEAR_TERMINATOR);
                return 1;
            }
            if (param.terminator == TERM_END)
                return 0;
            cursor = param.next;
            continue;
        }
        bool declined = false;
        if (const Command *row = findBuiltin(param.words[0])) {
            int result = runBuiltinOf(input, param, *row);
            if (result != RESULT_DECLINED) {
                builtinRan = true;
                if (!walkGoesOn(param, result)) {
                    int lineResult = result;
                    if (!skipsNext(param, result) || !skipNotRun(param, result, lineResult))
                        return lineResult;
                }
                cursor = param.next;
                continue;
            }
            declined = true;
        }
        return runProcessor(builtinRan ? commandStart : text, !declined, last);
    }
}

// A pass that changes nothing hands on the text it got rather than a copy.
const char *handOn(const char *(*pass)(const char *, char **), const char *text, HeapText &owned) {
    char *copy = nullptr;
    const char *result = pass(text, &copy);
    owned.reset(copy);
    return result;
}

// What the passes and the walk of a line work in is kept from one line to
// the next: the alias pass's text and the Parameter that cuts commands, one
// set for each level of nesting (source, foreach and the command link run
// lines from inside a line); deeper levels have a set of their own. What a
// long line made large is given back after it.
struct LineStorage {
    StrBuffer aliases;
    Parameter param;
};

constexpr int KEPT_LEVELS = 8;
constexpr int KEPT_ROOM = 64 * 1024;
int nesting = 0;

// A level is made when a line first nests that deep, and then kept.
LineStorage *kept[KEPT_LEVELS];

LineStorage &keptStorage(int level) {
    if (kept[level] == nullptr)
        kept[level] = new LineStorage;
    return *kept[level];
}

// Between lines only: no level is in use.
void freeKeptStorage() {
    for (LineStorage *&level : kept) {
        delete level;
        level = nullptr;
    }
    nesting = 0;
}
TRELK_RESET(Layer::interpreter, freeKeptStorage);

class LineRoom {
  public:
    LineRoom() : level(nesting++) {
        if (level < KEPT_LEVELS)
            storage = &keptStorage(level);
        else
            storage = own = new LineStorage;
    }
    ~LineRoom() {
        --nesting;
        storage->param.finish();
        if (own != nullptr)
            delete own;
        else if (storage->aliases.capacity() > KEPT_ROOM)
            std::free(storage->aliases.release());
        else
            storage->aliases.clear();
    }
    LineRoom(const LineRoom &) = delete;
    LineRoom &operator=(const LineRoom &) = delete;
    StrBuffer &aliases() { return storage->aliases; }
    Parameter &param() { return storage->param; }

  private:
    int level;
    LineStorage *own = nullptr;
    LineStorage *storage;
};

// An exception that no unit should have let out: the user sees the internal
// error; a debug build also says what was caught, so that it can be found.
void reportCaught(const std::exception *caught) {
#ifndef NDEBUG
    std::string what = caught != nullptr
                           ? std::string(typeid(*caught).name()) + ": " + caught->what()
                           : std::string("an exception of no standard type");
    reportText(what.c_str(), "trelk", "caught");
#else
    (void)caught;
#endif
    reportError(ERR_INTERNAL);
}

int runPasses(FILE *input, const char *line, bool last) {
    showPass(0, line);
    HeapText history;
    const char *text = handOn(handOnHistory, line, history);
    if (!text)
        return 0;
    showPass(1, text);
    HeapText variables;
    text = handOn(handOnVariables, text, variables);
    if (!text)
        return 0;
    showPass(2, text);
    // One Parameter cuts the commands for the alias pass and for the walk.
    LineRoom room;
    expandAliasesInto(text, room.aliases(), room.param());
    if (room.aliases().length() == 0)
        return 0;
    showPass(3, room.aliases().text());
    HeapText backquotes;
    const char *substituted = room.aliases().text();
    if (opt::backquote) {
        bool failed = false;
        bool leave = false;
        char *copy = nullptr;
        substituted = handOnBackquotes(substituted, &copy, &failed, &leave);
        backquotes.reset(copy);
        if (leave)
            return RESULT_LEAVE_SHELL;
        if (!substituted)
            return failed ? 1 : 0;
    }
    showPass(4, substituted);
    HeapText launchedCopy;
    const char *launched = handOn(handOnLaunch, substituted, launchedCopy);
    if (!launched)
        return 0;
    showPass(5, launched);
    return walk(input, launched, room.param(), last);
}

} // namespace

void resetExecutor() {
    clearInterrupt();
    setUpDone = false;
}
TRELK_RESET(Layer::interpreter, resetExecutor);

namespace {

int executeLine(FILE *input, const char *line, bool last) {
    clearInterrupt();
    installInterruptHandler();
    refreshScreenSize();
    if (line == nullptr)
        return 0;
    // Leading blanks go on every call, not only the first, so that a
    // comment or a drive change is recognised on any line.
    line = skipBlanks(line);
    if (*line == '\0')
        return 0;
    if (!setUpDone) {
        setUpDone = true;
        setUpCommandLink();
    }
    try {
        if (*line == '#')
            return 0;
        if (isDriveChange(line))
            return changeDrive(line);
        return runPasses(input, line, last);
    } catch (const Noclobber &) {
        reportError(ERR_FILE_EXISTS);
        return -1;
    } catch (const ChrBuffer::CantExpand &) {
        // Running out of memory, whether a buffer or the library found it.
        reportError(ERR_MEMORY);
        return -1;
    } catch (const std::bad_alloc &) {
        reportError(ERR_MEMORY);
        return -1;
    } catch (const std::exception &e) {
        reportCaught(&e);
        return -1;
    } catch (...) {
        reportCaught(nullptr);
        return -1;
    }
}

} // namespace

int execute(FILE *input, const char *line) {
    return executeLine(input, line, false);
}

int executeLast(FILE *input, const char *line) {
    return executeLine(input, line, true);
}

} // namespace trelk
