/*
 * Prints the newest history entries by walking back from the newest one and then forward again,
 * numbering each line by its distance from the newest.
 */
#include "builtins/history.h"

#include "command/history_list.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/number.h"

#include <cctype>

namespace trelk {

int history_command(FILE *, Parameter &param) {
    int count = history_count();
    int n = count;
    if (param.argc > 1) {
        StrBuffer arg;
        copyArgument(param, 1, arg, 0);
        n = decimalPrefix(arg.text());
        if (n <= 0)
            n = count;
    }
    FILE *out = commandOutput(param, "history");
    if (out == nullptr)
        return 1;
    // Step back to the oldest entry to show, then print towards the newest.
    const history_entry *e = history_newest();
    // Distance of e from the newest entry. With count 10 and n 3 it climbs to 2, then falls to 0,
    // so the lines are numbered 8, 9 and 10.
    int steps = 0;
    while (e != nullptr && steps + 1 < n && e->older->text != nullptr) {
        e = e->older;
        ++steps;
    }
    for (; e != nullptr; e = e->newer, --steps) {
        std::fprintf(out, "%4d : ", count - steps);
        put_caret_string(e->text, out);
        std::putc('\n', out);
    }
    return 0;
}

} // namespace trelk
