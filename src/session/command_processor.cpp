// Finding the command processor at start-up.

#include "session/command_processor.h"

#include <cstring>
#include <string>

#include "command/launch.h"
#include "foundation/messages.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/processor_search.h"

namespace trelk {

namespace {

// Apart, so that the usual absolute path takes no room for it on the stack.
[[gnu::noinline]] std::string inWorkingDirectory(const std::string &path) {
    char here[platform::MAX_PATH_LENGTH];
    if (platform::hostDirectory(here, sizeof here) != 0)
        return path;
    return std::string(here) + (here[std::strlen(here) - 1] == '/' ? "" : "/") + path;
}

} // namespace

int findCommandProcessor() {
    std::string path;
    if (platform::findProcessor(path) != 0) {
        reportError(ERR_NO_PROCESSOR, "trelk");
        return -1;
    }
    // A relative PATH entry must not follow later directory changes.
    if (path[0] != '/')
        path = inWorkingDirectory(path);
    useCommandInterpreter(path.c_str());
    return 0;
}

} // namespace trelk
