// The one reset: whatever the units were left holding, resetProcessState
// gives each of them back as a fresh process has it, the lowest folder first.

#include "command/alias_table.h"
#include "command/history_list.h"
#include "command/launch.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "foundation/word.h"
#include "interpreter/script_cache.h"
#include "state/exit_value.h"
#include "state/screen_size.h"
#include "state/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace trelk {
namespace {

// Gives a null pointer a visible form, as std::string cannot be built from one; unset and empty
// thus stay different.
std::string text(const char *value) {
    return value != nullptr ? value : "<none>";
}

TEST(ProcessState, OneResetGivesEveryUnitBackAsAFreshProcessHasIt) {
    // `read` turns a unit's state into text so that all kinds compare alike. `change` must give a
    // different text whatever the state was, which is why several entries toggle or add to the
    // present value instead of setting a fixed one.
    struct Unit {
        const char *what;
        std::function<std::string()> read;
        std::function<void()> change;
    } units[] = {
        {"option", [] { return std::to_string(opt::noclobber); },
         [] { opt::noclobber = !opt::noclobber; }},
        {"alias",
         [] {
             return std::to_string(findAlias(Word{4, "zz9q"}) != nullptr);
         },
         [] { defineAlias("zz9q", "echo planted"); }},
        {"shell variable", [] { return text(getVariable("TRELK_STATE_TEST")); },
         [] { setVariable("TRELK_STATE_TEST", "left over"); }},
        {"history", [] { return std::to_string(history_count()); },
         [] { history_add("left over"); }},
        {"exit value", [] { return std::to_string(lastExitValue()); },
         [] { setLastExitValue(lastExitValue() + 7); }},
        {"message", [] { return text(messageText(ERR_INTERNAL)); },
         [] { setMessage(ERR_INTERNAL, "left over"); }},
        {"script cache", [] { return text(scriptCacheFind("zz9q")); },
         [] { scriptCacheRemember("zz9q", "/bin/left-over"); }},
        {"screen size",
         [] { return std::to_string(screenWidth()) + "x" + std::to_string(screenHeight()); },
         [] { setScreenSize(screenWidth() + 3, screenHeight() + 5); }},
        {"character rules", [] { return std::to_string(utf8Characters()); },
         [] { setUtf8Characters(!utf8Characters()); }},
        {"processor", [] { return text(commandInterpreterPath()); },
         [] { setCommandInterpreterPath("/left/over/trelk-cmd"); }},
    };
    // Tests run earlier in this process may have left something behind, so the baseline is taken
    // after a reset.
    resetProcessState();
    std::vector<std::string> fresh;
    for (const Unit &u : units)
        fresh.push_back(u.read());
    // All units are changed before the next reset, so a single call has to restore them together.
    // The EXPECT_NE keeps an entry from passing without testing anything. `u` refers to the array
    // element itself, so `&u - units` is its index in `fresh`.
    for (const Unit &u : units) {
        u.change();
        EXPECT_NE(u.read(), fresh[&u - units]) << u.what << ": the change changed nothing";
    }
    resetProcessState();
    for (const Unit &u : units)
        EXPECT_EQ(u.read(), fresh[&u - units]) << u.what;
}

// Registered here in the opposite order of their folders.
std::string resetOrder;
void resetHigh() {
    resetOrder += "session ";
}
void resetLow() {
    resetOrder += "foundation ";
}
// Registered for the whole test program, so these two also run in the resets of the test above.
// Run in order of registration, they would give "session foundation ".
TRELK_RESET(Layer::session, resetHigh);
TRELK_RESET(Layer::foundation, resetLow);

TEST(ProcessState, ResetsRunFromTheLowestFolderUp) {
    // Every earlier reset has appended to the string as well; only the next one is to be seen.
    resetOrder.clear();
    resetProcessState();
    EXPECT_EQ(resetOrder, "foundation session ");
}

} // namespace
} // namespace trelk
