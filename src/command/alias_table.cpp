#include "command/alias_table.h"

#include <cstdlib>
#include <new>

namespace trelk {

namespace {

constexpr int ALIAS_BUCKETS = 1024;

} // namespace

Alias *Alias::allocate(std::size_t textLength) {
    void *block = std::malloc(sizeof(Alias) + textLength + 2);
    if (block == nullptr)
        return nullptr;
    Alias *a = ::new (block) Alias;
    a->storage()[0] = '\0';
    a->value = a->storage();
    return a;
}

void Alias::operator delete(void *block) noexcept {
    std::free(block);
}

namespace {

// The records go with the table when the process ends, so that leak checkers
// see nothing left behind.
class AliasTable : public Hash<Alias> {
  public:
    using Hash<Alias>::Hash;
    ~AliasTable() override { clear(true); }
};

} // namespace

Hash<Alias> &aliasTable() {
    static AliasTable table(ALIAS_BUCKETS);
    return table;
}

const Alias *findAlias(const Word &word) {
    return aliasTable().findSlice(word);
}

void resetAliases() {
    aliasTable().clear(true);
}

} // namespace trelk
