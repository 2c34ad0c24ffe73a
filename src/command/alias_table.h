#pragma once
// Aliases: the table that `alias` and `unalias` fill and empty, and that the
// alias pass and completion read.

#include <cstddef>
#include <memory>

#include "foundation/hash.h"
#include "foundation/word.h"

namespace trelk {

// One alias: one heap block holding the name and, right behind it, the value.
// Created by `alias`, never changed afterwards; freed by the table.
class Alias {
  public:
    const char *value; // points into the same block, just behind the name

    const char *name() const { return reinterpret_cast<const char *>(this + 1); }

    // A block with room for `textLength` characters of name and value plus
    // their two NULs; null when memory is short. The name starts empty.
    static Alias *allocate(std::size_t textLength);
    char *storage() { return reinterpret_cast<char *>(this + 1); }

    // Gives back a block that allocate made.
    struct Free {
        void operator()(Alias *alias) const noexcept;
    };

  private:
    Alias() = default;
    ~Alias() = default;
};

using AliasRecord = std::unique_ptr<Alias, Alias::Free>;
using AliasTable = OwningHash<Alias, Alias::Free>;

// The alias table, keyed by name (case-sensitive), 1024 buckets.
AliasTable &aliasTable();

// Makes the record the alias of its name, in place of an older one. Out of
// memory, the older definition is gone and the record is dropped.
void storeAlias(AliasRecord record);

// Defines the alias as a copy of the name and the value; false when memory
// is short.
bool defineAlias(const char *name, const char *value);

// The alias whose name is exactly the bytes of `word`, or null.
const Alias *findAlias(const Word &word);

// Empties the table (start-up state).
void resetAliases();

} // namespace trelk
