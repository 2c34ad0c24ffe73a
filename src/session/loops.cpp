// The read loops: lines from a pipe or file, and lines from the terminal
// through the line editor.

#include "session/loops.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/builtin_table.h"
#include "command/history_list.h"
#include "command/saved_history.h"
#include "editor/input_method.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/executor.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/streams.h"
#include "platform/terminal_settings.h"
#include "session/arguments.h"
#include "session/startup.h"
#include "state/exit_value.h"
#include "state/interrupt.h"
#include "state/screen_size.h"
#include "state/variables.h"

namespace trelk {

namespace {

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
// before the shell could wait for input. Where standard error shares
// standard output's file, standard error is tied to standard output, so that
// a message still comes after the prompt; on a terminal the prompt goes at
// once.
// `prompt` is the loop's own, kept from line to line so that its text is
// not made again for every line.
void writePipedPrompt(FILE *in, bool holdPrompt, prompt_result &prompt) {
    nextPrompt(prompt);
    std::fwrite(prompt.text.data(), 1, prompt.text.size(), stdout);
    if (!holdPrompt || !lineAtHand(in))
        std::fflush(stdout);
}

} // namespace

namespace {

// The template last found, looked up again only after a variable changed:
// the loops ask before every line, and a lookup of a variable that is not
// set reads the whole environment.
struct TemplateSeen {
    unsigned shell = 0, environment = 0;
    unsigned watchedEnvironment = 0; // changes of any watched name: none, then neither name changed
    const char *found = nullptr;
};
TemplateSeen templateSeen;

void forgetPromptTemplate() {
    templateSeen = TemplateSeen();
}

} // namespace
TRELK_RESET(Layer::session, forgetPromptTemplate);

const char *promptTemplate() {
    TemplateSeen &seen = templateSeen;
    // Only the two names count: a script that sets other variables on every
    // line does not make the prompt be looked up again.
    unsigned shell = promptVariablesGeneration();
    unsigned watched = platform::watchedEnvironmentGeneration();
    if (seen.found != nullptr && shell == seen.shell && watched == seen.watchedEnvironment)
        return seen.found;
    seen.watchedEnvironment = watched;
    unsigned environment =
        platform::environmentGeneration("TRELKPROMPT") + platform::environmentGeneration("PROMPT");
    if (seen.found != nullptr && shell == seen.shell && environment == seen.environment)
        return seen.found;
    seen.shell = shell;
    seen.environment = environment;
    if ((seen.found = getVariable("TRELKPROMPT")) == nullptr &&
        (seen.found = getVariable("PROMPT")) == nullptr)
        seen.found = "$p$g";
    return seen.found;
}

void nextPrompt(prompt_result &prompt) {
    // The drive line fits itself to the window as it is now.
    refreshScreenSize();
    expand_prompt(prompt, promptTemplate());
}

prompt_result nextPrompt() {
    prompt_result prompt;
    nextPrompt(prompt);
    return prompt;
}

namespace {

// The result of a program that SIGINT ended: 128 + the signal.
constexpr int INTERRUPTED_PROGRAM = 130;

} // namespace

bool stoppedByInterrupt(int result) {
    return (result == RESULT_INTERRUPTED || result == INTERRUPTED_PROGRAM) && interruptSignalled();
}

int nonInteractiveLoop(FILE *in) {
    StrBuffer line;
    prompt_result prompt;
    FILE *untied = nullptr;
    bool holdPrompt = true;
    if (opt::prompt_even_piped && platform::sharedOutput(stdout, stderr)) {
        untied = platform::isTerminal(stdout) ? nullptr : platform::tieStandardError();
        holdPrompt = untied != nullptr;
    }
    int code = 0;
    // The prompt asks for the directory on every line.
    platform::keepWorkingDirectory(true);
    for (;;) {
        if (opt::prompt_even_piped)
            writePipedPrompt(in, holdPrompt, prompt);
        if (!readCommandLine(line, in))
            break;
        // A command of the line may read on from the same input.
        if (!lineAtHand(in))
            std::fflush(stdout);
        int result = execute(in, line.text());
        if (result == RESULT_LEAVE_SHELL) {
            code = takeExitCode();
            break;
        }
        // Ctrl+C ends the script, not only the command it was running.
        if (stoppedByInterrupt(result)) {
            code = RESULT_INTERRUPTED;
            break;
        }
    }
    platform::keepWorkingDirectory(false);
    std::fflush(stdout);
    platform::untieStandardError(untied);
    return code;
}

namespace {

// Whether nothing but blank lines follows.
bool onlyBlankLines(const char *p) {
    while (isBlank(*p) || *p == '\n' || *p == '\r')
        ++p;
    return *p == '\0';
}

} // namespace

int runCommandLine(const char *line, bool last) {
    int result = last ? executeLast(nullptr, line) : execute(nullptr, line);
    return stoppedByInterrupt(result) ? RESULT_INTERRUPTED : result;
}

int runCommandText(const char *text, bool last) {
    // A line break never joins two lines into one command.
    if (std::strchr(text, '\n') == nullptr)
        return runCommandLine(text, last);
    FILE *in = fmemopen(const_cast<char *>(text), std::strlen(text), "r");
    if (in == nullptr) {
        reportError(ERR_MEMORY, "trelk");
        return -1;
    }
    StrBuffer line;
    int result = 0;
    for (bool more = true; more;) {
        more = readCommandLine(line, in);
        const char *p = line.text();
        while (isBlank(*p))
            ++p;
        if (*p == '\0')
            continue; // a blank line leaves the result as it was
        long at = std::ftell(in);
        if (last && (!more || (at >= 0 && onlyBlankLines(text + at))))
            result = executeLast(in, line.text());
        else
            result = execute(in, line.text());
        if (result == RESULT_LEAVE_SHELL)
            break;
        // Ctrl+C ends the text, not only the line it was running.
        if (stoppedByInterrupt(result)) {
            result = RESULT_INTERRUPTED;
            break;
        }
    }
    std::fclose(in);
    return result;
}

// Lines from the terminal, read with the line editor.
int interactiveLoop() {
    history_clear();
    startSavedHistory();
    // Ctrl+C while a command runs must not end the shell, not even before
    // the first line has run.
    installInterruptHandler();
    if (!opt::icanna)
        startInputMethod(quietStart());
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
            // Ctrl+C stops a paste of several lines as well.
            if (result == RESULT_INTERRUPTED)
                editor.dropPastedLines();
            if (result == RESULT_LEAVE_SHELL) {
                int code = takeExitCode();
                atExit();
                return code;
            }
            // A program that Ctrl+C ended leaves the cursor behind the ^C the
            // terminal echoed: what follows starts on a line of its own.
            if (result == INTERRUPTED_PROGRAM && interruptSignalled())
                std::putchar('\n');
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

} // namespace trelk
