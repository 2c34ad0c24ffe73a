/*
 * Defines the option variables and the table that finds them by name, all expanded from the one
 * TRELK_OPTIONS list. setOption and resetOptions write through the row's pointer, so code reading
 * the plain int sees the change at once.
 */
#include "foundation/options.h"

#include "foundation/multibyte.h"
#include "foundation/reset.h"

namespace trelk {

namespace opt {
// Each starts at its default before anything runs.
#define TRELK_DEFINE_OPTION(name, on, onValue, offValue) int name = (on) ? (onValue) : (offValue);
TRELK_OPTIONS(TRELK_DEFINE_OPTION)
#undef TRELK_DEFINE_OPTION
} // namespace opt

namespace {

#define TRELK_OPTION_ROW(name, on, onValue, offValue) {#name, &opt::name, onValue, offValue},
const OptionRow table[] = {TRELK_OPTIONS(TRELK_OPTION_ROW){nullptr, nullptr, 0, 0}};
#undef TRELK_OPTION_ROW

#define TRELK_OPTION_DEFAULT(name, on, onValue, offValue) on,
const bool defaultOn[] = {TRELK_OPTIONS(TRELK_OPTION_DEFAULT)};
#undef TRELK_OPTION_DEFAULT

} // namespace

const OptionRow *optionTable() {
    return table;
}

// Compares with onValue rather than testing for nonzero, because complete_tail_slash holds a
// backslash, also nonzero, when off.
bool optionIsOn(const OptionRow &row) {
    return *row.variable == row.onValue;
}

int setOption(const char *name, bool on) {
    for (const OptionRow *row = table; row->name != nullptr; ++row) {
        if (compareNoCase(row->name, name) == 0) {
            *row->variable = on ? row->onValue : row->offValue;
            return 0;
        }
    }
    return -1;
}

// Index i pairs each row with its default, as both arrays follow the same list; the closing null
// row has no default and ends the loop first.
void resetOptions() {
    int i = 0;
    for (const OptionRow *row = table; row->name != nullptr; ++row, ++i)
        *row->variable = defaultOn[i] ? row->onValue : row->offValue;
}
TRELK_RESET(Layer::foundation, resetOptions);

} // namespace trelk
