#include "interpreter/script_cache.h"
#include "files/program_search.h"
#include "foundation/hash.h"
#include "foundation/reset.h"
#include "platform/file_status.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

namespace trelk {

namespace {

// Which file a script was when its first line was read. The change time
// comes with the modification time: a copy that puts the old time back
// cannot put it back.
struct ScriptFile {
    bool known = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0;
};

// The file at `path` as the program search of this line found it, else as
// it is now.
ScriptFile fileAt(const char *path) {
    platform::FileStatus status;
    ScriptFile file;
    if (path != nullptr &&
        (foundProgramStatus(path, status) || platform::fileStatus(path, &status) == 0) &&
        !status.isDirectory)
        file = {true, status.device, status.inode, status.size, status.modified, status.changed};
    return file;
}

bool sameFile(const ScriptFile &a, const ScriptFile &b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

struct ScriptRecord {
    std::string name;
    std::string interpreter;
    ScriptFile file;
};

using ScriptTable = OwningHash<ScriptRecord>;

ScriptTable &table() {
    // Never destroyed: the shell ends with it.
    static ScriptTable &cache = *new ScriptTable(1024);
    return cache;
}

// Programs the launch pass opened and found to be no scripts. A shell that
// runs ever new programs forgets them all now and then.
using PlainFiles = std::unordered_map<std::string, ScriptFile>;
constexpr std::size_t MAX_PLAIN_FILES = 512;

PlainFiles &plainFiles() {
    // Never destroyed: the shell ends with it.
    static PlainFiles &files = *new PlainFiles();
    return files;
}

} // namespace

bool scriptCacheKnownPlain(const char *path) {
    if (path == nullptr)
        return false;
    auto it = plainFiles().find(path);
    return it != plainFiles().end() && sameFile(it->second, fileAt(path));
}

void scriptCacheRememberPlain(const char *path) {
    if (path == nullptr)
        return;
    const ScriptFile file = fileAt(path);
    if (!file.known)
        return;
    PlainFiles &files = plainFiles();
    if (files.size() >= MAX_PLAIN_FILES)
        files.clear();
    files[path] = file;
}

const char *scriptCacheFind(const char *name) {
    const ScriptRecord *record = table().find(name);
    return record ? record->interpreter.c_str() : nullptr;
}

const char *scriptCacheFind(const char *name, const char *path) {
    const ScriptRecord *record = table().find(name);
    if (record == nullptr || !sameFile(record->file, fileAt(path)))
        return nullptr;
    return record->interpreter.c_str();
}

void scriptCacheRemember(const char *name, const char *interpreter, const char *path) {
    // A record already there takes the new value, and goes where a new
    // record would: the listing order is the same as after a replacement.
    const ScriptFile file = fileAt(path);
    if (ScriptRecord *old = table().find(name)) {
        old->interpreter = interpreter; // out of memory, the old record stays
        old->file = file;
        table().moveToFront(name);
        return;
    }
    std::unique_ptr<ScriptRecord> record(new ScriptRecord{name, interpreter, file});
    if (table().insert(name, record.get()) != 0)
        throw std::bad_alloc();
    record.release();
}

void scriptCacheClear() {
    table().clear(true);
    plainFiles().clear();
}
TRELK_RESET(Layer::interpreter, scriptCacheClear);

int listScriptCache() {
    HashIterator it;
    for (bool more = it.first(table()); more; more = it.next()) {
        const ScriptRecord *record = static_cast<const ScriptRecord *>(it.value());
        std::printf("%s = %s\n", record->name.c_str(), record->interpreter.c_str());
    }
    std::fflush(stdout);
    return 0;
}

} // namespace trelk
