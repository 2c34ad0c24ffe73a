#include "command/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/messages.h"
#include "foundation/options.h"
#include "platform/command_pipes.h"
#include "platform/environment.h"
#include "platform/ipc.h"
#include "platform/processor_search.h"

namespace trelk {

namespace {

std::string processorPath;
// The path list of the search that waits, taken when it was put off.
std::string waitingSearch;
bool searchWaits = false;

// The first COMSPEC entry: "COMSPEC=" and a path of at most 119 bytes, in
// place, so that the start needs no copy of it. Any later or longer one is
// the environment's own copy.
constexpr char COMSPEC_PREFIX[] = "COMSPEC=";
char comspecEntry[sizeof COMSPEC_PREFIX - 1 + 120];
bool comspecEntryUsed = false;

void putComspec(const std::string &path) {
    constexpr size_t prefix = sizeof COMSPEC_PREFIX - 1;
    if (!comspecEntryUsed && path.size() < sizeof comspecEntry - prefix) {
        comspecEntryUsed = true;
        std::memcpy(comspecEntry, COMSPEC_PREFIX, prefix);
        std::memcpy(comspecEntry + prefix, path.c_str(), path.size() + 1);
        platform::keepEnv(comspecEntry);
        return;
    }
    platform::setEnv("COMSPEC", path.c_str());
}

void finishSearch() {
    if (!searchWaits)
        return;
    searchWaits = false;
    std::string found;
    if (platform::findProcessorAlong(waitingSearch.c_str(), found) && found != processorPath) {
        processorPath = found;
        putComspec(found);
    }
    std::string().swap(waitingSearch);
}

} // namespace

const char *commandInterpreterPath() {
    finishSearch();
    return processorPath.c_str();
}

void setCommandInterpreterPath(const char *path) {
    searchWaits = false;
    processorPath = path ? path : "";
}

void useCommandInterpreter(const char *path) {
    setCommandInterpreterPath(path);
    putComspec(processorPath);
}

void putOffCommandInterpreterSearch(const char *list, const char *fallback) {
    useCommandInterpreter(fallback);
    if (list == nullptr)
        return; // no PATH: nothing comes before the fallback
    waitingSearch = list;
    searchWaits = true;
    platform::deferEnvironmentEntry("COMSPEC", finishSearch);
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
    finishSearch();
    if (processorPath.empty()) {
        reportError(ERR_NO_PROCESSOR, "trelk");
        return -1;
    }
    // The whole text is one argument: the processor cuts it itself.
    int result = platform::runProcessor(processorPath.c_str(), text, watch);
    if (result == -1)
        reportText(std::strerror(errno), "trelk", processorPath.c_str());
    return result;
}

} // namespace trelk
