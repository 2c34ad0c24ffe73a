// The processor's entry: "/C TEXT" runs a line, "FILE.cmd ARGS" a batch
// file; the exit code is the result.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/code_page.h"
#include "platform/command_pipes.h"
#include "platform/descriptors.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "processor/command.h"
#include "processor/processor.h"

namespace trelk::processor {

namespace {

volatile sig_atomic_t interruptSeen = 0;

void onInterrupt(int) {
    interruptSeen = 1;
}

void usage() {
    reportText("usage: trelk-cmd /C TEXT | trelk-cmd FILE.cmd [ARGUMENTS...]");
}

const char *const helpText =
    "usage: trelk-cmd /C TEXT                 run the command line TEXT (also /c, -c)\n"
    "       trelk-cmd FILE.cmd [ARGUMENT...]  run a batch file\n"
    "       trelk-cmd --help | --version\n"
    "\n"
    "The command processor of the trelk shell, which hands it every line that\n"
    "is not a built-in of its own. Its lines:\n"
    "  a & b, a &; b    run b whatever a gave\n"
    "  a && b, a || b   run b only after a succeeded, only after it failed\n"
    "  a | b, a |& b    pipe a's standard output (and error) into b\n"
    "  ( a & b )        a group: one command for what follows and for its\n"
    "                   redirections, as in (a & b) > f and (a || b) && c\n"
    "  <f >f >>f 1>f 2>f 2>>f 2>&1 1>&2 >&f   redirections\n"
    "  \"a b\"  ^x       one word; a character taken as it stands\n"
    "  * ?              file names matching, sorted\n"
    "Internal commands (any case): ECHO SET CD CHDIR EXIT VER REM CLS TYPE CALL IF\n"
    "START DETACH MODE CHCP; in batch files also GOTO, SHIFT, labels, %0-%9, %*\n"
    "and %NAME%.\n"
    "\n"
    "Programs are searched with .EXE, .CMD, .COM and then the bare name, in the\n"
    "current directory first and then along PATH; with TRELKPATHONLY set to a\n"
    "non-empty value only along PATH (a `.` in PATH still means the current\n"
    "directory).\n"
    "\n"
    "Exit status: that of the last command run, or of EXIT n; 127 for a\n"
    "command not found, 128+N for a program ended by signal N, 1 for a\n"
    "syntax error or a bad invocation.\n"
    "\n"
    "Documentation: man trelk-cmd.\n";

// The text on the descriptor named by `number` (a text too long to be an
// argument), read to its end; the descriptor is closed so that no program
// started later inherits it. False after a message.
bool readTextDescriptor(const char *number, std::string &text) {
    char *end = nullptr;
    long fd = std::strtol(number, &end, 10);
    if (*number == '\0' || *end != '\0' || fd < 3 || fd > 1023) {
        complain(number, "not a descriptor number");
        return false;
    }
    if (!platform::readToEnd(static_cast<int>(fd), text)) {
        complain(number, "cannot read the command text", std::strerror(errno));
        return false;
    }
    return true;
}

bool endsWithCmd(const std::string &name) {
    return name.size() > 4 && compareNoCase(name.c_str() + name.size() - 4, ".cmd") == 0;
}

bool isSwitchC(const char *arg) {
    return std::strcmp(arg, "/C") == 0 || std::strcmp(arg, "/c") == 0 ||
           std::strcmp(arg, "-c") == 0;
}

// Blanks, quotes, carets, terminators, redirections and wildcards.
bool isSpecial(const char *p) {
    return charLength(p) == 1 && std::strchr(" \t\n\r\v\f\"^&|<>*?", *p) != nullptr;
}

bool needsQuotes(const std::string &arg) {
    if (arg.empty())
        return true;
    for (const char *p = arg.c_str(); *p; p += charLength(p))
        if (isSpecial(p))
            return true;
    return false;
}

} // namespace

void installInterruptHandler() {
    if (platform::interruptIgnored())
        return; // started in the background: the programs ignore it too
    // A read that Ctrl+C interrupts (TYPE from the terminal) stops.
    platform::setInterruptHandler(onInterrupt, true);
}

bool interrupted() {
    return interruptSeen != 0;
}
void clearInterrupt() {
    interruptSeen = 0;
}
TRELK_RESET(Layer::processor, clearInterrupt);

std::string insideQuotes(const std::string &text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char *p = text.c_str(); *p;) {
        int n = charLength(p);
        out.append(p, n);
        if (n == 1 && *p == '"')
            out += '"';
        p += n;
    }
    return out;
}

std::string argumentWord(const std::string &arg) {
    return needsQuotes(arg) ? '"' + insideQuotes(arg) + '"' : arg;
}

std::string caretWord(const std::string &arg) {
    std::string word;
    for (const char *p = arg.c_str(); *p;) {
        int n = charLength(p);
        if (isSpecial(p))
            word += '^';
        word.append(p, n);
        p += n;
    }
    return word;
}

BatchArgument writtenArgument(const std::string &slice) {
    Word w;
    w.start = slice.data();
    w.length = static_cast<int>(slice.size());
    return {slice, unquoteWord(w), false};
}

BatchArgument givenArgument(const std::string &value) {
    // A lead byte without its trail byte stands for no character: it goes,
    // so that it cannot take a byte of the line (a caret, the byte after the
    // argument) for its trail byte.
    std::string v;
    const char *end = value.c_str() + value.size();
    for (const char *p = value.c_str(); p < end;) {
        int n = charLength(p, end);
        if (!isLoneLeadByte(p, end))
            v.append(p, static_cast<size_t>(n));
        p += n;
    }
    return {argumentWord(v), v, true};
}

int processorMain(int argc, char **argv) {
    platform::occupyStandardDescriptors();
    const int bytes = platform::byteRangesCodePage();
    setLeadByteRanges(platform::leadByteRanges(bytes), platform::trailByteRanges(bytes));
    // The shell hands over paths with drive letters (COMSPEC, programs,
    // redirections, batch files): the same drives as the shell's.
    platform::initDrives();
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(helpText, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("trelk-cmd %s\n", PROCESSOR_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    installInterruptHandler();
    Context ctx;
    if (argc == 3 && std::strcmp(argv[1], platform::PROCESSOR_TEXT_SWITCH) == 0) {
        std::string text;
        if (!readTextDescriptor(argv[2], text))
            return 1;
        ctx.lastWork = true;
        int result = runLine(ctx, text.c_str());
        std::fflush(stdout);
        return ctx.stopAll ? ctx.exitCode : result;
    }
    if (argc >= 3 && isSwitchC(argv[1])) {
        std::string text = argv[2];
        for (int i = 3; i < argc; ++i)
            text += std::string(" ") + argv[i];
        ctx.lastWork = true;
        int result = runLine(ctx, text.c_str());
        std::fflush(stdout);
        return ctx.stopAll ? ctx.exitCode : result;
    }
    if (argc >= 2 && endsWithCmd(argv[1])) {
        char host[platform::MAX_PATH_LENGTH];
        if (platform::translatePath(argv[1], host, sizeof host) != platform::PATH_OK) {
            complain(argv[1], "cannot read batch file", std::strerror(ENOENT));
            return 1;
        }
        std::vector<BatchArgument> args;
        for (int i = 1; i < argc; ++i)
            args.push_back(givenArgument(argv[i]));
        int result = runBatch(ctx, host, argv[1], std::move(args));
        std::fflush(stdout);
        return ctx.stopAll ? ctx.exitCode : result;
    }
    usage();
    return 1;
}

} // namespace trelk::processor
