// Where the command processor is: along PATH, else beside the running
// executable.

#include "platform/processor_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#if defined(__linux__)
#include <sys/auxv.h>
#endif
#include <sys/stat.h>

#include "platform/host.h"
#include "platform/paths.h"
#include "platform/posix/spawn.h"

namespace trelk::platform {

namespace {

// The absolute path this program was started by, when it names the
// program file itself rather than a link to it: its directory is the one
// the running executable lies in, learnt without reading /proc/self/exe,
// which costs a fresh process more than all the rest of the processor
// search. A relative path is left to /proc: the working directory may have
// changed since.
bool startedByPlainPath(std::string &path) {
#if defined(__linux__)
    const char *started = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
    struct stat st;
    if (started == nullptr || started[0] != '/' || ::lstat(started, &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    path = started;
    return true;
#else
    (void)path;
    return false;
#endif
}

// Its own buffer stays off the stack of the common path.
[[gnu::noinline]] bool linkedExecutablePath(std::string &path) {
    char self[MAX_PATH_LENGTH];
    if (executablePath(self, sizeof self) != 0)
        return false;
    path = self;
    return true;
}

// Where the processor would be in the directory of the shell's own
// executable.
bool pathBesideThisProgram(std::string &path) {
    if (!startedByPlainPath(path) && !linkedExecutablePath(path))
        return false;
    path.erase(path.rfind('/') + 1);
    path += PROCESSOR_NAME;
    return true;
}

// The processor in the directory of the shell's own executable.
bool besideThisProgram(std::string &found) {
    return pathBesideThisProgram(found) && isExecutableFile(found);
}

} // namespace

bool processorPathBesideThisProgram(std::string &out) {
    return pathBesideThisProgram(out);
}

bool findProcessorAlong(const char *list, std::string &out) {
    return resolveAlong(list, PROCESSOR_NAME, out);
}

int findProcessor(std::string &out) {
    return findProcessorAlong(std::getenv("PATH"), out) || besideThisProgram(out) ? 0 : -1;
}

int findProcessor(char *out, int size) {
    if (!out || size <= 0)
        return -1;
    std::string found;
    if (findProcessor(found) != 0)
        return -1;
    if (found.size() >= static_cast<std::size_t>(size))
        return -1;
    std::memcpy(out, found.c_str(), found.size() + 1);
    return 0;
}

} // namespace trelk::platform
