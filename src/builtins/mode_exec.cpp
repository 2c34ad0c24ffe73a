#include "builtins/mode_exec.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "command/launch.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "platform/command_pipes.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "platform/processes.h"
#include "platform/terminal_settings.h"
#include "state/screen_size.h"

namespace trelk {

namespace {

bool inRange(long n) {
    return n >= platform::MIN_TERMINAL_SIZE && n <= platform::MAX_TERMINAL_SIZE;
}

// Puts NAME=number into the environment and shows it.
void announce(const char *name, long number) {
    std::string value = std::to_string(number);
    platform::setEnv(name, value.c_str());
    std::printf("%s=%s\n", name, value.c_str());
}

// `coCOLUMNS[,ROWS]` in the raw text of the word: the width decimal, 0x
// hexadecimal or octal with a leading 0, the height decimal. A size out of
// range changes nothing here; the processor's MODE then refuses it.
void takeConsoleSize(const Word &word) {
    std::string text(word.start, static_cast<size_t>(word.length));
    if (text.size() < 3 || toUpperChar(text[0]) != 'C' || toUpperChar(text[1]) != 'O' ||
        !isAsciiDigit(text[2]))
        return;
    char *end = nullptr;
    long columns = std::strtol(text.c_str() + 2, &end, 0);
    long rows = -1;
    if (*end == ',' && isAsciiDigit(end[1]))
        rows = std::strtol(end + 1, nullptr, 10);
    if (!inRange(columns) || (rows != -1 && !inRange(rows)))
        return;
    announce("COLUMNS", columns);
    if (rows != -1)
        announce("LINES", rows);
    setScreenSize(static_cast<int>(columns), rows != -1 ? static_cast<int>(rows) : screenHeight());
}

// The program's own standard streams: the files that exec's redirections
// name, open until the program takes over (or the shell goes on).
class ExecStreams {
  public:
    ExecStreams() = default;
    ~ExecStreams() {
        for (FILE *file : files)
            if (file != nullptr)
                std::fclose(file);
        // The program did not start: the rest of the line reads its end.
        if (consumer != nullptr)
            platform::closeCommandPipe(consumer);
    }
    ExecStreams(const ExecStreams &) = delete;
    ExecStreams &operator=(const ExecStreams &) = delete;

    // False after a message when a file cannot be opened.
    bool open(const Parameter &param) {
        const Redirection *r = param.redirections;
        for (int stream = 0; stream < 3; ++stream) {
            if (r[stream].name.start == nullptr)
                continue;
            std::string name = redirectName(r[stream].name);
            const char *mode = stream == 0                               ? "r"
                               : (r[stream].flags & Redirection::APPEND) ? "a"
                                                                         : "w";
            files[stream] = platform::openFile(name.c_str(), mode);
            if (files[stream] == nullptr) {
                if (stream == 0)
                    reportError(ERR_NO_SUCH_FILE, "exec", name.c_str());
                else
                    reportError(ERR_CANT_OPEN_OUTPUT, "exec");
                return false;
            }
            descriptors[stream] = ::fileno(files[stream]);
        }
        // A bar after the program: its output goes to the rest of the line,
        // which keeps running after the shell is gone.
        const bool piped = param.terminator == TERM_PIPE || param.terminator == TERM_PIPE_ALL;
        if (piped && r[1].name.start != nullptr) {
            reportError(ERR_AMBIGUOUS_REDIRECT);
            return false;
        }
        if (piped) {
            const char *rest = param.next;
            while (isBlank(*rest))
                ++rest;
            if (*rest == '\0') {
                reportError(ERR_CANT_OPEN_OUTPUT, "exec");
                return false;
            }
            const char *processor = commandInterpreterPath();
            consumer = platform::openCommandPipe(rest, "w", *processor ? processor : nullptr);
            if (consumer == nullptr) {
                reportError(ERR_CANT_OPEN_OUTPUT, "exec");
                return false;
            }
            descriptors[1] = ::fileno(consumer);
            if (param.terminator == TERM_PIPE_ALL && r[2].name.start == nullptr)
                descriptors[2] = descriptors[1];
        }
        // 1>&2 and 2>&1 join the stream to where the other one goes.
        if (r[1].dupTo == 2)
            descriptors[1] = descriptors[2] >= 0 ? descriptors[2] : 2;
        if (r[2].dupTo == 1)
            descriptors[2] = descriptors[1] >= 0 ? descriptors[1] : 1;
        return true;
    }

    int descriptors[3] = {-1, -1, -1};

  private:
    FILE *files[3] = {nullptr, nullptr, nullptr};
    FILE *consumer = nullptr; // the rest of the line after a bar
};

} // namespace

int modeCommand(FILE *, Parameter &param) {
    if (param.argc >= 2)
        takeConsoleSize(param.words[1]);
    StrBuffer text;
    copyRest(param, 0, text, COPY_KEEP_QUOTES);
    runThroughCommandInterpreter(text.text());
    // A terminal that honoured the request has its new size now; one that
    // ignored it keeps the old, and that is the size to go on with.
    if (platform::isTerminal(stdout))
        refreshScreenSize();
    return 0;
}

int execCommand(FILE *, Parameter &param) {
    if (param.argc < 2) {
        FILE *out = commandOutput(param, "exec");
        if (out == nullptr)
            return 1;
        std::fputs("exec: exec <command-name>\n", out);
        return 0;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < param.argc; ++i) {
        StrBuffer word;
        copyArgument(param, i, word, 0);
        arguments.emplace_back(word.text());
    }
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    // The redirections of its line are the program's: the shell is gone
    // once it runs.
    ExecStreams streams;
    if (!streams.open(param))
        return 1;
    platform::execProgram(argv.data(), streams.descriptors);
    reportText("bad commandname.", "trelk", "exec", arguments[0].c_str());
    // The program did not run: that is a failure, for && and || too.
    return 1;
}

} // namespace trelk
