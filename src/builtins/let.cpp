#include "builtins/let.h"

#include <string>

#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/chr_buffer.h"
#include "foundation/hash.h"
#include "foundation/multibyte.h"
#include "state/variables.h"

namespace trelk {

namespace {

void showVariable(FILE *out, const char *name) {
    const LocalVar *var = findShellVariable(name);
    if (var == nullptr) {
        // Only the shell's own variables are shown: the environment is
        // what `set` lists.
        std::fprintf(out, "%s=\n", name);
        return;
    }
    std::fprintf(out, "%s=%s\n", var->name.c_str(), var->value.c_str());
}

} // namespace

int letCommand(FILE *, Parameter &param) {
    FILE *out = commandOutput(param, "let");
    if (out == nullptr)
        return 1;
    if (param.argc <= 1) {
        HashIterator it;
        for (bool more = it.first(variableTable()); more; more = it.next()) {
            const LocalVar *var = static_cast<const LocalVar *>(it.value());
            std::fprintf(out, "%s=%s\n", var->name.c_str(), var->value.c_str());
        }
        return 0;
    }
    for (int i = 1; i < param.argc; ++i) {
        // Unquoted as file names are: carets stay, so a value can hold them.
        std::string text = redirectName(param.words[i]);
        size_t sign = text.find('=');
        if (sign == std::string::npos) {
            showVariable(out, text.c_str());
        } else {
            std::string name = text.substr(0, sign);
            // NAME= with nothing after the sign removes the variable.
            setVariable(name.c_str(), sign + 1 == text.size() ? nullptr : text.c_str() + sign + 1);
        }
    }
    return 0;
}

} // namespace trelk
