/*
 * Keeps the shell's aliases in one process-wide table, made on first use. A definition is filled
 * in completely in its own block before it replaces the entry of the same name.
 */
#include "command/alias_table.h"
#include "foundation/reset.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace trelk {

namespace {

constexpr int ALIAS_BUCKETS = 1024;

} // namespace

Alias *Alias::allocate(std::size_t textLength) {
    // With name ll and value ls -l, textLength is 7 and the 2 adds their NULs: 9 bytes behind the
    // object.
    void *block = std::malloc(sizeof(Alias) + textLength + 2);
    if (block == nullptr)
        return nullptr;
    Alias *a = ::new (block) Alias;
    a->storage()[0] = '\0';
    a->value = a->storage();
    return a;
}

void Alias::Free::operator()(Alias *alias) const noexcept {
    if (alias == nullptr)
        return;
    // Undoes the placement new over malloc in allocate; a plain delete would not match it.
    alias->~Alias();
    std::free(alias);
}

AliasTable &aliasTable() {
    // Never destroyed: the shell ends with it, and freeing every entry at
    // exit only delays the end.
    static AliasTable &table = *new AliasTable(ALIAS_BUCKETS);
    return table;
}

void storeAlias(AliasRecord record) {
    AliasTable &table = aliasTable();
    table.remove(record->name(), true);
    // Zero means the table took the block, so the record must let go or it would be freed twice.
    if (table.insert(record->name(), record.get()) == 0)
        record.release();
}

bool defineAlias(const char *name, const char *value) {
    std::size_t nameLength = std::strlen(name);
    std::size_t valueLength = std::strlen(value);
    AliasRecord record(Alias::allocate(nameLength + valueLength));
    if (!record)
        return false;
    char *text = record->storage();
    std::memcpy(text, name, nameLength + 1);
    std::memcpy(text + nameLength + 1, value, valueLength + 1);
    // For the name ll this is offset 3, just past its NUL.
    record->value = text + nameLength + 1;
    storeAlias(std::move(record));
    return true;
}

const Alias *findAlias(const Word &word) {
    return aliasTable().findSlice(word);
}

void resetAliases() {
    aliasTable().clear(true);
}
TRELK_RESET(Layer::command, resetAliases);

} // namespace trelk
