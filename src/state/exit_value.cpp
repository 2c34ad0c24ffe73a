/*
 * Keeps the last result and the pending exit code as two separate values, so taking one leaves the
 * other alone, and maps results to process exit codes.
 */
#include "state/exit_value.h"
#include "foundation/reset.h"

namespace trelk {

namespace {

int lastExit = 0;
int exitCode = 0;

void resetExitValue() {
    lastExit = 0;
    exitCode = 0;
}
TRELK_RESET(Layer::command, resetExitValue);

} // namespace

int lastExitValue() {
    return lastExit;
}

void setLastExitValue(int value) {
    lastExit = value;
}

void setExitCode(int code) {
    exitCode = code;
}

int takeExitCode() {
    int code = exitCode;
    exitCode = 0;
    return code;
}

int processExitCode(int result) {
    // Tested before the mask: the low byte of -32766 is 2.
    if (result == RESULT_INTERRUPTED)
        return 130;
    int code = static_cast<int>(static_cast<unsigned>(result) & 255u);
    return code == 0 && result != 0 ? 255 : code;
}

} // namespace trelk
