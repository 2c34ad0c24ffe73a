#pragma once
// The names by which users and start-up files refer to keys ("CTRL_A",
// "ALT_F4", "SHIFT_INS"), found without regard to case.

#include "foundation/multibyte.h"

namespace trelk {

// The row of a table sorted by `name` (letters folded to lower case) whose
// name is `name` in any case; null when none is.
template <typename Row> const Row *findSortedName(const Row *rows, int count, const char *name) {
    int low = 0, high = count - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int d = compareNoCase(name, rows[mid].name);
        if (d == 0)
            return &rows[mid];
        if (d < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}

// The names are held in the rows, not pointed at: a table of pointers is
// patched by the loader at every start, names and all.
struct KeyName {
    char name[18]; // the longest name and its NUL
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
