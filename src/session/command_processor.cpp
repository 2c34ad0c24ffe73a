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

bool holdsOnlyAbsoluteEntries(const char *list) {
    return !platform::forEachListEntry(
        list, [](const char *entry, std::size_t) { return entry[0] != '/'; });
}

} // namespace

int findCommandProcessor() {
    const char *list = platform::getEnv("PATH");
    std::string path;
    // When the processor beside the shell shows that the search cannot fail,
    // the walk along PATH, which may still find another one first, waits
    // until the processor or COMSPEC is first needed: a run that starts no
    // program and never looks at COMSPEC never pays for it. It walks the
    // PATH of now; a relative entry would follow later changes of directory,
    // so such a PATH is walked at once.
    bool walked = false;
    if (holdsOnlyAbsoluteEntries(list) && platform::processorSearchCannotFail(list, path, walked)) {
        if (walked)
            useCommandInterpreter(path.c_str());
        else
            putOffCommandInterpreterSearch(list, path.c_str());
        return 0;
    }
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
