// Batch files: lines run one after the other with %-references replaced,
// labels for GOTO, echo of each line unless it starts with @ or echo is off.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/multibyte.h"
#include "platform/descriptors.h"
#include "processor/command.h"
#include "processor/processor.h"

namespace trelk::processor {

namespace {

// The lines of the file; false with errno set when it cannot be read (a
// directory opens, but does not read).
bool readLines(const std::string &host, std::vector<std::string> &lines) {
    int fd = platform::openDescriptor(host.c_str(), platform::OPEN_READ);
    if (fd < 0)
        return false;
    std::string all;
    if (!platform::readToEnd(fd, all))
        return false;
    lines = splitBatchText(all);
    return true;
}

bool isBlankChar(char c) {
    return c == ' ' || c == '\t';
}

// The expanded line, read as it grows so that each argument goes in in the
// form for where it lands.
class ExpandedLine {
  public:
    void append(const char *p, size_t n) {
        if (n == 0)
            return;
        if (quotedWordAt != std::string::npos && *p == '"') {
            // "a b" right before a quote would read as a b" and more: that
            // argument takes carets instead.
            text.resize(quotedWordAt);
            reader = beforeQuotedWord;
            std::string word = caretWord(quotedValue);
            text += word;
            reader.feed(word.data(), word.size());
        }
        quotedWordAt = std::string::npos;
        text.append(p, n);
        reader.feed(p, n);
    }
    void append(const std::string &s) { append(s.data(), s.size()); }

    void append(const BatchArgument &arg) {
        if (reader.midCharacter())
            append(" ", 1); // a broken character must not swallow the argument's first byte
        if (reader.inQuotes()) {
            append(insideQuotes(arg.value));
        } else if (!arg.given) {
            append(arg.word);
        } else if (reader.afterCaret()) {
            // ^%1: the caret takes the first character as it is; the rest
            // is a word of its own.
            size_t n = arg.value.empty() ? 0 : static_cast<size_t>(charLength(arg.value.c_str()));
            append(arg.value.data(), n);
            if (n < arg.value.size())
                appendWord(arg.value.substr(n));
        } else {
            appendWord(arg.value);
        }
    }

    std::string text;

  private:
    // A ready-made value outside quotes: quoted as a whole, as a user would
    // type it, unless a quote stands right before it.
    void appendWord(const std::string &value) {
        if (reader.afterClosingQuote()) {
            append(caretWord(value));
            return;
        }
        std::string word = argumentWord(value);
        QuoteTracker before = reader;
        size_t at = text.size();
        append(word);
        if (word[0] == '"') {
            quotedWordAt = at;
            beforeQuotedWord = before;
            quotedValue = value;
        }
    }

    QuoteTracker reader;
    // The last ready-made value written in quotes, while nothing follows it.
    size_t quotedWordAt = std::string::npos;
    QuoteTracker beforeQuotedWord;
    std::string quotedValue;
};

} // namespace

std::vector<std::string> splitBatchText(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > start && text[end - 1] == '\r')
            --end;
        // A NUL would end the line early for the lexer; it has no place in
        // a batch file.
        std::string line = text.substr(start, end - start);
        size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.erase(nul);
        lines.push_back(line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::string expandBatchLine(const std::string &line, const std::vector<BatchArgument> &args) {
    ExpandedLine out;
    out.text.reserve(line.size());
    const char *p = line.c_str();
    while (*p) {
        if (*p != '%') {
            int n = charLength(p);
            out.append(p, static_cast<size_t>(n));
            p += n;
            continue;
        }
        char next = p[1];
        if (next == '%') {
            out.append("%", 1);
            p += 2;
        } else if (next >= '0' && next <= '9') {
            size_t i = static_cast<size_t>(next - '0');
            if (i < args.size())
                out.append(args[i]);
            p += 2;
        } else if (next == '*') {
            for (size_t i = 1; i < args.size(); ++i) {
                if (i > 1)
                    out.append(" ", 1);
                out.append(args[i]);
            }
            p += 2;
        } else {
            // %NAME%: a name without blanks up to the next %; anything else
            // keeps its percent sign.
            const char *q = p + 1;
            while (*q && *q != '%' && !isBlankChar(*q))
                q += charLength(q);
            if (*q == '%' && q > p + 1) {
                std::string name(p + 1, q);
                const char *value = std::getenv(name.c_str());
                if (value != nullptr)
                    out.append(value, std::strlen(value));
                p = q + 1;
            } else {
                out.append("%", 1);
                ++p;
            }
        }
    }
    return out.text;
}

int runBatch(Context &ctx, const std::string &host, const std::string &name,
             std::vector<BatchArgument> args) {
    if (ctx.depth >= MAX_BATCH_DEPTH) {
        complain(name, "batch files nested more than " + std::to_string(MAX_BATCH_DEPTH) +
                           " deep; stopped");
        ctx.stopAll = true;
        ctx.exitCode = 1;
        return 1;
    }
    Batch batch;
    batch.path = name;
    batch.args = std::move(args);
    if (!readLines(host, batch.lines)) {
        complain(name, "cannot read batch file", std::strerror(errno));
        return 1;
    }
    Batch *outer = ctx.batch;
    ctx.batch = &batch;
    ++ctx.depth;
    int result = 0;
    while (batch.next < batch.lines.size() && !batch.ended && !ctx.stopAll) {
        const std::string &raw = batch.lines[batch.next++];
        size_t at = 0;
        while (at < raw.size() && isBlankChar(raw[at]))
            ++at;
        if (at == raw.size() || raw[at] == ':')
            continue; // blank lines and labels
        bool hidden = raw[at] == '@';
        if (hidden) {
            ++at;
            while (at < raw.size() && isBlankChar(raw[at]))
                ++at;
        }
        std::string line = expandBatchLine(raw.substr(at), batch.args);
        if (ctx.echo && !hidden) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        }
        result = runLine(ctx, line.c_str());
        if (interrupted()) {
            ctx.stopAll = true;
            ctx.exitCode = 130;
        }
    }
    if (batch.ended)
        result = batch.exitCode;
    --ctx.depth;
    ctx.batch = outer;
    ctx.stopLine = false;
    ctx.result = result;
    return result;
}

} // namespace trelk::processor
