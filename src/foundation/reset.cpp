// The one registry of resets: the entries that TRELK_RESET leaves in the
// section "trelk_resets", between the bounds the linker gives that section
// (weak, so that a program without any entry still links).

#include "foundation/reset.h"

extern "C" {
[[gnu::weak]] extern const trelk::ResetEntry __start_trelk_resets[];
[[gnu::weak]] extern const trelk::ResetEntry __stop_trelk_resets[];
}

namespace trelk {

void resetProcessState() {
    for (int layer = static_cast<int>(Layer::foundation);
         layer <= static_cast<int>(Layer::processor); ++layer)
        for (const ResetEntry *entry = __start_trelk_resets; entry != __stop_trelk_resets; ++entry)
            if (static_cast<int>(entry->layer) == layer)
                entry->reset();
}

} // namespace trelk
