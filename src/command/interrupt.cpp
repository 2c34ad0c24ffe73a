/*
 * Latches an interrupt in one flag: the handler and signalInterrupt set it, and it stays set,
 * however often it is polled, until clearInterrupt.
 */
#include "command/interrupt.h"

#include <csignal>

#include "platform/platform.h"

namespace trelk {

namespace {

volatile std::sig_atomic_t interruptFlag = 0;

void onInterrupt(int) {
    interruptFlag = 1;
}

} // namespace

bool interruptSignalled() {
    return interruptFlag != 0;
}
void signalInterrupt() {
    interruptFlag = 1;
}
void clearInterrupt() {
    interruptFlag = 0;
}
void installInterruptHandler() {
    platform::setInterruptHandler(onInterrupt);
}

} // namespace trelk
