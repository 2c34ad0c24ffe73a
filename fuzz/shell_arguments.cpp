// The shell's own arguments: arbitrary argument vectors through the start-up
// parser, and the words of -c and friends joined into a line that the lexer
// must cut back into exactly those words. Nothing is run: the parser gets
// the vector only up to a -c, -e or -k, so that no line is executed, and the
// processor that -g starts is the host's true.
// Input: a flag byte (bit 0: code page 932 lead bytes; bit 1: the first
// word is the program name), then the words, NUL-separated. Error reports
// are expected output: CI runs it with the flags of the line below.
// fuzzer flags: -close_fd_mask=3

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "command/launch.h"
#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "fuzz_input.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "session/arguments.h"
#include "session/startup.h"
#include "state/directory_state.h"
#include "state/exit_value.h"
#include "state/screen_size.h"
#include "state/variables.h"

using namespace trelk;

namespace {

// A start directory with one subdirectory, the drives C (it) and D (the
// subdirectory).
void setUp() {
    check(mkdir((fuzzDirectory() + "/sub").c_str(), 0700) == 0);
}

void startState() {
    check(chdir(fuzzDirectory().c_str()) == 0);
    std::string drives = "C=" + fuzzDirectory() + ":D=" + fuzzDirectory() + "/sub";
    platform::initDrives(drives.c_str());
    resetOptions();
    resetArguments();
    setLastExitValue(0);
    resetScreenSize();
    resetDirectoryState();
    setCommandInterpreterPath("/bin/true");
    platform::setEnv("HOME", "/home/u");
}

bool startsCommandWords(const char *arg) {
    if (arg[0] != '-' || arg[1] == '\0')
        return false;
    // Login and interactive flags run together with a c: -lc, -ic, -ilc.
    size_t flags = std::strspn(arg + 1, "il");
    if (flags > 0)
        return arg[1 + flags] == 'c' && arg[2 + flags] == '\0';
    return std::strchr("cCekK", arg[1]) != nullptr;
}

// Words the lexer must give back as they are: no quote, terminator or
// redirection of their own, no back-quote (the joined line doubles it for
// the back-quote pass, which the lexer alone does not undo), and not ending
// in a lead byte that has no trail byte (it would take the blank behind it
// as its trail).
bool plainWord(const std::string &word) {
    if (word.empty() || word.find_first_of("\"&|<>`") != std::string::npos)
        return false;
    const char *last = lastChar(word.c_str());
    return !(isLeadByte(*last) && charLength(last) == 1);
}

void checkJoin(const std::vector<char *> &words) {
    std::string line = joinCommandWords(static_cast<int>(words.size()), words.data());
    for (char *w : words)
        if (!plainWord(w))
            return;
    Parameter p(line.c_str());
    check(parse(p) == TERM_END);
    check(p.argc == static_cast<int>(words.size()));
    for (int i = 0; i < p.argc; ++i) {
        StrBuffer out;
        copyArgument(p, i, out, 0);
        check(std::strcmp(out.text(), words[i]) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned flags = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> words;
    for (size_t at = 0; at <= text.size();) {
        size_t nul = text.find('\0', at);
        if (nul == std::string::npos)
            nul = text.size();
        words.push_back(text.substr(at, nul - at));
        at = nul + 1;
    }
    if (!((flags >> 1) & 1))
        words.insert(words.begin(), "trelk");
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);

    startState();
    fuzzCodePage(flags);

    // Up to and including a -c, -e or -k, whose words are then only joined.
    int argc = static_cast<int>(argv.size());
    bool endsAtCommandWords = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (startsCommandWords(arg)) {
            checkJoin(std::vector<char *>(argv.begin() + i + 1, argv.end()));
            argc = i + 1;
            endsAtCommandWords = true;
            break;
        }
        if (arg[0] == '-' && (arg[1] == 'h' || (arg[1] == 'g' && arg[2] == '\0')))
            ++i; // its value
    }
    argv.resize(argc);
    argv.push_back(nullptr);

    ArgumentOutcome outcome = parseShellArguments(argc, argv.data());
    if (outcome.exitNow)
        check(outcome.exitCode == -1 || outcome.exitCode == 1 || outcome.exitCode == 2);
    else
        check(outcome.exitCode == 0);
    // Parsing that ends at the command words leaves the screen as it is.
    if (endsAtCommandWords && !outcome.exitNow)
        check(!outcome.clearScreen);

    // Every word as a -g value and as an option name too.
    for (int i = 0; i < argc; ++i) {
        setScreenMode(argv[i]);
        setOptionFromArgument(argv[i]);
    }
    return 0;
}
