#include "interpreter/backquote.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/script_launch.h"
#include "platform/platform.h"

namespace trelk {

namespace {

// Once the line holds this much, a command's further output is read and
// thrown away.
constexpr int OUTPUT_LIMIT = 4001;

struct FreeText {
    void operator()(char *p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeText>;

bool isLexerSpecial(char c) {
    return c != '\0' && std::strchr("<>&|^", c) != nullptr;
}

// Closes the pipe (waiting for the command) however the read ends.
struct PipeCloser {
    FILE *pipe;
    ~PipeCloser() {
        if (pipe)
            platform::closeCommandPipe(pipe);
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

// Appends the command's output to the line, made safe for the lexer.
class OutputFilter {
  public:
    OutputFilter(StrBuffer &out, bool quoted) : out(out), quoted(quoted) {}

    void feed(const char *data, int n) {
        for (int i = 0; i < n && out.length() < OUTPUT_LIMIT; ++i) {
            char c = data[i];
            if (pendingLead) {
                const char pair[2] = {lead, c};
                out.append(pair, 2);
                pendingLead = false;
                continue;
            }
            if (c == '\0') // a NUL would cut the line short
                continue;
            if (isLeadByte(c)) {
                lead = c;
                pendingLead = true;
                inSpace = false;
                continue;
            }
            if (quoted) {
                // A quote in the output must not end the line's quotes: the
                // doubled form stays one quote inside the word.
                if (c == '"')
                    out << '"' << '"';
                else
                    out << c;
                continue;
            }
            if (isBlank(c)) {
                if (!inSpace)
                    out << ' ';
                inSpace = true;
                continue;
            }
            inSpace = false;
            if (isLexerSpecial(c)) {
                out << '^' << c;
            } else {
                out << c;
            }
        }
    }

    // A lead byte left at the end of the output stands alone.
    void finish() {
        if (pendingLead && out.length() < OUTPUT_LIMIT)
            out << lead;
        pendingLead = false;
    }

  private:
    StrBuffer &out;
    bool quoted;
    bool inSpace = false;
    bool pendingLead = false;
    char lead = 0;
};

void debugLine(const char *format, const char *text) {
    if (opt::debug) {
        std::printf(format, text ? text : "");
        std::fflush(stdout);
    }
}

// Runs one back-quoted command and appends its output.
void runCommand(const char *text, StrBuffer &out, bool quoted) {
    debugLine("--> `%s`\n", text);
    HeapText aliased(expandAliases(text));
    debugLine("--> `%s'\n", aliased.get());
    if (!aliased)
        return;
    HeapText launched(launch_pass(aliased.get()));
    debugLine("--> `%s'\n", launched.get());
    if (!launched)
        return;

    std::fflush(stdout);
    PipeCloser pipe{platform::openCommandPipe(launched.get(), "r")};
    if (!pipe.pipe)
        return;
    OutputFilter filter(out, quoted);
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe.pipe)) > 0)
        filter.feed(block, static_cast<int>(n));
    filter.finish();
}

} // namespace

char *substituteBackquotes(const char *line) {
    if (!line)
        return nullptr;
    StrBuffer out;
    out.expand(static_cast<int>(std::strlen(line)) + 100);
    bool inDouble = false;
    bool inSingle = false;
    const char *p = line;
    while (*p) {
        const char c = *p;
        if (c == '"') {
            if (inSingle) {
                out << '\\' << '"';
            } else {
                inDouble = !inDouble;
                out << '"';
            }
            ++p;
        } else if (c == '\'' && opt::single_quote && !inDouble) {
            inSingle = !inSingle;
            out << '"';
            ++p;
        } else if (isLeadByte(c) && p[1] != '\0') {
            out.append(p, 2);
            p += 2;
        } else if (c == '`' && p[1] == '`') {
            out << '`';
            p += 2;
        } else if (c == '`' && inSingle) {
            out << '`';
            ++p;
        } else if (c == '`') {
            StrBuffer command;
            p = collectCommand(p + 1, command);
            runCommand(command.text(), out, inDouble || inSingle);
        } else {
            out << c;
            ++p;
        }
    }
    return out.release();
}

} // namespace trelk
