// Environment access. The host's setenv copies name and value, so the
// environment never keeps a caller's buffer: a caller may free or reuse it
// right after the call (no need to hand over a block that the environment
// keeps).
//
// An entry longer than the host hands to a new program is refused: Linux
// starts no program whose environment holds a string of 128 KiB or more,
// so one such variable would leave the shell unable to run anything.

#include "platform/environment.h"

#include "foundation/reset.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace trelk::platform {

namespace {

unsigned changes = 0;

// The entries that are put in only when something could see them, in the
// order they were deferred.
struct Deferred {
    const char *name;
    void (*publish)();
};
constexpr int MAX_DEFERRED = 4;
Deferred deferred[MAX_DEFERRED];
int deferredCount = 0;

// Takes the entry out before it runs: what it does may look at its own name.
void publishAt(int i) {
    void (*publish)() = deferred[i].publish;
    --deferredCount;
    for (int j = i; j < deferredCount; ++j)
        deferred[j] = deferred[j + 1];
    publish();
}

void publishIfNamed(const char *name) {
    for (int i = 0; i < deferredCount; ++i)
        if (std::strcmp(name, deferred[i].name) == 0) {
            publishAt(i);
            return;
        }
}

// The name of a "NAME=value" assignment the environment may take, once what
// waits for that name is made and the change is counted; false for one it
// refuses.
bool takeAssignment(const char *assignment, std::string &name) {
    const char *eq = assignment ? std::strchr(assignment, '=') : nullptr;
    if (!eq || eq == assignment || std::strlen(assignment) > MAX_ENVIRONMENT_ENTRY)
        return false;
    name.assign(assignment, static_cast<size_t>(eq - assignment));
    publishIfNamed(name.c_str());
    ++changes;
    return true;
}

} // namespace

void deferEnvironmentEntry(const char *name, void (*publish)()) {
    for (int i = 0; i < deferredCount; ++i)
        if (std::strcmp(name, deferred[i].name) == 0) {
            deferred[i].publish = publish;
            return;
        }
    if (deferredCount == MAX_DEFERRED) {
        publish();
        return;
    }
    deferred[deferredCount++] = {name, publish};
}

void publishDeferredEntries() {
    while (deferredCount > 0)
        publishAt(0);
}

namespace {
void forgetDeferredEntries() {
    deferredCount = 0;
}
} // namespace
TRELK_RESET(Layer::platform, forgetDeferredEntries);

void noticeEnvironmentChanges() {
    // Nothing short of comparing every entry's text shows what a library did
    // to the environment (the C library may hand back the very string it
    // held before), so the change is simply counted.
    ++changes;
}

const char *getEnv(const char *name) {
    return name ? std::getenv(name) : nullptr;
}

unsigned environmentGeneration() {
    return changes;
}

int putEnv(const char *assignment) {
    std::string name;
    if (!takeAssignment(assignment, name))
        return -1;
    return ::setenv(name.c_str(), assignment + name.size() + 1, 1) == 0 ? 0 : -1;
}

int keepEnv(const char *assignment) {
    std::string name;
    if (!takeAssignment(assignment, name))
        return -1;
    return ::putenv(const_cast<char *>(assignment)) == 0 ? 0 : -1;
}

int setEnv(const char *name, const char *value) {
    if (!name || !*name || std::strchr(name, '=') ||
        std::strlen(name) + 1 + (value ? std::strlen(value) : 0) > MAX_ENVIRONMENT_ENTRY)
        return -1;
    publishIfNamed(name);
    ++changes;
    return ::setenv(name, value ? value : "", 1) == 0 ? 0 : -1;
}

int unsetEnv(const char *name) {
    if (!name || !*name)
        return -1;
    publishIfNamed(name);
    if (!std::getenv(name))
        return -1;
    ++changes;
    return ::unsetenv(name) == 0 ? 0 : -1;
}

const char *const *environmentList() {
    static const char *const empty[] = {nullptr};
    return environ ? environ : empty;
}

} // namespace trelk::platform
