// Batch files: lines run one after the other with %-references replaced,
// labels for GOTO, echo of each line unless it starts with @ or echo is off.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/multibyte.h"
#include "processor/command.h"
#include "processor/processor.h"

namespace trelk::processor {

namespace {

bool readLines(const std::string &host, std::vector<std::string> &lines) {
    std::ifstream in(host, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad())
        return false;
    lines = splitBatchText(all.str());
    return true;
}

bool isBlankChar(char c) {
    return c == ' ' || c == '\t';
}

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

std::string expandBatchLine(const std::string &line, const std::vector<std::string> &args) {
    std::string out;
    out.reserve(line.size());
    const char *p = line.c_str();
    while (*p) {
        if (*p != '%') {
            int n = charLength(p);
            out.append(p, n);
            p += n;
            continue;
        }
        char next = p[1];
        if (next == '%') {
            out += '%';
            p += 2;
        } else if (next >= '0' && next <= '9') {
            size_t i = static_cast<size_t>(next - '0');
            if (i < args.size())
                out += args[i];
            p += 2;
        } else if (next == '*') {
            for (size_t i = 1; i < args.size(); ++i) {
                if (i > 1)
                    out += ' ';
                out += args[i];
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
                    out += value;
                p = q + 1;
            } else {
                out += '%';
                ++p;
            }
        }
    }
    return out;
}

int runBatch(Context &ctx, const std::string &host, std::vector<std::string> args) {
    std::string name = args.empty() ? host : args[0];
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
