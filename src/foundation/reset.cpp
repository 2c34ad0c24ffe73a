// The one registry of resets. It is filled while the program's objects are
// initialised, before main, so it is a plain array that needs no
// initialisation of its own.

#include "foundation/reset.h"
#include "foundation/messages.h"

#include <cstdio>
#include <cstdlib>

namespace trelk {

namespace {

struct Registered {
    Layer layer;
    ResetFunction reset;
};
constexpr int MAX_RESETS = 64;
Registered registry[MAX_RESETS];
int registeredCount = 0;

} // namespace

bool registerReset(Layer layer, ResetFunction reset) {
    if (registeredCount == MAX_RESETS) {
        // A unit's state that no reset reaches would leak from one test into
        // the next: fail loudly while the program starts.
        reportText("too many resets registered", "trelk");
        std::abort();
    }
    registry[registeredCount++] = {layer, reset};
    return true;
}

void resetProcessState() {
    for (int layer = static_cast<int>(Layer::foundation);
         layer <= static_cast<int>(Layer::processor); ++layer)
        for (int i = 0; i < registeredCount; ++i)
            if (static_cast<int>(registry[i].layer) == layer)
                registry[i].reset();
}

} // namespace trelk
