#include "command/processor_words.h"

#include <cstring>

namespace trelk {

int processorInternalIndex(const std::string &name) {
    // ECHO. prints what follows the dot.
    if (name.size() > 4 && name[4] == '.' && compareNoCase(name.c_str(), "ECHO", 4) == 0)
        return 0;
    for (int i = 0; i < PROCESSOR_INTERNAL_COUNT; ++i) {
        const char *row = PROCESSOR_INTERNAL_NAMES[i];
        if (std::strlen(row) == name.size() && compareNoCase(name.c_str(), row) == 0)
            return i;
    }
    return -1;
}

std::string programArgument(const Word &word) {
    std::string out;
    out.reserve(static_cast<size_t>(word.length));
    readProgramWord(word,
                    [&](const char *p, int n, bool) { out.append(p, static_cast<size_t>(n)); });
    return out;
}

} // namespace trelk
