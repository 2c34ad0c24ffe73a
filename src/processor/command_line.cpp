// Running one line: the lexer cuts it into commands, commands joined by `|`
// or `|&` run together as a pipeline, the terminators decide whether the
// next one runs. Programs get an argument vector straight from here; no
// other shell ever reads the text.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/lexer.h"
#include "files/program_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "platform/descriptors.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/streams.h"
#include "processor/command.h"

namespace trelk::processor {

namespace {

std::string unquoted(const Parameter &p, int i) {
    return i < p.argc ? unquoteWord(p.words[i]) : std::string();
}

// As written, only the carets taken away: what ECHO and SET see.
std::string keptQuotes(const Parameter &p, int i) {
    StrBuffer out;
    copyArgument(p, i, out, COPY_KEEP_QUOTES);
    return std::string(out.text(), out.length());
}

std::string slice(const Word &w) {
    return std::string(w.start, w.length);
}

bool allBlank(const char *from, const char *to) {
    for (; from < to; ++from)
        if (*from != ' ' && *from != '\t')
            return false;
    return true;
}

// ------------------------------------------------------------------- IF

// Splits `a==b` at the first == outside double quotes; npos when none.
size_t findEquals(const std::string &s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); i += charLength(&s[i])) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (!quoted && s[i] == '=' && i + 1 < s.size() && s[i + 1] == '=')
            return i;
    }
    return std::string::npos;
}

bool existsPattern(const Word &w) {
    for (const std::string &name : expandArgument(w))
        if (platform::fileExists(name.c_str()))
            return true;
    return false;
}

// Evaluates the condition of an IF command: the index of the word where its
// command starts, with *holds set; -1 after a syntax error (reported).
int evaluateIf(const Context &ctx, const Parameter &p, bool *holds, std::string *error) {
    int k = 1;
    bool negate = false;
    auto word = [&](int i) { return unquoted(p, i); };
    if (sameName(word(k), "NOT")) {
        negate = true;
        ++k;
    }
    int body;
    if (sameName(word(k), "ERRORLEVEL")) {
        std::string n = word(k + 1);
        char *end = nullptr;
        long level = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end != '\0') {
            *error = "IF: ERRORLEVEL needs a number";
            return -1;
        }
        *holds = ctx.result >= level;
        body = k + 2;
    } else if (sameName(word(k), "EXIST")) {
        if (k + 1 >= p.argc) {
            *error = "IF: EXIST needs a file name";
            return -1;
        }
        *holds = existsPattern(p.words[k + 1]);
        body = k + 2;
    } else {
        // a==b, a== b, a ==b or a == b; the texts compare as written.
        std::string left = k < p.argc ? slice(p.words[k]) : std::string();
        std::string right;
        size_t eq = findEquals(left);
        if (eq != std::string::npos) {
            right = left.substr(eq + 2);
            left.erase(eq);
            body = k + 1;
            if (right.empty() && k + 1 < p.argc) {
                right = slice(p.words[k + 1]);
                body = k + 2;
            }
        } else if (k + 1 < p.argc && slice(p.words[k + 1]).compare(0, 2, "==") == 0) {
            right = slice(p.words[k + 1]).substr(2);
            body = k + 2;
            if (right.empty() && k + 2 < p.argc) {
                right = slice(p.words[k + 2]);
                body = k + 3;
            }
        } else {
            *error = "IF: expected ERRORLEVEL n, EXIST file or a==b";
            return -1;
        }
        *holds = left == right;
    }
    if (body >= p.argc) {
        *error = "IF: missing command";
        return -1;
    }
    if (negate)
        *holds = !*holds;
    return body;
}

// ---------------------------------------------------------- preparation

// The message waits until the command's own standard error is in place.
void fail(Command &cmd, int result, const std::string &message) {
    cmd.kind = Command::FAILED;
    cmd.result = result;
    cmd.message = "trelk-cmd: " + message + "\n";
}

void takeRedirections(const Parameter &p, Command &cmd) {
    for (int i = 0; i < 3; ++i) {
        const Redirection &r = p.redirections[i];
        cmd.flags[i] = r.flags;
        cmd.dupTo[i] = r.dupTo;
        if (r.name.start != nullptr)
            cmd.redirName[i] = redirectName(r.name);
    }
    cmd.pipeErrors = p.terminator == TERM_PIPE_ALL;
}

void takeWords(const Parameter &p, Command &cmd) {
    const char *base = p.words[0].start;
    cmd.text.assign(base, p.end);
    for (int i = 0; i < p.argc; ++i) {
        cmd.slices.push_back(p.words[i]);
        cmd.raw.push_back(slice(p.words[i]));
        cmd.words.push_back(unquoted(p, i));
        cmd.offsets.push_back(static_cast<size_t>(p.words[i].start - base));
        if (i == 0)
            continue;
        if (i > 1) {
            const char *gapFrom = p.words[i - 1].start + p.words[i - 1].length;
            if (allBlank(gapFrom, p.words[i].start))
                cmd.rest.append(gapFrom, p.words[i].start);
            else
                cmd.rest += ' ';
        }
        cmd.rest += keptQuotes(p, i);
    }
}

// Fills `cmd` from the parsed command. IF and CALL are prefixes: what
// follows them is parsed again as the command itself. REM ends the line,
// and so does an IF that does not hold: the rest of its line is its command.
void prepare(const Context &ctx, Parameter &p, Command &cmd, bool *endsLine) {
    for (;;) {
        if (p.argc == 0) {
            takeRedirections(p, cmd);
            return;
        }
        std::string name = unquoted(p, 0);
        if (sameName(name, "REM")) {
            cmd.redirect = false;
            *endsLine = true;
            return;
        }
        if (sameName(name, "IF")) {
            bool holds = false;
            std::string error;
            int body = evaluateIf(ctx, p, &holds, &error);
            if (body < 0)
                return fail(cmd, 1, error);
            if (!holds) {
                cmd.redirect = false;
                *endsLine = true;
                return;
            }
            p.cursor = p.words[body].start;
        } else if (sameName(name, "CALL")) {
            if (p.argc < 2)
                return fail(cmd, 1, "CALL: missing batch file name");
            p.cursor = p.words[1].start;
        } else {
            break;
        }
        parse(p); // the same text up to the same terminator: it parsed before
    }

    takeWords(p, cmd);
    takeRedirections(p, cmd);
    const std::string &name = cmd.words[0];
    if ((cmd.handler = findInternal(name)) != nullptr) {
        cmd.kind = Command::INTERNAL;
        cmd.redirect = !sameName(name, "START") && !sameName(name, "DETACH");
        return;
    }

    StrBuffer found;
    int type = find_program(name.c_str(), platform::getEnv("PATH"), found);
    char host[platform::MAX_PATH_LENGTH];
    if (type == PROGRAM_NOT_FOUND ||
        platform::translatePath(found.text(), host, sizeof host) != platform::PATH_OK) {
        return fail(cmd, 127, name + ": command not found");
    }
    cmd.path = host;
    if (type == PROGRAM_CMD) {
        cmd.kind = Command::BATCH;
        return;
    }
    cmd.kind = Command::PROGRAM;
    cmd.argv.push_back(name);
    std::vector<std::string> more = expandedArguments(cmd, 1);
    cmd.argv.insert(cmd.argv.end(), more.begin(), more.end());
}

// ------------------------------------------------------------- streams

// The descriptors a command gets as 0, 1 and 2, and the files opened for it.
struct Streams {
    int fd[3] = {0, 1, 2};
    std::vector<int> opened;
    ~Streams() {
        for (int f : opened)
            platform::closeDescriptor(f);
    }
};

bool openRedirections(const Command &cmd, Streams &s) {
    if (!cmd.redirect)
        return true;
    for (int i = 0; i < 3; ++i) {
        if (cmd.redirName[i].empty())
            continue;
        char host[platform::MAX_PATH_LENGTH];
        platform::OpenMode mode = i == 0                                 ? platform::OPEN_READ
                                  : (cmd.flags[i] & Redirection::APPEND) ? platform::OPEN_APPEND
                                                                         : platform::OPEN_WRITE;
        int fd = -1;
        if (platform::translatePath(cmd.redirName[i].c_str(), host, sizeof host) ==
            platform::PATH_OK)
            fd = platform::openDescriptor(host, mode);
        else
            errno = ENOENT;
        if (fd < 0) {
            complain(cmd.redirName[i], std::strerror(errno));
            return false;
        }
        s.opened.push_back(fd);
        s.fd[i] = fd;
    }
    for (int i = 1; i < 3; ++i) {
        unsigned char to = cmd.dupTo[i];
        if (to == Redirection::NO_DUP)
            continue;
        if (to > 2) {
            complain(std::to_string(to), "bad file descriptor");
            return false;
        }
        s.fd[i] = s.fd[to];
    }
    return true;
}

// --------------------------------------------------------------- running

void writeAll(int fd, const std::string &text) {
    platform::writeAll(fd, text.data(), text.size());
}

// Output that could not be written (a full disk, a closed descriptor) makes
// an internal command fail, whatever it returned itself.
int runInternal(Context &ctx, Command &cmd) {
    std::fflush(stdout);
    std::clearerr(stdout);
    int result = cmd.handler(ctx, cmd);
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int error = errno != 0 ? errno : EIO;
        std::clearerr(stdout);
        complain(cmd.words[0], "cannot write", std::strerror(error));
        if (result == 0)
            result = 1;
    }
    return result;
}

int runBody(Context &ctx, Command &cmd) {
    switch (cmd.kind) {
    case Command::INTERNAL:
        return runInternal(ctx, cmd);
    case Command::BATCH: {
        std::vector<BatchArgument> args;
        for (const std::string &raw : cmd.raw)
            args.push_back(writtenArgument(raw));
        return runBatch(ctx, cmd.path, cmd.words[0], std::move(args));
    }
    case Command::FAILED:
        std::fflush(stdout);
        writeAll(2, cmd.message);
        return cmd.result;
    case Command::GROUP:
        // In this process, so that CD and SET inside act as outside; the
        // group's redirections are in place for every command of it.
        ctx.lastWork = false;
        return runLine(ctx, cmd.text.c_str());
    default:
        return ctx.result; // an empty command leaves the result as it was
    }
}

int waitChild(int pid, bool *byInterrupt) {
    int result = platform::waitProgram(pid, byInterrupt);
    return result < 0 ? 1 : result;
}

// The argument vector of a program, as the host takes it.
std::vector<const char *> argumentVector(const Command &cmd) {
    std::vector<const char *> argv;
    for (const std::string &a : cmd.argv)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return argv;
}

int spawnProgram(const Command &cmd, const Streams &s, int *failure) {
    int pid = platform::startProgram(cmd.path.c_str(), argumentVector(cmd).data(), s.fd);
    if (pid < 0) {
        int error = errno;
        writeAll(s.fd[2], "trelk-cmd: " + cmd.words[0] + ": " + std::strerror(error) + "\n");
        *failure = error == ENOENT ? 127 : 126;
    }
    return pid;
}

// A lone program with nothing left to do after it: the processor becomes
// the program, so that no process of its own waits in between. Its exit
// code is then the processor's, and a signal that ends it ends the
// processor (the shell reads that as it reads 128 + the signal). Returns
// only when the program could not start, with the code spawnProgram gives.
int replaceWithProgram(const Command &cmd, const Streams &s) {
    std::vector<const char *> argv = argumentVector(cmd);
    int saved[3];
    // Flushes first; the redirection files are not inherited.
    platform::moveStandardStreams(s.fd, saved);
    platform::replaceProcess(cmd.path.c_str(), argv.data());
    int error = errno;
    platform::restoreStandardStreams(saved);
    writeAll(s.fd[2], "trelk-cmd: " + cmd.words[0] + ": " + std::strerror(error) + "\n");
    return error == ENOENT ? 127 : 126;
}

// Runs an internal command or a batch file as a member of a pipeline.
int forkBody(Context &ctx, Command &cmd, const Streams &s, const std::vector<int> &held) {
    // The other ends of the pipes must not stay open there, or a reader
    // would never see the end of its input.
    return platform::runInChild(
        [&] {
            Context child = ctx;
            return runBody(child, cmd);
        },
        s.fd, held);
}

int runPipeline(Context &ctx, std::vector<Command> &cmds, bool lastWork) {
    bool byInterrupt = false;
    int result = 0;
    if (lastWork && cmds.size() == 1 && cmds[0].kind == Command::PROGRAM) {
        Streams s;
        if (!openRedirections(cmds[0], s))
            return 1;
        return replaceWithProgram(cmds[0], s);
    }
    if (cmds.size() == 1 && cmds[0].kind != Command::PROGRAM) {
        Command &cmd = cmds[0];
        Streams s;
        if (!openRedirections(cmd, s))
            return 1;
        int saved[3];
        platform::moveStandardStreams(s.fd, saved);
        result = runBody(ctx, cmd);
        platform::restoreStandardStreams(saved);
        byInterrupt = interrupted();
    } else {
        size_t n = cmds.size();
        std::vector<int> held; // pipe ends of this process
        std::vector<int> pipes(2 * (n - 1));
        for (size_t i = 0; i + 1 < n; ++i) {
            if (platform::makePipe(&pipes[2 * i]) != 0) {
                complain("pipe", std::strerror(errno));
                for (int f : held)
                    platform::closeDescriptor(f);
                return 1;
            }
            held.push_back(pipes[2 * i]);
            held.push_back(pipes[2 * i + 1]);
        }
        std::vector<int> pids(n, -1);
        std::vector<int> results(n, 0);
        for (size_t i = 0; i < n; ++i) {
            Command &cmd = cmds[i];
            Streams s;
            if (i > 0)
                s.fd[0] = pipes[2 * (i - 1)];
            if (i + 1 < n) {
                s.fd[1] = pipes[2 * i + 1];
                if (cmd.pipeErrors)
                    s.fd[2] = pipes[2 * i + 1];
            }
            if (!openRedirections(cmd, s)) {
                results[i] = 1;
                continue;
            }
            if (cmd.kind == Command::FAILED) {
                writeAll(s.fd[2], cmd.message);
                results[i] = cmd.result;
            } else if (cmd.kind == Command::PROGRAM)
                pids[i] = spawnProgram(cmd, s, &results[i]);
            else if ((pids[i] = forkBody(ctx, cmd, s, held)) < 0) {
                complain("fork", std::strerror(errno));
                results[i] = 1;
            }
        }
        for (int f : held)
            platform::closeDescriptor(f);
        for (size_t i = 0; i < n; ++i)
            if (pids[i] > 0)
                results[i] = waitChild(pids[i], &byInterrupt);
        result = results[n - 1];
        byInterrupt = byInterrupt || (interrupted() && result == 130);
    }
    // Ctrl+C that ended a command ends the whole run; one that a program
    // took for itself does not.
    if (byInterrupt) {
        ctx.stopAll = true;
        ctx.exitCode = 130;
        result = 130;
    }
    clearInterrupt();
    return result;
}

bool startsWithRem(const Parameter &p) {
    return p.argc > 0 && sameName(unquoted(p, 0), "REM");
}

} // namespace

int runLine(Context &ctx, const char *text) {
    ctx.stopLine = false;
    const bool lastWork = ctx.lastWork;
    ctx.lastWork = false;
    if (hasUnterminatedQuote(text)) {
        complain("syntax error", "missing closing double quote");
        return ctx.result = 1;
    }
    GroupError groupError;
    if (scanGroups(text, false, &groupError) == nullptr) {
        complain(groupErrorText(groupError), "syntax error");
        return ctx.result = 1;
    }
    Parameter p(text);
    p.marksEndNames = true;
    bool run = true;
    for (;;) {
        std::vector<Command> pipeline;
        bool endsLine = false;
        int terminator;
        for (;;) {
            const char *at = p.cursor;
            while (*at == ' ' || *at == '\t')
                ++at;
            if (*at == '(') {
                // A group: its text, then its redirections and terminator.
                const char *close = scanGroups(at + 1, true, &groupError);
                p.cursor = close + 1;
                if (parse(p) < 0) {
                    complain("syntax error", "redirection without a file name");
                    return ctx.result = 1;
                }
                Command &group = pipeline.emplace_back();
                group.kind = Command::GROUP;
                group.text.assign(at + 1, close);
                takeRedirections(p, group);
                terminator = p.terminator;
                p.cursor = p.next;
                if (terminator != TERM_PIPE && terminator != TERM_PIPE_ALL)
                    break;
                continue;
            }
            if (parse(p) < 0) {
                complain("syntax error", "redirection without a file name");
                return ctx.result = 1;
            }
            // A bar with no command on one side would pipe output nowhere
            // (or read from nothing) and report success.
            if (p.argc == 0 &&
                (!pipeline.empty() || p.terminator == TERM_PIPE || p.terminator == TERM_PIPE_ALL)) {
                complain("syntax error", "pipe without a command");
                return ctx.result = 1;
            }
            pipeline.emplace_back();
            if (run)
                prepare(ctx, p, pipeline.back(), &endsLine);
            else
                endsLine = startsWithRem(p);
            terminator = p.terminator;
            p.cursor = p.next;
            if (endsLine || (terminator != TERM_PIPE && terminator != TERM_PIPE_ALL))
                break;
        }
        if (run)
            ctx.result =
                runPipeline(ctx, pipeline, lastWork && (endsLine || terminator == TERM_END));
        if (endsLine || ctx.stopLine || ctx.stopAll || terminator == TERM_END)
            break;
        run = terminator == TERM_AND  ? ctx.result == 0
              : terminator == TERM_OR ? ctx.result != 0
                                      : true;
    }
    return ctx.result;
}

std::vector<std::string> expandedArguments(const Command &cmd, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < cmd.slices.size(); ++i) {
        std::vector<std::string> names = expandArgument(cmd.slices[i]);
        out.insert(out.end(), names.begin(), names.end());
    }
    return out;
}

void complain(const std::string &a, const std::string &b, const std::string &c) {
    if (!c.empty())
        reportText(c.c_str(), "trelk-cmd", a.c_str(), b.empty() ? nullptr : b.c_str());
    else if (!b.empty())
        reportText(b.c_str(), "trelk-cmd", a.c_str());
    else
        reportText(a.c_str(), "trelk-cmd");
}

bool sameName(const std::string &a, const char *b) {
    return std::strlen(b) == a.size() && compareNoCase(a.c_str(), b) == 0;
}

} // namespace trelk::processor
