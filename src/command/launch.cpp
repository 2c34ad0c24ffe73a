#include "command/launch.h"

#include <cstdio>
#include <string>

#include "foundation/options.h"
#include "platform/ipc.h"
#include "platform/platform.h"

namespace trelk {

namespace {
std::string processorPath;
}

const char *commandInterpreterPath() {
    return processorPath.c_str();
}
void setCommandInterpreterPath(const char *path) {
    processorPath = path ? path : "";
}

int runThroughCommandInterpreter(const char *text) {
    return runThroughCommandInterpreter(text, true);
}

int runThroughCommandInterpreter(const char *text, bool echo) {
    return runThroughCommandInterpreter(text, echo, nullptr);
}

int runThroughCommandInterpreter(const char *text, bool echo, const platform::ChildWatch *watch) {
    if (text == nullptr)
        return -1;
    if (echo && opt::echo)
        std::printf("%s\n", text);
    if (processorPath.empty())
        return -1;
    // The whole text is one argument: the processor cuts it itself.
    const char *argv[] = {processorPath.c_str(), "/C", text, nullptr};
    return platform::spawnWait(argv, watch);
}

} // namespace trelk
