#pragma once
// The names by which users and start-up files refer to keys ("CTRL_A",
// "ALT_F4", "SHIFT_INS"), found without regard to case.

namespace trelk {

struct KeyName {
    const char *name;
    int code;
};

// The table in its order (sorted, letters folded to lower case).
const KeyName *keyNameTable(int *count);
// The row of the name, or null.
const KeyName *findKeyName(const char *name);
// The first row in table order with the code (8 gives BACKSPACE, 13 CTRL_M),
// or null.
const KeyName *keyNameOf(int code);

} // namespace trelk
