/*
 * Holds one static int, initially 0, that each store overwrites.
 */
#include "command/exit_value.h"

namespace trelk {

namespace {

int lastExit = 0;

} // namespace

int lastExitValue() {
    return lastExit;
}

void setLastExitValue(int value) {
    lastExit = value;
}

} // namespace trelk
