#include "interpreter/script_cache.h"
#include "foundation/reset.h"

#include <cstdio>

namespace trelk {

namespace {

NamedValueTable &table() {
    // Never destroyed: the shell ends with it.
    static NamedValueTable &cache = *new NamedValueTable(1024);
    return cache;
}

} // namespace

const char *scriptCacheFind(const char *name) {
    return table().valueOf(name);
}

void scriptCacheRemember(const char *name, const char *interpreter) {
    table().assign(name, interpreter);
}

void scriptCacheClear() {
    table().clear(true);
}
TRELK_RESET(Layer::interpreter, scriptCacheClear);

int listScriptCache() {
    HashIterator it;
    for (bool more = it.first(table()); more; more = it.next()) {
        const ScriptCache *record = static_cast<const ScriptCache *>(it.value());
        std::printf("%s = %s\n", record->name.c_str(), record->value.c_str());
    }
    std::fflush(stdout);
    return 0;
}

} // namespace trelk
