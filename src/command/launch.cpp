/*
 * Holds the command processor's path and runs command text: the shorter overloads fill in defaults
 * and end in the three-argument one, which tries a direct start before the processor.
 */
#include "command/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command/launch_direct.h"
#include "foundation/messages.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "platform/command_pipes.h"
#include "platform/environment.h"
#include "platform/ipc.h"
#include "platform/processor_search.h"

namespace trelk {

namespace {

std::string processorPath;

} // namespace

const char *commandInterpreterPath() {
    return processorPath.c_str();
}

void setCommandInterpreterPath(const char *path) {
    // Null becomes the empty path, with which a run reports ERR_NO_PROCESSOR and returns -1.
    processorPath = path ? path : "";
}

namespace {
void forgetCommandInterpreter() {
    processorPath.clear();
}
} // namespace
TRELK_RESET(Layer::command, forgetCommandInterpreter);

void useCommandInterpreter(const char *path) {
    setCommandInterpreterPath(path);
    // Passes the stored copy, so a null path reaches setEnv as an empty string.
    platform::setEnv("COMSPEC", processorPath.c_str());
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
    // Comes before the path check, so the text is shown even when no processor is set.
    if (echo && opt::echo)
        std::printf("%s\n", text);
    if (processorPath.empty()) {
        reportError(ERR_NO_PROCESSOR, "trelk");
        return -1;
    }
    // The processor gets the text only when the direct start returns false, so no line runs twice.
    int result = -1;
    // The whole text is one argument: the processor cuts it itself.
    if (!runProgramDirectly(processorPath.c_str(), text, watch, &result))
        result = platform::runProcessor(processorPath.c_str(), text, watch);
    // Reads errno as the failed run left it: a call put in between could change the message.
    if (result == -1)
        reportText(std::strerror(errno), "trelk", processorPath.c_str());
    return result;
}

} // namespace trelk
