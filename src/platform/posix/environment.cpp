// Environment access. The host's setenv copies name and value, so the
// environment never keeps a caller's buffer: a caller may free or reuse it
// right after the call (no need to hand over a block that the environment
// keeps).
//
// An entry longer than the host hands to a new program is refused: Linux
// starts no program whose environment holds a string of 128 KiB or more,
// so one such variable would leave the shell unable to run anything.

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace trelk::platform {

const char *getEnv(const char *name) {
    return name ? std::getenv(name) : nullptr;
}

namespace {

unsigned changes = 0;

} // namespace

unsigned environmentGeneration() {
    return changes;
}

int putEnv(const char *assignment) {
    const char *eq = assignment ? std::strchr(assignment, '=') : nullptr;
    if (!eq || eq == assignment || std::strlen(assignment) > MAX_ENVIRONMENT_ENTRY)
        return -1;
    std::string name(assignment, static_cast<size_t>(eq - assignment));
    ++changes;
    return ::setenv(name.c_str(), eq + 1, 1) == 0 ? 0 : -1;
}

int setEnv(const char *name, const char *value) {
    if (!name || !*name || std::strchr(name, '=') ||
        std::strlen(name) + 1 + (value ? std::strlen(value) : 0) > MAX_ENVIRONMENT_ENTRY)
        return -1;
    ++changes;
    return ::setenv(name, value ? value : "", 1) == 0 ? 0 : -1;
}

int unsetEnv(const char *name) {
    if (!name || !*name || !std::getenv(name))
        return -1;
    ++changes;
    return ::unsetenv(name) == 0 ? 0 : -1;
}

const char *const *environmentList() {
    static const char *const empty[] = {nullptr};
    return environ ? environ : empty;
}

} // namespace trelk::platform
