/*
 * Lists the script cache, or empties it and refills the command-name cache. Both caches belong to
 * other modules; the handlers here only parse options, trigger the work and print the resulting
 * counts.
 */
#include "builtins/cache.h"

#include "command/lexer.h"
#include "command/output_stream.h"
#include "files/command_cache.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "interpreter/script_cache.h"

namespace trelk {

int cacheCommand(FILE *, Parameter &) {
    return listScriptCache();
}

int rehashCommand(FILE *, Parameter &param) {
    bool quiet = false, lazy = false;
    for (int i = 0; i < param.argc; ++i) {
        StrBuffer word;
        copyArgument(param, i, word, 0);
        const char *text = word.text();
        if (text[0] != '-')
            continue;
        // Letters may be combined, as in `-qn`, and unknown ones are ignored.
        for (const char *p = text + 1; *p; ++p) {
            if (*p == 'q' || *p == 'Q')
                quiet = true;
            else if (*p == 'n' || *p == 'N')
                lazy = true;
        }
    }
    // Comes before the -n test, so `rehash -n` empties the script cache even when the command
    // names are kept.
    scriptCacheClear();
    CommandCache *cache = commandCache();
    if (cache == nullptr) {
        reportError(ERR_MEMORY, "rehash");
        return -1;
    }
    if (lazy && cache->cacheCount() != 0)
        return 0;
    // A lock that cannot be had leaves here as SharedMem::SemError, which
    // the executor reports as an internal error.
    cache->rebuild();
    // The rebuild is done by now, so a missing output stream only drops the statistics and the
    // result stays 0.
    if (!quiet) {
        if (FILE *out = outputStream(param))
            std::fprintf(out, "%d bytes are used for %d commands'name cache.\n",
                         cache->cacheBytes(), cache->cacheCount());
    }
    return 0;
}

} // namespace trelk
