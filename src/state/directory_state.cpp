/*
 * Holds the previous directory's text and keeps the shell variable CWD in step with directory
 * changes. changeDirectory refreshes CWD only after the platform call succeeds. It does not call
 * setPreviousDirectory, so recording the directory being left is a separate step.
 */
#include "state/directory_state.h"

#include <cstring>

#include "files/current_directory.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/rarely_touched.h"
#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "state/variables.h"

namespace trelk {

namespace {

// Empty until first set: "." is read in its place, so that the array takes
// no room in the program file and no page at start-up.
TRELK_RARELY_TOUCHED char previous[PREVIOUS_DIRECTORY_SIZE];
// Kept apart from the text because a null or empty path stores "", which previousDirectory() then
// returns instead of ".".
bool previousSet = false;

} // namespace

void updateCwdVariable() {
    char cwd[CURRENT_DIRECTORY_SIZE];
    if (read_current_directory(cwd, sizeof cwd) != 0)
        setVariable("CWD", "(cannot get current dir)");
    else
        setVariable("CWD", cwd);
}

int changeDirectory(const char *path) {
    if (path == nullptr)
        return -1;
    // The first test keeps an empty path from being read past its NUL.
    if (path[0] != '\0' && path[1] == ':' && !platform::isDriveMapped(path[0])) {
        reportError(ERR_NO_DRIVE, path);
        return -1;
    }
    int rc = platform::changeDirectory(path);
    if (rc != platform::PATH_OK)
        return rc;
    updateCwdVariable();
    return 0;
}

const char *previousDirectory() {
    return previousSet ? previous : ".";
}

void setPreviousDirectory(const char *path) {
    if (path == nullptr)
        path = "";
    int used = 0;
    for (const char *p = path; *p != '\0';) {
        int n = charLength(p);
        // Using >= keeps one byte for the NUL: with two bytes left, a two-byte character is
        // dropped whole.
        if (used + n >= PREVIOUS_DIRECTORY_SIZE)
            break;
        std::memcpy(previous + used, p, static_cast<size_t>(n));
        used += n;
        p += n;
    }
    previous[used] = '\0';
    previousSet = true;
}

void resetDirectoryState() {
    setPreviousDirectory(".");
}
TRELK_RESET(Layer::command, resetDirectoryState);

} // namespace trelk
