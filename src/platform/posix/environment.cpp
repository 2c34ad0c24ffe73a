// Environment access. The shell keeps the table of entries itself: a
// "NAME=value" string of its own for each entry it set (freed as soon as it
// is replaced or removed), the entries as `environ` (a removal puts the last
// entry in the removed one's place), so that every program started and
// every library that reads the environment (REXX, the input method) sees
// them, and an index from names to places, so that a lookup or a change
// costs the same among ten or ten thousand names. The index is made once
// looking along the entries would have passed more than LOOK_ALONG_LIMIT of
// them: a short run (trelk -c) asks about a few names among a few dozen and
// would spend more on making it. Callers may free or reuse their buffers
// right after a call.
//
// Whatever else changes the environment (a library calling setenv, putenv or
// unsetenv) shows in `environ` itself: a new array, or an entry moved; the
// table is then read again from it before it is next used. A value replaced
// in place is read where it stands.
//
// An entry longer than the host hands to a new program is refused: Linux
// starts no program whose environment holds a string of 128 KiB or more,
// so one such variable would leave the shell unable to run anything.

#include "platform/environment.h"

#include "foundation/reset.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace trelk::platform {

namespace {

unsigned changes = 0;
unsigned watchedChanges = 0; // every change counted for a watched name

// Counters of single names (COLUMNS, LINES) for readers that care about
// those alone. A change made elsewhere counts for a name when its value is
// not the one it had when last counted: a library may change anything, but
// a REXX program that changes nothing must not make every reader look again
// after each of its commands.
struct Watched {
    std::string name;
    const char *given; // the caller's text, found again by its address first
    unsigned changes;
    unsigned hash;      // of the name, for the lookup of every notice
    bool known = false; // `value` is the value counted last (else: count the next look)
    bool present = false;
    std::string value;
    // Where the name's entry was found (none: SIZE_MAX) while the entries
    // lay as `layout` says, so that a notice need not look it up again.
    bool placed = false;
    size_t place = 0;
    unsigned layout = 0;
};
std::vector<Watched> &watched() {
    static std::vector<Watched> names;
    return names;
}

void countChange(const char *name, size_t length) {
    ++changes;
    for (Watched &w : watched())
        if (w.name.size() == length && std::memcmp(w.name.data(), name, length) == 0) {
            ++w.changes;
            ++watchedChanges;
            w.known = false;
        }
}

// Counts a change made by other means: any change at all, and the watched
// names whose text is not the one last counted (an address shows nothing:
// the C library may hand back the very string it held before).
void countChangedValues();

// A name as the caller gave it, with its length.
struct Name {
    const char *text;
    size_t length;
};

class Table {
  public:
    // FNV-1a over the name's bytes (as the index is made below).
    static unsigned hashOf(Name name) {
        unsigned h = 2166136261u;
        for (size_t i = 0; i < name.length; ++i) {
            h ^= static_cast<unsigned char>(name.text[i]);
            h *= 16777619u;
        }
        return h;
    }

    // The value of the name, or null; `hash` is hashOf(name), for a caller
    // that asks for one name again and again.
    const char *find(Name name) { return find(name, hashOf(name)); }
    const char *find(Name name, unsigned hash) {
        for (;;) {
            sync();
            const size_t i = placeOf(name, hash);
            if (i == NONE)
                return nullptr;
            // Read where it stands: a library may have replaced it in place.
            const char *entry = list[i];
            if (named(entry, name))
                return entry + name.length + 1;
            stale = true; // changed beyond what the checks see: read it all again
        }
    }

    // Takes `entry` ("NAME=value", name of `length` bytes, the table's to
    // free) in place of the name's entry or after the others. False when
    // memory is short (the table is as it was).
    bool put(char *entry, size_t length) {
        sync();
        const Name name = {entry, length};
        const size_t i = placeOf(name);
        if (i != NONE) {
            release(i);
            list[i] = entry;
            mine[i] = entry;
            return true;
        }
        try {
            // Room for one more, growing by half at a time as push_back would.
            if (list.size() == list.capacity()) {
                list.reserve(list.size() + list.size() / 2 + 8);
                // The entries moved: the environment follows them at once,
                // before anything else can fail.
                environ = list.data();
            }
            if (mine.size() == mine.capacity())
                mine.reserve(mine.size() + mine.size() / 2 + 8);
            if (!slots.empty() && 2 * (count() + 1) > slots.size())
                rebuildIndex(count() + 1);
        } catch (const std::bad_alloc &) {
            return false;
        }
        list.back() = entry;
        list.push_back(nullptr);
        mine.push_back(entry);
        ++layouts;
        if (!slots.empty())
            index(count() - 1, hashOf(name));
        environ = list.data();
        return true;
    }

    // Writes `value` (of `valueLength` bytes) over the value of the name's
    // entry where that entry is the table's own string and has room for
    // it, so that a name set again and again costs no allocation; false,
    // with nothing changed, otherwise. `value` may lie in the entry itself.
    bool overwrite(Name name, const char *value, size_t valueLength) {
        sync();
        const size_t i = placeOf(name);
        if (i == NONE || mine[i] == nullptr || list[i] != mine[i] ||
            name.length + valueLength + 2 > roomOf(mine[i]))
            return false;
        std::memmove(mine[i] + name.length + 1, value, valueLength + 1);
        return true;
    }

    // False when there is no such name.
    bool remove(Name name) {
        sync();
        const size_t i = placeOf(name);
        if (i == NONE)
            return false;
        // The last entry takes the removed one's place, as the environment
        // has always been shortened here (the order of the others changes).
        // While the index holds every entry it is mended where it is: the
        // entry goes out of it and the last one's slot names its new place.
        // Else (a name given twice, an entry without `=`) it is made again,
        // as a later entry of the name may now be the first.
        const size_t last = count() - 1;
        const bool mend = !slots.empty() && unindexed == 0;
        if (mend) {
            unindex(i);
            if (last != i)
                renumber(last, i);
        }
        release(i);
        list[i] = list[last];
        mine[i] = mine[last];
        list.pop_back();
        list.back() = nullptr;
        mine.pop_back();
        ++layouts;
        environ = list.data();
        if (!mend && !slots.empty())
            rebuildIndex(count());
        return true;
    }

    char **entries() {
        sync();
        return list.data();
    }

    static constexpr size_t NONE = static_cast<size_t>(-1);

    // How the entries lie: the number changes whenever an entry comes, goes
    // or the table is read again, so that a place found before stays right
    // while it is the same. A library that sets a name already there
    // replaces its entry where it stands.
    unsigned layout() {
        sync();
        return layouts;
    }
    // Where the name's first entry is, or NONE.
    size_t place(Name name, unsigned hash) {
        sync();
        return placeOf(name, hash);
    }
    // The value of the entry at place `i` when it is the name's, else null.
    const char *valueAt(size_t i, Name name) const {
        return i < count() && named(list[i], name) ? list[i] + name.length + 1 : nullptr;
    }

  private:
    size_t count() const { return list.size() - 1; }

    static bool named(const char *entry, Name name) {
        return entry != nullptr && entry[0] == name.text[0] &&
               std::strncmp(entry, name.text, name.length) == 0 && entry[name.length] == '=';
    }

    // Where the first entry of the name is, or NONE: the index holds the
    // places of the entries (plus one; 0 is a free slot) by their names'
    // hashes. Until it is made, the entries are looked along.
    size_t placeOf(Name name) { return placeOf(name, hashOf(name)); }
    size_t placeOf(Name name, unsigned hash) {
        if (slots.empty()) {
            scanned += count();
            if (scanned <= LOOK_ALONG_LIMIT)
                return firstPlaceOf(name, count());
            rebuildIndex(count());
        }
        return indexedPlaceOf(name, hash);
    }
    size_t firstPlaceOf(Name name, size_t end) const {
        for (size_t i = 0; i < end; ++i)
            if (named(list[i], name))
                return i;
        return NONE;
    }
    size_t indexedPlaceOf(Name name, unsigned hash) const {
        const size_t mask = slots.size() - 1;
        for (size_t k = hash & mask; slots[k] != 0; k = (k + 1) & mask)
            if (named(list[slots[k] - 1], name))
                return slots[k] - 1;
        return NONE;
    }

    // The hash of an entry's name, the bytes up to its `=` (`length` gets
    // their count; the entry holds an `=` when entry[length] is one).
    static unsigned hashOfEntry(const char *entry, size_t &length) {
        unsigned hash = 2166136261u;
        length = 0;
        for (; entry[length] != '=' && entry[length] != '\0'; ++length) {
            hash ^= static_cast<unsigned char>(entry[length]);
            hash *= 16777619u;
        }
        return hash;
    }

    // Takes place `i` out of the index: the slots after it in its run move
    // back wherever a lookup from their names' first slots still finds them.
    void unindex(size_t i) {
        const size_t mask = slots.size() - 1;
        size_t length = 0;
        size_t k = hashOfEntry(list[i], length) & mask;
        while (slots[k] != i + 1)
            k = (k + 1) & mask;
        for (size_t j = (k + 1) & mask; slots[j] != 0; j = (j + 1) & mask) {
            const size_t home = hashOfEntry(list[slots[j] - 1], length) & mask;
            const bool stays = k <= j ? (k < home && home <= j) : (k < home || home <= j);
            if (!stays) {
                slots[k] = slots[j];
                k = j;
            }
        }
        slots[k] = 0;
    }

    // The slot of the entry at place `from` names place `to` instead.
    void renumber(size_t from, size_t to) {
        const size_t mask = slots.size() - 1;
        size_t length = 0;
        size_t k = hashOfEntry(list[from], length) & mask;
        while (slots[k] != from + 1)
            k = (k + 1) & mask;
        slots[k] = static_cast<std::uint32_t>(to + 1);
    }

    void index(size_t i, unsigned hash) {
        const size_t mask = slots.size() - 1;
        size_t k = hash & mask;
        while (slots[k] != 0)
            k = (k + 1) & mask;
        slots[k] = static_cast<std::uint32_t>(i + 1);
    }

    // The index made again for room for `room` entries; a name that comes
    // twice keeps the place of its first entry, as a lookup finds it. An
    // index that is large enough is made again where it is, so that a
    // removal never needs memory; out of memory (std::bad_alloc) for a
    // larger one, the index stays as it was.
    void rebuildIndex(size_t room) {
        size_t size = 16;
        while (size < 2 * room)
            size *= 2;
        if (size <= slots.size()) {
            std::fill(slots.begin(), slots.end(), 0);
        } else {
            std::vector<std::uint32_t> fresh(size, 0);
            slots.swap(fresh);
        }
        unindexed = 0;
        for (size_t i = 0; i < count(); ++i) {
            const char *entry = list[i];
            size_t length = 0;
            const unsigned hash = hashOfEntry(entry, length);
            const Name name = {entry, length};
            if (entry[length] == '=' && indexedPlaceOf(name, hash) == NONE)
                index(i, hash);
            else
                ++unindexed;
        }
    }

    // The bytes a string of the table's own may hold.
    static size_t roomOf(char *own) {
#if defined(__GLIBC__)
        return malloc_usable_size(own);
#else
        return std::strlen(own) + 1;
#endif
    }

    // The table's own string for the entry goes: replaced or removed, or
    // already replaced in place by a library.
    void release(size_t i) {
        std::free(mine[i]);
        mine[i] = nullptr;
    }

    // Whether `environ` is still the table as it left it: the same array,
    // as long as before (an entry removed elsewhere moves the end).
    bool current() const {
        return started && !stale && environ == list.data() &&
               (count() == 0 || list[count() - 1] != nullptr);
    }

    // Cheap when nothing changed the environment behind the table's back:
    // every call of the table asks first.
    void sync() {
        if (!current())
            readAgain();
    }

    [[gnu::noinline]] void readAgain() {
        // The strings of the table that the environment still holds stay
        // the table's; the others are freed.
        std::vector<char *> held;
        for (char *own : mine)
            if (own != nullptr)
                held.push_back(own);
        std::sort(held.begin(), held.end());
        const bool anyHeld = !held.empty();
        std::vector<char *> fresh, freshMine;
        size_t n = 0;
        while (environ != nullptr && environ[n] != nullptr)
            ++n;
        // Room for the few names the shell sets while it starts (COMSPEC,
        // PATH when the caller gave none), which would otherwise move both
        // arrays at once.
        fresh.reserve(n + 1 + ROOM_TO_SET);
        freshMine.reserve(n + ROOM_TO_SET);
        std::vector<bool> kept(held.size(), false);
        for (size_t i = 0; i < n; ++i) {
            char *e = environ[i];
            fresh.push_back(e);
            if (!anyHeld) {
                freshMine.push_back(nullptr);
                continue;
            }
            auto at = std::lower_bound(held.begin(), held.end(), e);
            const size_t k = static_cast<size_t>(at - held.begin());
            bool ours = at != held.end() && *at == e && !kept[k];
            if (ours)
                kept[k] = true;
            freshMine.push_back(ours ? e : nullptr);
        }
        for (size_t i = 0; i < held.size(); ++i)
            if (!kept[i])
                std::free(held[i]);
        fresh.push_back(nullptr);
        list.swap(fresh);
        ++layouts;
        mine.swap(freshMine);
        environ = list.data();
        // Made again when it is next needed.
        std::vector<std::uint32_t>().swap(slots);
        scanned = 0;
        const bool changed = started; // the first reading changes nothing
        started = true;
        stale = false;
        if (changed)
            countChangedValues();
    }

    bool started = false;
    bool stale = false;
    unsigned layouts = 0;
    std::vector<char *> list{nullptr}; // the entries, then null: `environ`
    std::vector<char *> mine;          // per entry: the table's own string, or null
    std::vector<std::uint32_t> slots;  // the index of names; empty until made
    size_t scanned = 0;                // entries looked along while it was not made
    size_t unindexed = 0;              // entries the index leaves out (later ones of a name)
    static constexpr size_t LOOK_ALONG_LIMIT = 2048;
    static constexpr size_t ROOM_TO_SET = 4;
};

Table &table() {
    static Table &t = *new Table; // the environment lives as long as the process
    return t;
}

void countChangedValues() {
    ++changes;
    Table &entries = table();
    const unsigned layout = entries.layout();
    for (Watched &w : watched()) {
        const Name name = {w.name.data(), w.name.size()};
        if (!w.placed || w.layout != layout) {
            w.place = entries.place(name, w.hash);
            w.layout = layout;
            w.placed = true;
        }
        const char *value = nullptr;
        if (w.place != Table::NONE && (value = entries.valueAt(w.place, name)) == nullptr) {
            w.placed = false; // changed beyond what the checks see: looked up afresh
            value = entries.find(name, w.hash);
        }
        const bool present = value != nullptr;
        if (w.known && present == w.present && (!present || w.value == value))
            continue;
        ++w.changes;
        ++watchedChanges;
        w.known = true;
        w.present = present;
        w.value.assign(present ? value : "");
    }
}

// A "NAME=value" string of the table's own.
char *entryOf(const char *name, size_t nameLength, const char *value) {
    size_t valueLength = std::strlen(value);
    char *entry = static_cast<char *>(std::malloc(nameLength + valueLength + 2));
    if (entry == nullptr)
        return nullptr;
    std::memcpy(entry, name, nameLength);
    entry[nameLength] = '=';
    std::memcpy(entry + nameLength + 1, value, valueLength + 1);
    return entry;
}

// The entries that are put in only when something could see them, in the
// order they were deferred.
struct Deferred {
    const char *name;
    void (*publish)();
};
constexpr int MAX_DEFERRED = 4;
Deferred deferred[MAX_DEFERRED];
int deferredCount = 0;

// Takes the entry out before it runs: what it does may look at its own name.
void publishAt(int i) {
    void (*publish)() = deferred[i].publish;
    --deferredCount;
    for (int j = i; j < deferredCount; ++j)
        deferred[j] = deferred[j + 1];
    publish();
}

void publishIfNamed(const char *name) {
    for (int i = 0; i < deferredCount; ++i)
        if (std::strcmp(name, deferred[i].name) == 0) {
            publishAt(i);
            return;
        }
}

// The name of a "NAME=value" assignment the environment may take, once what
// waits for that name is made and the change is counted; false for one it
// refuses.
bool takeAssignment(const char *assignment, std::string &name) {
    const char *eq = assignment ? std::strchr(assignment, '=') : nullptr;
    if (!eq || eq == assignment || std::strlen(assignment) > MAX_ENVIRONMENT_ENTRY)
        return false;
    name.assign(assignment, static_cast<size_t>(eq - assignment));
    publishIfNamed(name.c_str());
    countChange(name.data(), name.size());
    return true;
}

} // namespace

void deferEnvironmentEntry(const char *name, void (*publish)()) {
    for (int i = 0; i < deferredCount; ++i)
        if (std::strcmp(name, deferred[i].name) == 0) {
            deferred[i].publish = publish;
            return;
        }
    if (deferredCount == MAX_DEFERRED) {
        publish();
        return;
    }
    deferred[deferredCount++] = {name, publish};
}

void publishDeferredEntries() {
    while (deferredCount > 0)
        publishAt(0);
}

namespace {
void forgetDeferredEntries() {
    deferredCount = 0;
}
} // namespace
TRELK_RESET(Layer::platform, forgetDeferredEntries);

void noticeEnvironmentChanges() {
    countChangedValues();
}

const char *getEnv(const char *name) {
    return name ? table().find({name, std::strlen(name)}) : nullptr;
}

unsigned environmentGeneration() {
    table().entries(); // a change made elsewhere counts too
    return changes;
}

namespace {
// The counter of a name not asked for by this text before: found by its
// name, or begun.
[[gnu::noinline]] unsigned watchName(const char *name) {
    for (Watched &w : watched())
        if (w.name == name) {
            w.given = name;
            return w.changes;
        }
    watched().push_back(
        {name, name, 0, Table::hashOf({name, std::strlen(name)}), false, false, {}});
    return 0;
}
} // namespace

unsigned watchedEnvironmentGeneration() {
    table().entries();
    return watchedChanges;
}

unsigned environmentGeneration(const char *name) {
    table().entries();
    for (const Watched &w : watched())
        if (w.given == name)
            return w.changes;
    return watchName(name);
}

int putEnv(const char *assignment) {
    std::string name;
    if (!takeAssignment(assignment, name))
        return -1;
    char *entry = entryOf(name.data(), name.size(), assignment + name.size() + 1);
    if (entry == nullptr || !table().put(entry, name.size())) {
        std::free(entry);
        return -1;
    }
    return 0;
}

int setEnv(const char *name, const char *value) {
    if (!name || !*name || std::strchr(name, '=') ||
        std::strlen(name) + 1 + (value ? std::strlen(value) : 0) > MAX_ENVIRONMENT_ENTRY)
        return -1;
    publishIfNamed(name);
    const size_t length = std::strlen(name);
    if (value == nullptr)
        value = "";
    if (!table().overwrite({name, length}, value, std::strlen(value))) {
        char *entry = entryOf(name, length, value);
        if (entry == nullptr || !table().put(entry, length)) {
            std::free(entry);
            return -1;
        }
    }
    countChange(name, length);
    return 0;
}

const char *standardSearchPath() {
    static const std::string path = [] {
        std::string text(256, '\0');
        size_t size = confstr(_CS_PATH, text.data(), text.size());
        if (size > text.size()) {
            text.resize(size);
            size = confstr(_CS_PATH, text.data(), text.size());
        }
        if (size <= 1)
            return std::string("/usr/bin:/bin");
        text.resize(size - 1);
        return text;
    }();
    return path.c_str();
}

int unsetEnv(const char *name) {
    if (!name || !*name)
        return -1;
    publishIfNamed(name);
    if (!table().remove({name, std::strlen(name)}))
        return -1;
    countChange(name, std::strlen(name));
    return 0;
}

const char *const *environmentList() {
    return table().entries();
}

} // namespace trelk::platform
