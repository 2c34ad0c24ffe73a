#include "interpreter/backquote.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "command/builtin_table.h"
#include "command/line_writer.h"
#include "command/named_pipe.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/executor.h"
#include "interpreter/script_launch.h"
#include "platform/command_pipes.h"

namespace trelk {

namespace {

// The line may hold this much once the output of its back-quoted commands
// is in; output that does not fit is a failure, and the line is not run.
constexpr int OUTPUT_LIMIT = 4001;

// Closes the pipe (waiting for the command, the link served meanwhile)
// however the read ends.
struct PipeCloser {
    FILE *pipe;
    const platform::ChildWatch *watch;
    ~PipeCloser() {
        if (pipe)
            platform::closeCommandPipe(pipe, watch);
    }
};

// Collects the command text after an opening backquote; returns the
// position after its closing backquote (or the end of the line).
const char *collectCommand(const char *p, StrBuffer &command) {
    bool inDouble = false;
    bool inSingle = false;
    while (*p) {
        if (*p == '`') {
            if (p[1] != '`')
                return p + 1;
            command << '`';
            p += 2;
        } else if (*p == '\'' && !inDouble) {
            inSingle = !inSingle;
            command << '"';
            ++p;
        } else if (*p == '"' && inSingle) {
            command << '\\' << '"';
            ++p;
        } else if (*p == '"') {
            inDouble = !inDouble;
            command << '"';
            ++p;
        } else {
            int n = charLength(p);
            command.append(p, n);
            p += n;
        }
    }
    return p;
}

// Appends the command's output to the line as data. Outside quotes its
// blanks and newlines separate words, each run written as one blank, and
// every word reads back as itself: its quotes, carets, terminators and
// redirection marks are text. Inside the line's quotes every byte is kept,
// newlines included. A lead byte without its trail byte is dropped.
class OutputFilter {
  public:
    OutputFilter(LineWriter &line, const StrBuffer &out, char next)
        : line(line), out(out), quoted(line.state().inQuotes()), next(next) {}

    void feed(const char *data, int n) {
        for (int i = 0; i < n && !cut; ++i) {
            char c = data[i];
            if (pendingLead) {
                pendingLead = false;
                if (isTrailByte(c)) {
                    add(lead);
                    add(c);
                    continue;
                }
            }
            if (c == '\0') // a NUL would cut the line short
                continue;
            if (isLeadByte(c)) {
                lead = c;
                pendingLead = true;
                continue;
            }
            if (!quoted && isBlank(c)) {
                flush(' ');
                pendingBlank = true;
                continue;
            }
            add(c);
        }
    }

    // True when the last word left a quoted file name open for the line's
    // own quote that follows.
    bool finish() {
        pendingLead = false;
        if (cut)
            return false;
        bool joined = flush(pendingBlank ? ' ' : next);
        if (pendingBlank && out.length() < OUTPUT_LIMIT)
            line.syntax(' ');
        return joined;
    }

    bool wasCut() const { return cut; }

  private:
    void add(char c) {
        if (pendingBlank) {
            pendingBlank = false;
            line.syntax(' ');
        }
        word += c;
        if (out.length() + static_cast<int>(word.size()) > OUTPUT_LIMIT)
            cut = true;
    }

    bool flush(char after) {
        bool joined = false;
        if (!word.empty() && !cut) {
            joined = line.data(word.data(), static_cast<int>(word.size()), 0, after);
            cut = out.length() > OUTPUT_LIMIT;
        }
        word.clear();
        return joined;
    }

    LineWriter &line;
    const StrBuffer &out;
    const bool quoted;
    const char next;
    std::string word;
    bool pendingBlank = false;
    bool pendingLead = false;
    char lead = 0;
    bool cut = false;
};

void debugLine(const char *format, const char *text) {
    if (opt::debug) {
        std::printf(format, text ? text : "");
        std::fflush(stdout);
    }
}

enum RunResult { RUN_DONE, RUN_JOINED_QUOTE, RUN_CUT, RUN_LEAVE_SHELL };

// One back-quoted command on its way through the command link.
struct CommandRun {
    const char *text;
    LineWriter &line;
    const StrBuffer &out;
    char next;
    RunResult result;
};

// Reads the command's output into the line. What the command writes into
// the command link meanwhile is taken in, so that neither waits for the
// other.
int readOutput(void *context, const platform::ChildWatch *watch) {
    auto *run = static_cast<CommandRun *>(context);
    run->result = RUN_DONE;
    std::fflush(stdout);
    PipeCloser pipe{platform::openCommandPipe(run->text, "r"), watch};
    if (!pipe.pipe)
        return 0;
    OutputFilter filter(run->line, run->out, run->next);
    // Read to the end even after a cut, so that the command runs to its end.
    char block[4096];
    int n;
    while ((n = platform::readCommandPipe(pipe.pipe, block, sizeof block, watch)) > 0)
        filter.feed(block, n);
    bool joined = filter.finish();
    if (filter.wasCut())
        run->result = RUN_CUT;
    else if (joined)
        run->result = RUN_JOINED_QUOTE;
    return 0;
}

int runLineFromLink(const char *line) {
    return execute(nullptr, line);
}

// Runs one back-quoted command and appends its output; `next` is the byte
// of the line after the closing backquote. The lines it wrote into the
// command link run after it, as after any other command.
RunResult runCommand(const char *text, LineWriter &line, const StrBuffer &out, char next) {
    debugLine("--> `%s`\n", text);
    HeapText aliased(expandAliases(text));
    debugLine("--> `%s'\n", aliased.get());
    if (!aliased)
        return RUN_DONE;
    HeapText launched(launch_pass(aliased.get()));
    debugLine("--> `%s'\n", launched.get());
    if (!launched)
        return RUN_DONE;

    CommandRun run{launched.get(), line, out, next, RUN_DONE};
    if (runLinked(readOutput, &run, runLineFromLink) == RESULT_LEAVE_SHELL)
        return RUN_LEAVE_SHELL;
    return run.result;
}

} // namespace

const char *handOnBackquotes(const char *line, char **owned, bool *failed) {
    return handOnBackquotes(line, owned, failed, nullptr);
}

const char *handOnBackquotes(const char *line, char **owned, bool *failed, bool *leave) {
    *owned = nullptr;
    if (failed)
        *failed = false;
    if (leave)
        *leave = false;
    if (line == nullptr || *line == '\0')
        return nullptr;
    // Every character the pass acts on (a trail byte that equals one only
    // costs a copy): a backquote, and a single quote when it quotes.
    if (std::strchr(line, '`') == nullptr &&
        (!opt::single_quote || std::strchr(line, '\'') == nullptr))
        return line;
    *owned = substituteBackquotes(line, failed, leave);
    return *owned;
}

const char *handOnBackquotes(const char *line, char **owned) {
    return handOnBackquotes(line, owned, nullptr);
}

char *substituteBackquotes(const char *line) {
    return substituteBackquotes(line, nullptr);
}

char *substituteBackquotes(const char *line, bool *failed) {
    return substituteBackquotes(line, failed, nullptr);
}

char *substituteBackquotes(const char *line, bool *failed, bool *leave) {
    if (failed)
        *failed = false;
    if (leave)
        *leave = false;
    if (!line)
        return nullptr;
    StrBuffer out;
    out.expand(static_cast<int>(std::strlen(line)) + 100);
    LineWriter writer(out);
    bool inDouble = false;
    bool inSingle = false;
    const char *p = line;
    while (*p) {
        const char c = *p;
        if (c == '^' && !inDouble && !inSingle && (p[1] == '"' || p[1] == '\'' || p[1] == '^')) {
            // An escaped quote opens nothing, for the lexer as for this pass.
            writer.syntax(p, 2);
            p += 2;
        } else if (c == '"') {
            if (inSingle) {
                writer.syntax("\\\"", 2);
            } else {
                inDouble = !inDouble;
                writer.syntax('"');
            }
            ++p;
        } else if (c == '\'' && opt::single_quote && !inDouble) {
            inSingle = !inSingle;
            writer.syntax('"');
            ++p;
        } else if (charLength(p) == 2) {
            writer.syntax(p, 2);
            p += 2;
        } else if (c == '`' && p[1] == '`') {
            writer.syntax('`');
            p += 2;
        } else if (c == '`' && inSingle) {
            writer.syntax('`');
            ++p;
        } else if (c == '`') {
            StrBuffer command;
            p = collectCommand(p + 1, command);
            RunResult result = runCommand(command.text(), writer, out, *p);
            if (result == RUN_LEAVE_SHELL) {
                // A line it sent back left the shell: this one does not run.
                if (failed)
                    *failed = true;
                if (leave)
                    *leave = true;
                return nullptr;
            }
            if (result == RUN_CUT) {
                reportError(ERR_LONG_OUTPUT, "trelk", command.text());
                if (failed)
                    *failed = true;
                return nullptr;
            }
            if (result == RUN_JOINED_QUOTE) {
                // The line's quote opens nothing new: the output's quoted
                // name goes on into it.
                inDouble = !inDouble;
                ++p;
            }
        } else {
            writer.syntax(c);
            ++p;
        }
    }
    return out.release();
}

} // namespace trelk
