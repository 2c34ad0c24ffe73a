#include "session/startup.h"
#include "builtins/commands.h"
#include "builtins/source.h"
#include "session/usage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "command/builtin_table.h"
#include "command/directory_state.h"
#include "command/exit_value.h"
#include "command/history_list.h"
#include "command/launch.h"
#include "command/screen_size.h"
#include "command/variables.h"
#include "editor/bindings.h"
#include "editor/input_method.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "interpreter/executor.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/processor_search.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "platform/terminal_settings.h"

namespace trelk {

namespace {

bool readStartup = true;
bool quiet = false;
bool verbose = false;

const char *const startupNames[] = {".trelk", "_trelk", "trelk.rc"};

bool needsQuotes(const char *word) {
    for (const char *p = word; *p != '\0'; p += charLength(p))
        if (charLength(p) == 1 && (isBlank(*p) || *p == '^' || *p == '!'))
            return true;
    return false;
}

// ----------------------------------------------------------------- banner

// The product name, one string per row; '#' is ink.
const char *const logoRows[] = {
    "#####.####..#####.#.....#.##", "..#...#..#..#.....#.....#.#.", "..#...####..####..#.....###.",
    "..#...#.#...#.....#.....#.#.", "..#...#.##..#####.#####.#.##",
};
constexpr int LOGO_ROWS = sizeof logoRows / sizeof logoRows[0];

bool ink(int row, int column) {
    if (row < 0 || row >= LOGO_ROWS || column < 0)
        return false;
    const char *text = logoRows[row];
    return column < static_cast<int>(std::strlen(text)) && text[column] == '#';
}

// Shift_JIS box-drawing characters by the strokes that leave a cell: up 1,
// down 2, left 4, right 8.
const char *boxPiece(int strokes) {
    static const char *const pieces[16] = {
        "\x81\xa1", "\x84\xa0", "\x84\xa0", "\x84\xa0", // none, up, down, up+down
        "\x84\x9f", "\x84\xa3", "\x84\xa2", "\x84\xa7", // left: -, up, down, up+down
        "\x84\x9f", "\x84\xa4", "\x84\xa1", "\x84\xa5", // right
        "\x84\x9f", "\x84\xa8", "\x84\xa6", "\x84\xa9", // left+right
    };
    return pieces[strokes & 15];
}

} // namespace

std::string logoText(bool doubleByte) {
    std::string text;
    for (int row = 0; row < LOGO_ROWS; ++row) {
        std::string line = "  ";
        int width = static_cast<int>(std::strlen(logoRows[row]));
        for (int column = 0; column < width; ++column) {
            if (!ink(row, column)) {
                line += "  ";
            } else if (!doubleByte) {
                line += "//";
            } else {
                int strokes = (ink(row - 1, column) ? 1 : 0) | (ink(row + 1, column) ? 2 : 0) |
                              (ink(row, column - 1) ? 4 : 0) | (ink(row, column + 1) ? 8 : 0);
                line += boxPiece(strokes);
            }
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

namespace {

// ------------------------------------------------------------ the loops

// True when the stream's buffer already holds the whole of the next line,
// so that reading it cannot wait for input. A line end that a caret or a
// lead byte before it may join to the next line counts as none.
bool lineAtHand(FILE *in) {
    const char *data;
    size_t n = platform::bufferedInput(in, &data);
    const char *newline = n > 0 ? static_cast<const char *>(std::memchr(data, '\n', n)) : nullptr;
    if (newline == nullptr)
        return false;
    const char *last = newline;
    if (last > data && last[-1] == '\r')
        --last;
    return last == data || (last[-1] != '^' && !isLeadByte(last[-1]));
}

// The prompt for a line of piped input. It may wait in the output buffer
// while the line it asks for is already at hand, and then leaves with later
// output (in blocks rather than one write per line); it is written out
// before the shell could wait for input, and at once when standard error
// shares standard output's place, where a message must come after it.
void writePipedPrompt(FILE *in, bool holdPrompt) {
    prompt_result prompt = nextPrompt();
    std::fputs(prompt.text.c_str(), stdout);
    if (!holdPrompt || !lineAtHand(in))
        std::fflush(stdout);
}

} // namespace

// ------------------------------------------------------------------ steps

void initialiseCharacterTables() {
    resetCharTables();
    // The lead and trail bytes, known without loading the locale where its
    // name tells them; the page's number is looked up when first needed.
    const int bytes = platform::byteRangesCodePage();
    setLeadByteRanges(platform::leadByteRanges(bytes), platform::trailByteRanges(bytes));
    setUtf8CharactersLater([] { return platform::queryCodePage() == 1208; });
    setCodePointColumns(platform::codePointColumns);
}

namespace {

// Apart, so that the usual absolute path takes no room for it on the stack.
[[gnu::noinline]] std::string inWorkingDirectory(const std::string &path) {
    char here[platform::MAX_PATH_LENGTH];
    if (platform::hostDirectory(here, sizeof here) != 0)
        return path;
    return std::string(here) + (here[std::strlen(here) - 1] == '/' ? "" : "/") + path;
}

bool holdsOnlyAbsoluteEntries(const char *list) {
    return !platform::forEachListEntry(
        list, [](const char *entry, std::size_t) { return entry[0] != '/'; });
}

} // namespace

int findCommandProcessor() {
    const char *list = platform::getEnv("PATH");
    std::string path;
    // When the processor beside the shell shows that the search cannot fail,
    // the walk along PATH, which may still find another one first, waits
    // until the processor or COMSPEC is first needed: a run that starts no
    // program and never looks at COMSPEC never pays for it. It walks the
    // PATH of now; a relative entry would follow later changes of directory,
    // so such a PATH is walked at once.
    bool walked = false;
    if (holdsOnlyAbsoluteEntries(list) && platform::processorSearchCannotFail(list, path, walked)) {
        if (walked)
            useCommandInterpreter(path.c_str());
        else
            putOffCommandInterpreterSearch(list, path.c_str());
        return 0;
    }
    if (platform::findProcessor(path) != 0) {
        reportError(ERR_NO_PROCESSOR, "trelk");
        return -1;
    }
    // A relative PATH entry must not follow later directory changes.
    if (path[0] != '/')
        path = inWorkingDirectory(path);
    useCommandInterpreter(path.c_str());
    return 0;
}

std::string joinCommandWords(int count, char *const *words) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line += ' ';
        if (!needsQuotes(words[i])) {
            line += words[i];
            continue;
        }
        // Its own quotes doubled, so that none of them ends the quoted word.
        line += '"';
        for (const char *p = words[i]; *p != '\0';) {
            int n = charLength(p);
            line.append(p, static_cast<size_t>(n));
            if (n == 1 && *p == '"')
                line += '"';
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
        switch (arg[1]) {
        case 'c':
        case 'C':
        case 'e':
            outcome.clearScreen = false;
            if (i + 1 < argc) {
                std::string line = commandLineOf(argc - i - 1, argv + i + 1);
                outcome.exitNow = true;
                outcome.exitCode = execute(nullptr, line.c_str());
                if (outcome.exitCode == RESULT_LEAVE_SHELL)
                    outcome.exitCode = takeExitCode();
            }
            return outcome;
        case 'k':
        case 'K':
            outcome.clearScreen = false;
            if (i + 1 < argc) {
                std::string line = commandLineOf(argc - i - 1, argv + i + 1);
                // An exit here ends only this line: the shell stays.
                if (execute(nullptr, line.c_str()) == RESULT_LEAVE_SHELL)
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
                std::perror(program);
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

void showBanner(bool clearScreen) {
    if (clearScreen)
        std::fputs("\x1b[2J\x1b[1m", stdout);
    int page = platform::queryCodePage();
    std::fputs(logoText(page == 932 || page == 942 || page == 943).c_str(), stdout);
    std::fputs("\n"
               "   An interactive command shell for text consoles\n"
               "   Trelk Shell\n"
               "   by the trelk developers, free to use and to change\n"
               " Ver.1.62++ compiled on Aug 20 2000\n"
               "\n"
               "\x1b[0m",
               stdout);
    std::fflush(stdout);
}

namespace {

// Why a start-up file must not run, or null: it runs with the user's rights,
// so only the user may have written it.
const char *untrustedReason(const platform::FileStatus &status) {
    if (!status.ownedByUser)
        return "not run: it belongs to another user";
    if (status.othersMayWrite)
        return "not run: group or others may write to it";
    return nullptr;
}

// A start-up file that exists; one that someone else could have written is
// reported and passed over.
bool usableStartupFile(const char *path) {
    platform::FileStatus status;
    if (platform::fileStatus(path, &status) != 0)
        return false;
    if (const char *reason = untrustedReason(status)) {
        reportText(reason, "trelk", path);
        return false;
    }
    return true;
}

} // namespace

char *findStartupFile() {
    for (const char *name : startupNames)
        if (usableStartupFile(name))
            return strdup(name);
    const char *home = getVariable("HOME");
    if (home == nullptr)
        return nullptr;
    std::string base(home);
    const char *last = lastChar(home);
    if (last != nullptr &&
        !(charLength(last) == 1 && (*last == '\\' || *last == '/' || *last == ':')))
        base += platform::PATH_SEPARATOR;
    for (const char *name : startupNames) {
        std::string path = base + name;
        if (usableStartupFile(path.c_str()))
            return strdup(path.c_str());
    }
    return nullptr;
}

void runStartupFile() {
    HeapText found(findStartupFile());
    if (!found)
        return;
    const std::string path = found.get();
    FILE *file = platform::openFile(path.c_str(), "r");
    if (file != nullptr) {
        // The file read is the one checked, even if the name was replaced
        // in between.
        platform::FileStatus status;
        const char *reason =
            platform::streamStatus(file, &status) != 0 ? "not run" : untrustedReason(status);
        if (reason != nullptr) {
            reportText(reason, "trelk", path.c_str());
            std::fclose(file);
            file = nullptr;
        }
    }
    if (file == nullptr)
        return;
    StrBuffer line;
    bool more = readScriptLine(line, file);
    if (more && isRexxProgram(line.text())) {
        std::fclose(file);
        run_rexx(path.c_str(), {});
        return;
    }
    for (; more; more = readScriptLine(line, file)) {
        if (execute(file, line.text()) == RESULT_LEAVE_SHELL) {
            takeExitCode(); // it ends only the start-up file
            break;
        }
    }
    std::fclose(file);
}

// ------------------------------------------------------------------ loops

const char *promptTemplate() {
    // Looked up again only after a variable changed: the loops ask before
    // every line.
    static unsigned shellSeen = 0, environmentSeen = 0;
    static const char *found = nullptr;
    unsigned shell = promptVariablesGeneration(), environment = platform::environmentGeneration();
    if (found != nullptr && shell == shellSeen && environment == environmentSeen)
        return found;
    shellSeen = shell;
    environmentSeen = environment;
    if ((found = getVariable("TRELKPROMPT")) == nullptr &&
        (found = getVariable("PROMPT")) == nullptr)
        found = "$p$g";
    return found;
}

prompt_result nextPrompt() {
    // The drive line fits itself to the window as it is now.
    refreshScreenSize();
    prompt_result prompt;
    expand_prompt(prompt, promptTemplate());
    return prompt;
}

int nonInteractiveLoop(FILE *in) {
    StrBuffer line;
    const bool holdPrompt = !platform::sharedOutput(stdout, stderr);
    int code = 0;
    // The prompt asks for the directory on every line.
    platform::keepWorkingDirectory(true);
    for (;;) {
        if (opt::prompt_even_piped)
            writePipedPrompt(in, holdPrompt);
        if (!readCommandLine(line, in))
            break;
        // A command of the line may read on from the same input.
        if (!lineAtHand(in))
            std::fflush(stdout);
        if (execute(in, line.text()) == RESULT_LEAVE_SHELL) {
            code = takeExitCode();
            break;
        }
    }
    platform::keepWorkingDirectory(false);
    std::fflush(stdout);
    return code;
}

// Lines from the terminal, read with the line editor.
int interactiveLoop() {
    history_clear();
    // Ctrl+C while a command runs must not end the shell, not even before
    // the first line has run.
    installInterruptHandler();
    if (!opt::icanna)
        startInputMethod(quiet);
    Shell editor(stdout);
    if (editor.failed()) {
        reportError(ERR_MEMORY, "trelk");
        return -1;
    }
    for (;;) {
        prompt_result prompt = nextPrompt();
        editor.homeClear = prompt.status_drawn ? 0 : 1;
        if (opt::vio)
            setCursorShape(editor.overwrite != 0);
        char *text = nullptr;
        int count = readLine(editor, prompt.text.c_str(), ">", &text);
        if (count > 0) {
            std::putchar('\n');
            const char *line = text;
            while (isBlank(*line))
                ++line;
            bool ran = *line != '\0';
            int result = ran ? execute(stdin, line) : 0;
            setLastExitValue(result);
            std::free(text);
            if (result == RESULT_LEAVE_SHELL) {
                int code = takeExitCode();
                atExit();
                return code;
            }
            if (ran && opt::cmdlike_crlf)
                std::putchar('\n');
            if (result != 0 && opt::printexitvalue)
                std::printf("Exit %i\n", result);
        } else if (count == 0) {
            std::putchar('\n');
            setLastExitValue(0);
        } else if (count == -1) {
            atExit();
            return 0;
        } else if (count == -2 || count == RESULT_INTERRUPTED) {
            std::fputs("^C\n", stdout);
        } else {
            std::fputs("\nUnknown error occuerd.\n"
                       "Please tell the trelk developers how it happened.\n",
                       stdout);
        }
        std::fflush(stdout);
    }
}

void atExit() {
    if (const char *command = getVariable("ATEXIT")) {
        // The value may change while it runs.
        std::string text(command);
        execute(stdin, text.c_str());
    } else {
        std::fputs("\nGood bye!\n", stdout);
    }
    std::fflush(stdout);
}

void resetStartup() {
    readStartup = true;
    quiet = false;
    verbose = false;
    setLastExitValue(0);
}

// ------------------------------------------------------------ process entry

namespace {

int runShell(int argc, char **argv) {
    // The shell always runs in a protected-mode session here, so the check
    // for one (error 30) has nothing to refuse.
    // Before anything is opened: a closed standard stream would otherwise be
    // taken over by the first file the shell opens.
    platform::occupyStandardDescriptors();
    initialiseCharacterTables();
    registerBuiltinCommands();
    // Before the drives exist, PATH and the executable's own place are host
    // paths as they stand. The processor's path stays a host path: children
    // read COMSPEC as one, and it names the same file whatever drive is
    // current.
    if (findCommandProcessor() != 0)
        return -1;
    platform::initDrivesAndLendDirectory();
    updateCwdVariable();
    static char outputBuffer[5120];
    std::setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);
    // The key set "trelk" is made when a key binding is first looked up or
    // changed: a run that edits no line never needs it.

    ArgumentOutcome arguments = parseShellArguments(argc, argv);
    if (arguments.exitNow) {
        std::fflush(stdout);
        return arguments.exitCode;
    }
    bool terminal = platform::isTerminal(stdin);
    if (terminal && !quiet)
        showBanner(arguments.clearScreen);
    if (readStartup)
        runStartupFile();
    int rc = terminal ? interactiveLoop() : nonInteractiveLoop(stdin);
    std::fflush(stdout);
    return rc;
}

} // namespace

int shellMain(int argc, char **argv) {
    switch (informationRequest(argc, argv)) {
    case INFO_HELP:
        std::fputs(usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case INFO_VERSION:
        std::fputs(VERSION_LINE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case INFO_NONE:
        break;
    }
    return processExitCode(runShell(argc, argv));
}

} // namespace trelk
