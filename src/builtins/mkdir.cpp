#include "builtins/mkdir.h"

#include <string>

#include "command/lexer.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "platform/file_status.h"
#include "platform/paths.h"

namespace trelk {

namespace {

// The word unquoted, without one trailing separator (the last character is
// judged with double-byte characters whole). A lone separator stays: it
// names the root.
std::string stripTrailingSeparator(const Parameter &param, int index) {
    StrBuffer word;
    copyArgument(param, index, word, 0);
    std::string name = word.text();
    const char *last = lastChar(name.c_str());
    if (last != nullptr && last != name.c_str() && charLength(last) == 1 &&
        platform::isPathSeparator(*last))
        name.pop_back();
    return name;
}

} // namespace

int mkdirCommand(FILE *, Parameter &param) {
    for (int i = 1; i < param.argc; ++i) {
        std::string name = stripTrailingSeparator(param, i);
        if (platform::makeDirectory(name.c_str()) != 0) {
            reportError(ERR_CANT_MKDIR, name.c_str());
            return 1;
        }
    }
    return 0;
}

int rmdirCommand(FILE *, Parameter &param) {
    for (int i = 1; i < param.argc; ++i) {
        std::string name = stripTrailingSeparator(param, i);
        if (platform::removeDirectory(name.c_str()) != 0) {
            reportError(ERR_CANT_REMOVE, "trelk", "rmdir", name.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace trelk
