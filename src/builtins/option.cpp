/*
 * Words go to setOption one at a time from left to right, and the listing prints the same +NAME or
 * -NAME form that the command reads.
 */
#include "builtins/option.h"

#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/chr_buffer.h"
#include "foundation/options.h"

namespace trelk {

int optionCommand(FILE *, Parameter &param) {
    FILE *out = commandOutput(param, "option");
    if (out == nullptr)
        return 1;
    if (param.argc <= 1) {
        for (const OptionRow *row = optionTable(); row->name != nullptr; ++row)
            std::fprintf(out, "%c%s\n", optionIsOn(*row) ? '+' : '-', row->name);
        return 0;
    }
    for (int i = 1; i < param.argc; ++i) {
        StrBuffer word;
        copyArgument(param, i, word, 0);
        const char *name = word.text();
        bool on = true;
        if (*name == '-') {
            on = false;
            ++name;
        } else if (*name == '+') {
            ++name;
        }
        // The first unknown name ends the command, but earlier words stay applied: in `+a -zz b`
        // with zz unknown, a is set and b is not reached.
        if (setOption(name, on) != 0) {
            std::fprintf(out, "%s : no such option.\n", name);
            return 1;
        }
    }
    return 0;
}

} // namespace trelk
