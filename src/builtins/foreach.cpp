#include "builtins/foreach.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/source.h"
#include "command/builtin_table.h"
#include "command/lexer.h"
#include "command/line_writer.h"
#include "command/output_stream.h"
#include "editor/shell_editor.h"
#include "files/wildcard.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/executor.h"
#include "interpreter/prompt.h"
#include "platform/streams.h"
#include "platform/terminal_settings.h"
#include "state/exit_value.h"
#include "state/interrupt.h"
#include "state/screen_size.h"
#include "state/variables.h"

namespace trelk {

namespace {

enum LoopFlags : unsigned {
    IGNORE_ERRORS = 1,
    SHOW_ONLY = 2,
    VERBOSE = 4,
};

// The options of the loop running now; a loop inside its body has its own
// and the outer ones come back when it ends.
unsigned loopFlags = 0;

struct FlagsKeeper {
    unsigned outer = loopFlags;
    ~FlagsKeeper() { loopFlags = outer; }
};

const char *skipBlanks(const char *p) {
    while (isBlank(*p))
        ++p;
    return p;
}

const char *const USAGE = "foreach [-ivn] var param1 param2 ... paramN";

// The end line: "end" in any case, then the end of the line, a blank, `>` or
// `|`.
bool isEndLine(const char *line) {
    if (std::strlen(line) < 3 || std::tolower(static_cast<unsigned char>(line[0])) != 'e' ||
        std::tolower(static_cast<unsigned char>(line[1])) != 'n' ||
        std::tolower(static_cast<unsigned char>(line[2])) != 'd')
        return false;
    char c = line[3];
    return c == '\0' || isBlank(c) || c == '>' || c == '|';
}

// How many loops of their own a body line opens (each takes an `end`): its
// commands that run as foreach with a word after it (a bare foreach reads
// no body), found as the executor finds them, through an alias and with
// the built-in lookup's own sense of case. Only leading built-ins count:
// the first other command takes the rest of the line to the processor.
int loopsOpened(const char *line) {
    line = skipBlanks(line);
    if (*line == '\0' || *line == '#')
        return 0;
    HeapText expanded;
    try {
        expanded.reset(expandAliases(line));
    } catch (...) {
        return 0; // a refused redirection: the line runs nothing
    }
    if (!expanded)
        return 0;
    int opened = 0;
    Parameter param(expanded.get());
    for (;;) {
        parse(param);
        if (param.status == -1)
            return opened;
        if (param.argc > 0) {
            const Command *row = findBuiltin(param.words[0]);
            if (row == nullptr)
                return opened;
            if (row->handler == foreachCommand && param.argc > 1)
                ++opened;
        }
        if (param.terminator == TERM_END || param.terminator == TERM_PIPE ||
            param.terminator == TERM_PIPE_ALL)
            return opened;
        param.cursor = param.next;
    }
}

// The output of the whole loop, as the end line redirects or pipes it.
class LoopOutput {
  public:
    ~LoopOutput() { undo(); }

    void redirect(const char *endLine) {
        line = endLine;
        param = std::make_unique<Parameter>(line.c_str());
        parse(*param);
        FILE *out = outputStream(*param);
        if (out == nullptr || out == stdout)
            return;
        saved = platform::redirectStandardOutput(out);
        screenSizeMayHaveChanged();
    }

    void undo() {
        if (saved >= 0) {
            platform::restoreStandardOutput(saved);
            saved = -1;
            screenSizeMayHaveChanged();
        }
        param.reset(); // closes the file, or waits for the pipe's command
    }

  private:
    std::string line;
    std::unique_ptr<Parameter> param;
    int saved = -1;
};

enum ReadResult { READ_DONE, READ_FAILED };

// The lines of a loop up to its `end`, each ended by a newline. Read from a
// terminal or a file, the body owns its text; a loop inside another one
// reads from the outer body's text and takes its stretch of it, so that
// nested loops keep their lines once, however deep they go.
struct Body {
    std::string owned;
    const char *text = nullptr;
    size_t size = 0;
};

// The body text a running loop reads its lines from, innermost first.
struct BodyStream {
    FILE *stream;
    const char *text;
    size_t size;
    BodyStream *outer;
};
BodyStream *innermostBody = nullptr;

// foreach commands running now, one inside the other. A loop nested deeper
// than the limit fails, and with it every loop around it, at once: the nest
// is broken, and each level going on (or saying so) would only repeat it.
int loopDepth = 0;
bool nestTooDeep = false;
constexpr int MAX_LOOP_DEPTH = 100;

void resetLoops() {
    loopFlags = 0;
    innermostBody = nullptr;
    loopDepth = 0;
    nestTooDeep = false;
}
TRELK_RESET(Layer::builtins, resetLoops);

struct LoopDepthGuard {
    LoopDepthGuard() { ++loopDepth; }
    ~LoopDepthGuard() {
        if (--loopDepth == 0)
            nestTooDeep = false;
    }
    LoopDepthGuard(const LoopDepthGuard &) = delete;
    LoopDepthGuard &operator=(const LoopDepthGuard &) = delete;
};

// Counts the loops that a body line opens and the ends that close them.
// True when the line is the end line of this loop.
bool isOwnEnd(const char *line, const char *endTest, int &depth) {
    if (isEndLine(endTest)) {
        if (depth == 0)
            return true;
        --depth;
    } else {
        depth += loopsOpened(line);
    }
    return false;
}

// Appends one body line; true when it is the end line of this loop.
bool takeLine(const char *line, const char *endTest, int &depth, Body &body) {
    if (isOwnEnd(line, endTest, depth))
        return true;
    if (*line != '\0') {
        body.owned += line;
        body.owned += '\n';
    }
    return false;
}

void ownText(Body &body) {
    body.text = body.owned.data();
    body.size = body.owned.size();
}

ReadResult readBodyFromTerminal(Body &body, LoopOutput &output) {
    Shell editor(stdout);
    if (editor.failed()) {
        reportError(ERR_INTERNAL, "foreach");
        return READ_FAILED;
    }
    const char *secondary = getVariable("TRELKPROMPT2");
    const std::string templateText = secondary ? secondary : "? ";
    int depth = 0;
    prompt_result prompt;
    for (;;) {
        expand_prompt(prompt, templateText.c_str());
        editor.homeClear = prompt.status_drawn ? 0 : 1;
        char *text = nullptr;
        int count = readLine(editor, prompt.text.c_str(), "and..", &text);
        std::putchar('\n');
        std::fflush(stdout);
        if (count == -2 || count == RESULT_INTERRUPTED) {
            std::fputs("^C\n", stdout);
            return READ_FAILED;
        }
        if (count == -3) {
            reportError(ERR_INTERNAL, "foreach");
            return READ_FAILED;
        }
        if (count < 0)
            return READ_DONE; // end of input: run what was read
        if (count == 0)
            continue;
        std::string line(text);
        std::free(text);
        // Typed, a line of blanks before `end` is a body line.
        if (takeLine(line.c_str(), line.c_str(), depth, body)) {
            output.redirect(line.c_str());
            return READ_DONE;
        }
    }
}

ReadResult readBodyFromScript(FILE *input, Body &body, LoopOutput &output) {
    int depth = 0;
    StrBuffer line;
    while (readScriptLine(line, input)) {
        const char *text = skipBlanks(line.text());
        if (takeLine(line.text(), text, depth, body)) {
            output.redirect(text);
            return READ_DONE;
        }
    }
    return READ_DONE;
}

// The outer body's lines are stored already, without empty ones: the inner
// body is the stretch from here to its end line.
ReadResult readBodyWithin(const BodyStream &outer, Body &body, LoopOutput &output) {
    long start = std::ftell(outer.stream);
    long stop = start;
    int depth = 0;
    StrBuffer line;
    while (readScriptLine(line, outer.stream)) {
        const char *text = skipBlanks(line.text());
        if (isOwnEnd(line.text(), text, depth)) {
            output.redirect(text);
            break;
        }
        stop = std::ftell(outer.stream);
    }
    if (start < 0 || stop < start || static_cast<size_t>(stop) > outer.size)
        return READ_FAILED;
    body.text = outer.text + start;
    body.size = static_cast<size_t>(stop - start);
    return READ_DONE;
}

ReadResult readBody(FILE *input, Body &body, LoopOutput &output) {
    if (innermostBody != nullptr && innermostBody->stream == input)
        return readBodyWithin(*innermostBody, body, output);
    ReadResult read = platform::isTerminal(input) ? readBodyFromTerminal(body, output)
                                                  : readBodyFromScript(input, body, output);
    ownText(body);
    return read;
}

// The value of a reference with its modifier; false when it must stop the
// loop (the error is reported).
bool referenceValue(const std::string &name, const std::string &modifier,
                    const std::string &loopName, const std::string &value, std::string &out) {
    std::string text;
    if (name == loopName) {
        text = value;
    } else if (const char *found = getVariable(name.c_str())) {
        text = found;
    } else {
        reportError(ERR_NO_SUCH_ENV, "foreach", name.c_str());
        return false;
    }
    if (modifier.empty()) {
        out += text;
        return true;
    }
    if (modifier.size() != 1) {
        reportError(ERR_UNKNOWN_OPTION, "foreach", modifier.c_str());
        return false;
    }
    // The file name begins after the last separator; double-byte pairs are
    // never split.
    size_t nameStart = 0;
    for (const char *p = text.c_str(); *p; p += charLength(p))
        if (*p == '/' || *p == '\\' || *p == ':')
            nameStart = static_cast<size_t>(p - text.c_str()) + 1;
    size_t dot = std::string::npos;
    for (const char *p = text.c_str() + nameStart; *p; p += charLength(p))
        if (*p == '.')
            dot = static_cast<size_t>(p - text.c_str());
    switch (std::tolower(static_cast<unsigned char>(modifier[0]))) {
    case 'h':
        out += text.substr(0, nameStart);
        return true;
    case 't':
        out += text.substr(nameStart);
        return true;
    case 'r':
        out += dot == std::string::npos ? text : text.substr(0, dot);
        return true;
    case 'e':
        out += dot == std::string::npos ? "" : text.substr(dot);
        return true;
    default:
        reportError(ERR_UNKNOWN_OPTION, "foreach", modifier.c_str());
        return false;
    }
}

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The line with its `$` references replaced; false when the loop must stop.
// A value that is a file name found by a wildcard is data: it goes in so
// that it reads back as that name, whatever characters it holds. Typed list
// words and variables go in as written, as the user meant them.
bool expandLine(const char *line, const std::string &loopName, const std::string &value,
                bool valueIsName, StrBuffer &out) {
    out.clear();
    LineWriter writer(out);
    for (const char *p = line; *p;) {
        int n = charLength(p);
        if (*p != '$') {
            writer.syntax(p, n);
            p += n;
            continue;
        }
        ++p;
        std::string name, modifier;
        if (*p == '$') {
            writer.syntax('$');
            ++p;
            continue;
        }
        if (*p == '{' || *p == '(') {
            const char close = *p == '{' ? '}' : ')';
            const char *end = ++p;
            while (*end && *end != close)
                end += charLength(end);
            if (*end == '\0') {
                const char closeText[] = {close, '\0'};
                reportError(ERR_MISSING, "foreach", closeText);
                return false;
            }
            std::string inside(p, static_cast<size_t>(end - p));
            size_t colon = inside.find(':');
            name = inside.substr(0, colon);
            if (colon != std::string::npos)
                modifier = inside.substr(colon + 1);
            p = end + 1;
        } else if (isNameStart(*p)) {
            const char *start = p;
            while (isNameChar(*p))
                ++p;
            name.assign(start, static_cast<size_t>(p - start));
            if (*p == ':') {
                const char *m = ++p;
                while (std::isalpha(static_cast<unsigned char>(*p)))
                    ++p;
                modifier.assign(m, static_cast<size_t>(p - m));
            }
        }
        std::string text;
        if (!referenceValue(name, modifier, loopName, value, text))
            return false;
        if (valueIsName && name == loopName) {
            // The line goes through the rewriting passes again: `%`, `!`,
            // `~` and `;` of a name must reach them inside quotes.
            const bool passText = text.find_first_of("%!~;") != std::string::npos;
            const bool wrap = passText && !writer.state().inQuotes();
            if (wrap)
                writer.syntax('"');
            // Back-quotes of a name are doubled for the back-quote pass,
            // which makes each one again, never a command.
            int flags = 0;
            if (opt::backquote)
                flags = LineWriter::DOUBLE_BACKQUOTES |
                        (opt::single_quote ? LineWriter::ESCAPE_SINGLE_QUOTES : 0);
            if (writer.data(text.data(), static_cast<int>(text.size()), flags, wrap ? '"' : *p) &&
                !wrap && *p == '"')
                ++p; // the data's quoted stretch took the closing quote's place
            if (wrap)
                writer.syntax('"');
        } else {
            writer.syntax(text.data(), static_cast<int>(text.size()));
        }
    }
    return true;
}

// The variable's value (or its absence) comes back however the body ends.
class VariableKeeper {
  public:
    explicit VariableKeeper(const std::string &name) : name(name) {
        if (const char *value = getVariable(name.c_str())) {
            had = true;
            old = value;
        }
    }
    ~VariableKeeper() { setVariable(name.c_str(), had ? old.c_str() : nullptr); }
    VariableKeeper(const VariableKeeper &) = delete;
    VariableKeeper &operator=(const VariableKeeper &) = delete;

  private:
    std::string name;
    bool had = false;
    std::string old;
};

struct StreamCloser {
    FILE *stream;
    ~StreamCloser() {
        if (stream != nullptr)
            std::fclose(stream);
    }
};

} // namespace

int runForeachBody(FILE *input, const std::string &name, const std::string &value, const char *body,
                   size_t size, bool valueIsName) {
    VariableKeeper keep(name);
    setVariable(name.c_str(), value.c_str());
    if (size == 0)
        return 0;
    // The body is read like a script of its own, so that a loop inside it
    // takes its body lines from here. Opened for reading only, the stream
    // never writes into the text.
    StreamCloser lines{fmemopen(const_cast<char *>(body), size, "r")};
    if (lines.stream == nullptr)
        return -1;
    BodyStream running{lines.stream, body, size, innermostBody};
    struct Innermost {
        BodyStream *outer;
        ~Innermost() { innermostBody = outer; }
    } restore{innermostBody};
    innermostBody = &running;
    (void)input; // the body's own lines are the input of its commands
    StrBuffer line;
    StrBuffer command;
    while (readScriptLine(line, lines.stream)) {
        if (!expandLine(line.text(), name, value, valueIsName, command))
            return -1;
        if (interruptSignalled()) {
            std::fputs("\nCtrl-C Hit.\n", stdout);
            clearInterrupt();
            return -1;
        }
        if (loopFlags & SHOW_ONLY) {
            std::fprintf(stdout, "%s\n", command.text());
            continue;
        }
        if (loopFlags & VERBOSE)
            reportText(command.text());
        int result = execute(lines.stream, command.text());
        // `exit` in the body leaves the shell, not only the loop.
        if (result == RESULT_LEAVE_SHELL)
            return result;
        setLastExitValue(result);
        if (result == RESULT_INTERRUPTED) {
            std::fputs("\nCtrl-C Hit.\n", stdout);
            clearInterrupt();
            return -1;
        }
        if (result != 0 && nestTooDeep)
            return -1;
        if (result != 0 && !(loopFlags & IGNORE_ERRORS)) {
            reportError(ERR_FOREACH);
            return -1;
        }
    }
    return 0;
}

int foreachCommand(FILE *input, Parameter &param) {
    if (input == nullptr) {
        reportError(ERR_NOT_IN_REXX, "foreach");
        return 0;
    }
    // The words exactly as written: quotes stay part of the values.
    std::vector<std::string> words;
    for (int i = 1; i < param.argc; ++i)
        words.emplace_back(param.words[i].start, static_cast<size_t>(param.words[i].length));
    FlagsKeeper keepOuterFlags;
    loopFlags = 0;
    size_t first = 0;
    while (first + 1 < words.size() && words[first][0] == '-') {
        for (size_t i = 1; i < words[first].size(); ++i)
            switch (std::tolower(static_cast<unsigned char>(words[first][i]))) {
            case 'i':
                loopFlags |= IGNORE_ERRORS;
                break;
            case 'n':
                loopFlags |= SHOW_ONLY;
                break;
            case 'v':
                loopFlags |= VERBOSE;
                break;
            default:
                break;
            }
        ++first;
    }
    // A bare foreach has no body; with a word after it, the lines up to
    // `end` in a script are its body, and they are read (and dropped when
    // the loop cannot run) so that they never run as commands of their own.
    // At the terminal the usage comes at once, before any body is typed.
    const bool incomplete = words.size() < first + 2;
    if (words.empty() || (incomplete && platform::isTerminal(input))) {
        reportText(USAGE);
        return 0;
    }
    LoopDepthGuard depth;
    Body body;
    LoopOutput output;
    if (readBody(input, body, output) == READ_FAILED)
        return 1;
    if (incomplete) {
        reportText(USAGE);
        return 0;
    }
    if (loopDepth > MAX_LOOP_DEPTH) {
        reportError(ERR_TOO_MANY_NESTING, "foreach");
        nestTooDeep = true;
        return 1;
    }
    const std::string name = words[first];
    if (name.find_first_of("%=$\"") != std::string::npos) {
        reportError(ERR_BAD_VARIABLE_NAME, "foreach", name.c_str());
        return 1;
    }

    bool leave = false; // an `exit` in the body
    try {
        for (size_t w = first + 1; w < words.size(); ++w) {
            char **names = expandWildcard(words[w].c_str());
            if (names == nullptr) {
                int rc = runForeachBody(input, name, words[w], body.text, body.size);
                leave = rc == RESULT_LEAVE_SHELL;
                if (rc < 0)
                    break;
                continue;
            }
            bool stop = false;
            for (char **n = names; *n != nullptr && !stop; ++n) {
                int rc = runForeachBody(input, name, *n, body.text, body.size, true);
                leave = rc == RESULT_LEAVE_SHELL;
                stop = rc < 0;
            }
            freeNames(names);
            if (stop)
                break;
        }
    } catch (const ChrBuffer::CantExpand &) {
        reportError(ERR_MEMORY, "foreach");
    } catch (const std::bad_alloc &) {
        reportError(ERR_MEMORY, "foreach");
    }
    if (leave)
        return RESULT_LEAVE_SHELL;
    return nestTooDeep ? 1 : 0;
}

} // namespace trelk
