#include "interpreter/script_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/chr_buffer.h"
#include "foundation/hash.h"

namespace trelk {

namespace {

// The records belong to the table: they go with it at exit.
struct Table : Hash<ScriptCache> {
    Table() : Hash<ScriptCache>(1024) {}
    ~Table() override { clear(true); }
};

Hash<ScriptCache> &table() {
    static Table cache;
    return cache;
}

} // namespace

ScriptCache::ScriptCache(const char *n, const char *i) : name(strdup(n)), interpreter(strdup(i)) {
    if (name == nullptr || interpreter == nullptr) {
        std::free(name);
        std::free(interpreter);
        throw ChrBuffer::CantExpand();
    }
}

ScriptCache::~ScriptCache() {
    std::free(name);
    std::free(interpreter);
}

const char *scriptCacheFind(const char *name) {
    ScriptCache *record = table().find(name);
    return record ? record->interpreter : nullptr;
}

void scriptCacheRemember(const char *name, const char *interpreter) {
    table().remove(name, true);
    ScriptCache *record = new ScriptCache(name, interpreter);
    if (table().insert(record->name, record) != 0) {
        delete record;
        throw ChrBuffer::CantExpand();
    }
}

void scriptCacheClear() {
    table().clear(true);
}

int listScriptCache() {
    HashIterator it;
    for (bool more = it.first(table()); more; more = it.next()) {
        const ScriptCache *record = static_cast<const ScriptCache *>(it.value());
        std::printf("%s = %s\n", record->name, record->interpreter);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace trelk
