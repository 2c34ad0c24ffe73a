// The internal commands. Each gets the command with its words unquoted and
// its text as written, runs with the command's redirections already in
// place, and returns its result.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/processor_words.h"
#include "foundation/multibyte.h"
#include "platform/code_page.h"
#include "platform/descriptors.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/processor_search.h"
#include "platform/terminal_settings.h"
#include "processor/command.h"

namespace trelk::processor {

namespace {

// The length test comes first, so a string shorter than the prefix fails at once; after it only
// the first n bytes are compared. "co80" starts with "CO", "C" does not.
bool startsWithNoCase(const std::string &s, const char *prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && compareNoCase(s.c_str(), prefix, static_cast<int>(n)) == 0;
}

// Write errors are not looked at here: they stay on stdout, where runInternal finds them after the
// handler returns and turns a result of 0 into 1.
void say(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

int cmdEcho(Context &ctx, Command &cmd) {
    // More than four characters means at least five, so substr(5) is in range even for a bare
    // "ECHO.", which prints an empty line. "ECHO.a b" has the words "ECHO.a" and "b": the line
    // starts as "a", then gets a space and the rest, giving "a b".
    if (cmd.words[0].size() > 4) { // ECHO. and what is glued to the dot
        std::string line = cmd.words[0].substr(5);
        if (!cmd.rest.empty())
            line += ' ' + cmd.rest;
        say(line);
        return 0;
    }
    if (cmd.words.size() == 1) {
        say(ctx.echo ? "ECHO is on." : "ECHO is off.");
        return 0;
    }
    // Exactly two words are needed for the switch: "ECHO ON" sets the flag, while "ECHO ON again"
    // is printed as text.
    if (cmd.words.size() == 2 && (sameName(cmd.words[1], "ON") || sameName(cmd.words[1], "OFF"))) {
        ctx.echo = sameName(cmd.words[1], "ON");
        return 0;
    }
    say(cmd.rest);
    return 0;
}

int cmdSet(Context &, Command &cmd) {
    const std::string &rest = cmd.rest;
    // The first = decides between listing and assigning. Without one, the whole rest is a prefix
    // matched without regard to case: "SET pa" lists PATH among others, and a bare SET lists
    // everything.
    size_t eq = rest.find('=');
    if (eq == std::string::npos) {
        std::vector<std::string> lines;
        for (const char *const *e = platform::environmentList(); *e; ++e)
            if (rest.empty() || compareNoCase(*e, rest.c_str(), static_cast<int>(rest.size())) == 0)
                lines.emplace_back(*e);
        if (lines.empty()) {
            complain("SET", rest, "no such variable");
            return 1;
        }
        // By name: "A1=x" sorts after "A=y", though '1' comes before '='.
        auto name = [](const std::string &l) { return l.substr(0, l.find('=')); };
        std::sort(lines.begin(), lines.end(),
                  [&](const std::string &a, const std::string &b) { return name(a) < name(b); });
        for (const std::string &l : lines)
            say(l);
        return 0;
    }
    // The cut is at the first =, so "A=b=c" gives the name "A" and the value "b=c". An empty
    // value, as in "A=", removes the variable.
    std::string name = rest.substr(0, eq);
    std::string value = rest.substr(eq + 1);
    if (name.empty()) {
        complain("SET", "missing variable name");
        return 1;
    }
    // Removing a variable that is not there is no failure.
    errno = E2BIG; // the one reason a well-formed assignment is refused
    int rc = !value.empty() ? platform::setEnv(name.c_str(), value.c_str())
             : platform::getEnv(name.c_str()) != nullptr ? platform::unsetEnv(name.c_str())
                                                         : 0;
    if (rc != 0) {
        complain("SET", name, std::strerror(errno));
        return 1;
    }
    return 0;
}

int cmdCd(Context &, Command &cmd) {
    if (cmd.words.size() == 1) {
        char dir[platform::MAX_PATH_LENGTH];
        if (platform::currentDirectory(dir, sizeof dir) != 0) {
            // Two entries of the handler table lead here, so messages name the command by the word
            // that was typed.
            complain(cmd.words[0], "cannot tell the current directory");
            return 1;
        }
        say(dir);
        return 0;
    }
    int rc = platform::changeDirectory(cmd.words[1].c_str());
    if (rc != platform::PATH_OK) {
        complain(cmd.words[0], cmd.words[1],
                 rc == platform::PATH_DRIVE_NOT_FOUND ? "drive not found" : "no such directory");
        return 1;
    }
    return 0;
}

// Ends the innermost thing running: the batch file if there is one, else the whole processor. A
// word that is not a number returns 1 before any stop flag is set, so the line goes on.
int cmdExit(Context &ctx, Command &cmd) {
    int code = 0;
    for (size_t i = 1; i < cmd.words.size(); ++i) {
        if (sameName(cmd.words[i], "/B"))
            continue;
        char *end = nullptr;
        long n = std::strtol(cmd.words[i].c_str(), &end, 10);
        // An empty word needs its own test, because strtol leaves `end` on the terminating zero
        // there and it would pass as 0. For "3x", `end` stops at the x and the word is refused.
        if (cmd.words[i].empty() || *end != '\0') {
            complain("EXIT", cmd.words[i], "not a number");
            return 1;
        }
        code = static_cast<int>(n);
        break;
    }
    // runLine looks at this after the pipeline and drops the commands left on the line, whatever
    // their terminators say.
    ctx.stopLine = true;
    if (ctx.batch != nullptr) {
        ctx.batch->ended = true;
        ctx.batch->exitCode = code;
    } else {
        ctx.stopAll = true;
        ctx.exitCode = code;
    }
    return code;
}

int cmdVer(Context &, Command &) {
    char name[64], release[128];
    if (platform::systemName(name, sizeof name, release, sizeof release) != 0) {
        // The fallback fits the 64 bytes of `name`, and the empty release keeps the line from
        // ending in a stray space before the bracket.
        std::strcpy(name, "unknown system");
        release[0] = '\0';
    }
    std::string line = std::string("trelk-cmd ") + PROCESSOR_VERSION + " (" + name;
    if (release[0] != '\0')
        line += std::string(" ") + release;
    say(line + ")");
    return 0;
}

int cmdCls(Context &, Command &) {
    // Two ANSI sequences: the first erases the display, the second puts the cursor in the top left
    // corner.
    std::fputs("\033[2J\033[H", stdout);
    return 0;
}

// Copies a descriptor to standard output: 0, 130 after Ctrl+C, or 1 after
// a read or write error, reported (`name` names the input).
int copyOut(int from, const std::string &name) {
    std::vector<char> room(65536);
    char *buffer = room.data();
    for (;;) {
        // Tested before each read, so a long copy stops between blocks and a read broken off by a
        // signal comes back here through the EINTR branch.
        if (interrupted())
            return 130;
        long n = platform::readDescriptor(from, buffer, room.size());
        if (n < 0 && errno == EINTR)
            continue; // Ctrl+C: the flag above tells
        if (n < 0) {
            complain("TYPE", name, std::strerror(errno));
            return 1;
        }
        if (n == 0)
            return 0;
        // Goes straight to descriptor 1, past the stdio buffer, so bytes are copied unchanged and
        // an error is known at once.
        if (!platform::writeAll(1, buffer, static_cast<size_t>(n))) {
            complain("TYPE", "cannot write", std::strerror(errno));
            return 1;
        }
    }
}

int cmdType(Context &, Command &cmd) {
    // copyOut writes around stdio; text still buffered in stdout would otherwise come out after
    // the file contents.
    std::fflush(stdout);
    std::vector<std::string> files = expandedArguments(cmd, 1);
    if (files.empty())
        return copyOut(0, "standard input");
    int result = 0;
    for (const std::string &file : files) {
        char host[platform::MAX_PATH_LENGTH];
        int fd = -1;
        if (platform::translatePath(file.c_str(), host, sizeof host) == platform::PATH_OK)
            fd = platform::openDescriptor(host, platform::OPEN_READ);
        else
            errno = ENOENT;
        if (fd >= 0 && platform::isDirectoryDescriptor(fd)) {
            platform::closeDescriptor(fd);
            fd = -1;
            // Set after the close, which may change errno itself; the message below reads it.
            errno = EISDIR;
        }
        if (fd < 0) {
            complain("TYPE", file, std::strerror(errno));
            // A file that cannot be opened is reported and skipped. The others are still copied,
            // and the 1 is kept as the final result.
            result = 1;
            continue;
        }
        int rc = copyOut(fd, file);
        platform::closeDescriptor(fd);
        // Unlike a failed open, a failed or interrupted copy ends the command, and the remaining
        // files are not tried.
        if (rc != 0)
            return rc;
    }
    return result;
}

// Options of START before the command.
size_t skipStartOptions(const Command &cmd) {
    // The result is an index into both words and offsets. It equals words.size() when nothing but
    // options follow, which cmdStart reports as a missing command.
    size_t k = 1;
    while (k < cmd.words.size() && (sameName(cmd.words[k], "/C") || sameName(cmd.words[k], "/F") ||
                                    sameName(cmd.words[k], "/N")))
        ++k;
    return k;
}

// Starts "trelk-cmd /C text" in the background, so that nothing is left for
// this process to wait for. `detach` puts it in a session of its own with
// all three streams on the null device. Its process id, or -1.
int startInBackground(const std::string &text, bool detach) {
    std::string self = selfPath();
    // argv only points into `self` and `text`, so both must live until the call returns. The text
    // is one single argument, which the new processor cuts into words itself.
    const char *argv[] = {self.c_str(), "/C", text.c_str(), nullptr};
    return platform::startInBackground(self.c_str(), argv, detach);
}

int cmdStart(Context &, Command &cmd) {
    size_t k = skipStartOptions(cmd);
    if (k >= cmd.words.size()) {
        complain("START", "missing command");
        return 1;
    }
    // The text is passed as written, since the new processor parses quotes and carets again. In
    // "START /N dir x", k is 2 and offsets[2] is 9, so "dir x" is passed. prepare turns
    // redirections off for START and DETACH, so this process does not open them.
    if (startInBackground(cmd.text.substr(cmd.offsets[k]), false) < 0) {
        complain("START", std::strerror(errno));
        return 1;
    }
    return 0;
}

int cmdDetach(Context &, Command &cmd) {
    if (cmd.words.size() < 2) {
        complain("DETACH", "missing command");
        return 1;
    }
    // No options are skipped here: everything from the second word on is the command.
    int pid = startInBackground(cmd.text.substr(cmd.offsets[1]), true);
    if (pid < 0) {
        complain("DETACH", std::strerror(errno));
        return 1;
    }
    std::printf("The Process Identification Number is %d.\n", static_cast<int>(pid));
    return 0;
}

// MODE COcols[,rows]
int cmdMode(Context &, Command &cmd) {
    if (cmd.words.size() == 2 && startsWithNoCase(cmd.words[1], "CO")) {
        const char *p = cmd.words[1].c_str() + 2;
        char *end = nullptr;
        // The width as the shell reads it: decimal, 0x hexadecimal or
        // octal with a leading 0; the height decimal.
        long cols = std::strtol(p, &end, 0);
        // -1 stands for a height not given and is filled in below; 0 marks a comma with no number
        // after it, as in "CO80,", and is refused.
        long rows = -1;
        if (end != p && *end == ',') {
            const char *r = end + 1;
            rows = std::strtol(r, &end, 10);
            if (end == r)
                rows = 0;
        }
        // `end` must have reached the end of the word, so "CO80x" is refused. The range tests come
        // before the casts to int.
        if (end != p && *end == '\0' && cols >= platform::MIN_TERMINAL_SIZE &&
            cols <= platform::MAX_TERMINAL_SIZE && rows != 0 &&
            rows <= platform::MAX_TERMINAL_SIZE) {
            if (rows < 0) {
                int c, r;
                // Without a height the present one is kept, or 25 rows are taken when the size
                // cannot be read.
                rows = platform::terminalSize(1, &c, &r) ? r : 25;
            }
            // Only a terminal is asked; the request in a file or pipe would
            // be noise.
            std::fflush(stdout);
            platform::requestTerminalSize(1, static_cast<int>(cols), static_cast<int>(rows));
            return 0;
        }
    }
    complain("MODE", "only MODE COcols[,rows] is supported here");
    return 0;
}

int cmdChcp(Context &, Command &cmd) {
    if (cmd.words.size() == 1) {
        std::printf("Active code page: %d\n", platform::queryCodePage());
        return 0;
    }
    char *end = nullptr;
    long page = std::strtol(cmd.words[1].c_str(), &end, 10);
    // Refuses "12x" through *end and an empty word through the start test. The range is checked
    // before the page is cast to int.
    if (*end == '\0' && end != cmd.words[1].c_str() && page > 0 && page < 65536 &&
        platform::isKnownCodePage(static_cast<int>(page))) {
        platform::setCodePage(static_cast<int>(page));
        // The byte ranges must change together with the page, or text would still be cut into
        // characters by the rules of the page before.
        setLeadByteRanges(platform::leadByteRanges(static_cast<int>(page)),
                          platform::trailByteRanges(static_cast<int>(page)));
        return 0;
    }
    complain("CHCP", cmd.words[1], "code page not known");
    return 1;
}

int cmdGoto(Context &ctx, Command &cmd) {
    if (ctx.batch == nullptr) {
        complain("GOTO", "only in batch files");
        return 1;
    }
    if (cmd.words.size() < 2) {
        complain("GOTO", "missing label");
        return 1;
    }
    std::string label = cmd.words[1];
    if (!label.empty() && label[0] == ':')
        label.erase(0, 1);
    Batch &b = *ctx.batch;
    // Set before the label is looked for, so the rest of the line is dropped even when the label
    // is missing.
    ctx.stopLine = true;
    // Tested before the search, so a line ":EOF" in the file is not a jump target. The batch ends
    // with the result it had so far.
    if (sameName(label, "EOF")) {
        b.ended = true;
        b.exitCode = ctx.result;
        return ctx.result;
    }
    // The search starts at the top, not at the current line, so jumps go both ways and the first
    // of two equal labels wins.
    for (size_t i = 0; i < b.lines.size(); ++i) {
        const char *p = b.lines[i].c_str();
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != ':')
            continue;
        ++p;
        size_t n = 0;
        // The label ends at the first blank; what follows on its line is ignored, so ":end of
        // work" matches "end".
        while (p[n] && p[n] != ' ' && p[n] != '\t')
            ++n;
        if (n == label.size() && compareNoCase(p, label.c_str(), static_cast<int>(n)) == 0) {
            // Running goes on after the label line. Returning ctx.result leaves the result as it
            // was, so a later IF ERRORLEVEL still sees it.
            b.next = i + 1;
            return ctx.result;
        }
    }
    complain("GOTO", label, "label not found");
    b.ended = true;
    b.exitCode = 1;
    return 1;
}

int cmdShift(Context &ctx, Command &) {
    // Each remaining argument moves down one place. Outside a batch file, or with none left, SHIFT
    // does nothing and succeeds.
    if (ctx.batch != nullptr && !ctx.batch->args.empty())
        ctx.batch->args.erase(ctx.batch->args.begin());
    return 0;
}

// In the order of PROCESSOR_INTERNAL_NAMES; REM, IF and CALL are read as
// prefixes of the line before a handler is looked for.
const InternalHandler internalHandlers[] = {
    cmdEcho,   cmdSet,  cmdCd,   cmdCd,   cmdExit,  cmdVer,  cmdCls,  cmdType, cmdStart,
    cmdDetach, cmdMode, cmdChcp, cmdGoto, cmdShift, nullptr, nullptr, nullptr,
};
// This checks the count, not the order: two swapped entries would still compile and run the wrong
// command.
static_assert(sizeof internalHandlers / sizeof internalHandlers[0] == PROCESSOR_INTERNAL_COUNT,
              "one handler for each internal command name");

} // namespace

// A null result, for an unknown name or a null table entry, sends prepare on to search for a
// program.
InternalHandler findInternal(const std::string &name) {
    int index = processorInternalIndex(name);
    return index < 0 ? nullptr : internalHandlers[index];
}

std::string selfPath() {
    char path[platform::MAX_PATH_LENGTH];
    if (platform::executablePath(path, sizeof path) == 0)
        return path;
    return platform::PROCESSOR_NAME;
}

} // namespace trelk::processor
