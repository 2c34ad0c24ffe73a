#include "builtins/history.h"

#include "command/history_list.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/number.h"

#include "platform/terminal_settings.h"

#include <cctype>
#include <string>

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
    int steps = 0;
    while (e != nullptr && steps + 1 < n && e->older->text != nullptr) {
        e = e->older;
        ++steps;
    }
    // Asked once, and written in blocks: the shell's standard output is
    // line-buffered, which would cost a write per entry.
    const bool terminal = platform::isTerminal(out);
    const size_t blockSize = 1 << 16;
    std::string block;
    block.reserve(blockSize + 256);
    for (; e != nullptr && !std::ferror(out); e = e->newer, --steps) {
        char number[16];
        int n = std::snprintf(number, sizeof number, "%4d : ", count - steps);
        block.append(number, static_cast<size_t>(n));
        appendCaretString(block, e->text, terminal);
        block += '\n';
        if (block.size() >= blockSize || e->newer == nullptr) {
            std::fwrite(block.data(), 1, block.size(), out);
            block.clear();
        }
    }
    return 0;
}

} // namespace trelk
