#include "state/interrupt.h"

#include <csignal>

#include "foundation/reset.h"
#include "platform/host.h"

namespace trelk {

namespace {

volatile std::sig_atomic_t interruptFlag = 0;
bool installed = false;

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
TRELK_RESET(Layer::command, clearInterrupt);
void installInterruptHandler() {
    // The handler stays installed (nothing else in the shell changes SIGINT;
    // children get the default action from the launcher), so one system
    // call at the first line is enough.
    if (installed)
        return;
    platform::setInterruptHandler(onInterrupt);
    installed = true;
}

} // namespace trelk
