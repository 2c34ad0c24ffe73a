#include "session/startup.h"

#include <cstdio>
#include <string>

#include "builtins/commands.h"
#include "foundation/rarely_touched.h"
#include "interpreter/executor.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/streams.h"
#include "platform/terminal_settings.h"
#include "session/arguments.h"
#include "session/banner.h"
#include "session/command_processor.h"
#include "session/loops.h"
#include "session/startup_file.h"
#include "session/usage.h"
#include "state/directory_state.h"
#include "state/exit_value.h"
#include "state/interrupt.h"
#include "state/variables.h"

namespace trelk {

void initialiseCharacterTables() {
    resetCharTables();
    // The lead and trail bytes, known without loading the locale where its
    // name tells them; the page's number is looked up when first needed.
    const int bytes = platform::byteRangesCodePage();
    setLeadByteRanges(platform::leadByteRanges(bytes), platform::trailByteRanges(bytes));
    setUtf8CharactersLater([] { return platform::queryCodePage() == 1208; });
    setCodePointColumns(platform::codePointColumns);
}

void atExit() {
    if (const char *command = getVariable("ATEXIT")) {
        // The value may change while it runs.
        std::string text(command);
        execute(stdin, text.c_str());
    } else {
        std::fputs("\nGood bye!\n", stdout);
    }
    std::fflush(stdout);
}

namespace {

int runShell(int argc, char **argv) {
    // The shell always runs in a protected-mode session here, so the check
    // for one (error 30) has nothing to refuse.
    // Before anything is opened: a closed standard stream would otherwise be
    // taken over by the first file the shell opens.
    platform::occupyStandardDescriptors();
    initialiseCharacterTables();
    registerBuiltinCommands();
    // A caller that cleared the environment (env -i) left no PATH: the
    // system's standard one then serves the shell and the programs it starts,
    // as it does in other shells.
    if (platform::getEnv("PATH") == nullptr)
        platform::setEnv("PATH", platform::standardSearchPath());
    // Before the drives exist, PATH and the executable's own place are host
    // paths as they stand. The processor's path stays a host path: children
    // read COMSPEC as one, and it names the same file whatever drive is
    // current.
    if (findCommandProcessor() != 0)
        return -1;
    platform::initDrivesAndLendDirectory();
    updateCwdVariable();
    TRELK_RARELY_TOUCHED static char outputBuffer[5120];
    std::setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);
    // The key set "trelk" is made when a key binding is first looked up or
    // changed: a run that edits no line never needs it.

    ArgumentOutcome arguments = parseShellArguments(argc, argv);
    if (arguments.exitNow) {
        std::fflush(stdout);
        return arguments.exitCode;
    }
    bool terminal = platform::isTerminal(stdin);
    if (terminal && !quietStart())
        showBanner(arguments.clearScreen);
    if (startupFileWanted())
        runStartupFile();
    int rc = terminal ? interactiveLoop() : nonInteractiveLoop(stdin);
    std::fflush(stdout);
    return rc;
}

} // namespace

int shellMain(int argc, char **argv) {
    switch (informationRequest(argc, argv)) {
    case INFO_HELP:
        std::fputs(usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case INFO_VERSION:
        std::fputs(VERSION_LINE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case INFO_NONE:
        break;
    }
    int result = runShell(argc, argv);
    // Ctrl+C that stopped a -c text or a script ends the shell by the same
    // signal, so that a caller that waits for it (a loop of its own, xargs)
    // stops as well.
    if (result == RESULT_INTERRUPTED && interruptSignalled())
        platform::exitAsInterrupted();
    return processExitCode(result);
}

} // namespace trelk
