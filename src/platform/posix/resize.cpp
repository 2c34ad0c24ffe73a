// Size changes of the controlling terminal, counted by a SIGWINCH handler.

#include <csignal>

#include "platform/terminal_settings.h"

namespace trelk::platform {

namespace {

volatile std::sig_atomic_t resizes = 0;
bool watching = false;

void onResize(int) {
    resizes = resizes + 1;
}

} // namespace

unsigned terminalResizeCount() {
    if (!watching) {
        struct sigaction action {};
        action.sa_handler = onResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGWINCH, &action, nullptr);
        watching = true;
    }
    return static_cast<unsigned>(resizes);
}

} // namespace trelk::platform
