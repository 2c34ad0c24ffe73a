// The start-up file: found in the current directory or HOME, and run only
// when no one but the user could have written it.

#include "session/startup_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/source.h"
#include "command/builtin_table.h"
#include "foundation/messages.h"
#include "interpreter/executor.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "state/exit_value.h"
#include "state/variables.h"

namespace trelk {

namespace {

const char *const startupNames[] = {".trelk", "_trelk", "trelk.rc"};

// Why a start-up file must not run, or null: it runs with the user's rights,
// so only the user may have written it.
const char *untrustedReason(const platform::FileStatus &status) {
    if (!status.ownedByUser)
        return "not run: it belongs to another user";
    if (status.othersMayWrite)
        return "not run: group or others may write to it";
    return nullptr;
}

// A start-up file that exists; one that someone else could have written is
// reported and passed over.
bool usableStartupFile(const char *path) {
    platform::FileStatus status;
    if (platform::fileStatus(path, &status) != 0)
        return false;
    if (const char *reason = untrustedReason(status)) {
        reportText(reason, "trelk", path);
        return false;
    }
    return true;
}

} // namespace

char *findStartupFile() {
    for (const char *name : startupNames)
        if (usableStartupFile(name))
            return strdup(name);
    const char *home = getVariable("HOME");
    if (home == nullptr)
        return nullptr;
    std::string base(home);
    const char *last = lastChar(home);
    if (last != nullptr &&
        !(charLength(last) == 1 && (*last == '\\' || *last == '/' || *last == ':')))
        base += platform::PATH_SEPARATOR;
    for (const char *name : startupNames) {
        std::string path = base + name;
        if (usableStartupFile(path.c_str()))
            return strdup(path.c_str());
    }
    return nullptr;
}

void runStartupFile() {
    HeapText found(findStartupFile());
    if (!found)
        return;
    const std::string path = found.get();
    FILE *file = platform::openFile(path.c_str(), "r");
    if (file != nullptr) {
        // The file read is the one checked, even if the name was replaced
        // in between.
        platform::FileStatus status;
        const char *reason =
            platform::streamStatus(file, &status) != 0 ? "not run" : untrustedReason(status);
        if (reason != nullptr) {
            reportText(reason, "trelk", path.c_str());
            std::fclose(file);
            file = nullptr;
        }
    }
    if (file == nullptr)
        return;
    StrBuffer line;
    bool more = readScriptLine(line, file);
    if (more && isRexxProgram(line.text())) {
        std::fclose(file);
        run_rexx(path.c_str(), {});
        return;
    }
    for (; more; more = readScriptLine(line, file)) {
        if (execute(file, line.text()) == RESULT_LEAVE_SHELL) {
            takeExitCode(); // it ends only the start-up file
            break;
        }
    }
    std::fclose(file);
}

} // namespace trelk
