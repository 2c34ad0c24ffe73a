// The processor's entry: "/C TEXT" runs a line, "FILE.cmd ARGS" a batch
// file; the exit code is the result.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/multibyte.h"
#include "platform/platform.h"
#include "processor/command.h"
#include "processor/processor.h"

namespace trelk::processor {

namespace {

volatile sig_atomic_t interruptSeen = 0;

void onInterrupt(int) {
    interruptSeen = 1;
}

void usage() {
    std::fputs("usage: trelk-cmd /C TEXT | trelk-cmd FILE.cmd [ARGUMENTS...]\n", stderr);
}

bool endsWithCmd(const std::string &name) {
    return name.size() > 4 && compareNoCase(name.c_str() + name.size() - 4, ".cmd") == 0;
}

bool isSwitchC(const char *arg) {
    return std::strcmp(arg, "/C") == 0 || std::strcmp(arg, "/c") == 0 ||
           std::strcmp(arg, "-c") == 0;
}

} // namespace

void installInterruptHandler() {
    struct sigaction old;
    if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return; // started in the background: the programs ignore it too
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

bool interrupted() {
    return interruptSeen != 0;
}
void clearInterrupt() {
    interruptSeen = 0;
}

std::string argumentWord(const std::string &arg) {
    // A quoted stretch cannot hold every text (a doubled quote at its start
    // reads as one quote), so each special character gets a caret instead.
    if (arg.empty())
        return "\"\"";
    std::string word;
    for (const char *p = arg.c_str(); *p;) {
        int n = charLength(p);
        if (n == 1 && std::strchr(" \t\n\r\v\f\"^&|<>*?", *p) != nullptr)
            word += '^';
        word.append(p, n);
        p += n;
    }
    return word;
}

int processorMain(int argc, char **argv) {
    setLeadByteRanges(platform::leadByteRanges(platform::queryCodePage()));
    installInterruptHandler();
    Context ctx;
    if (argc >= 3 && isSwitchC(argv[1])) {
        std::string text = argv[2];
        for (int i = 3; i < argc; ++i)
            text += std::string(" ") + argv[i];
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
        std::vector<std::string> args{argumentWord(argv[1])};
        for (int i = 2; i < argc; ++i)
            args.push_back(argumentWord(argv[i]));
        int result = runBatch(ctx, host, args);
        std::fflush(stdout);
        return ctx.stopAll ? ctx.exitCode : result;
    }
    usage();
    return 1;
}

} // namespace trelk::processor
