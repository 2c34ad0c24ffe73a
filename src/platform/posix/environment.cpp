// Environment access. The shell keeps the table of entries itself: a
// "NAME=value" string of its own for each entry it set (freed as soon as it
// is replaced or removed), the entries in their order as `environ`, so that
// every program started and every library that reads the environment (REXX,
// the input method) sees them, and an index from names to places, so that a
// lookup or a change costs the same among ten or ten thousand names. Callers
// may free or reuse their buffers right after a call.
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
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

extern char **environ;

namespace trelk::platform {

namespace {

unsigned changes = 0;

// Counters of single names (COLUMNS, LINES) for readers that care about
// those alone; a change made elsewhere counts for each.
struct Watched {
    std::string name;
    unsigned changes;
};
std::vector<Watched> &watched() {
    static std::vector<Watched> names;
    return names;
}

void countChange(const char *name, size_t length) {
    ++changes;
    for (Watched &w : watched())
        if (w.name.size() == length && std::memcmp(w.name.data(), name, length) == 0)
            ++w.changes;
}

void countChangeEverywhere() {
    ++changes;
    for (Watched &w : watched())
        ++w.changes;
}

class Table {
  public:
    // The value of the name, or null.
    const char *find(const std::string &name) {
        for (;;) {
            sync();
            const size_t i = placeOf(name);
            if (i == NONE)
                return nullptr;
            // Read where it stands: a library may have replaced it in place.
            const char *entry = list[i];
            if (named(entry, name))
                return entry + name.size() + 1;
            stale = true; // changed beyond what the checks see: read it all again
        }
    }

    // Takes `entry` ("NAME=value", name of `length` bytes) in place of the
    // name's entry or after the others; `own` when it is the table's to
    // free. False when memory is short (the table is as it was).
    bool put(char *entry, size_t length, bool own) {
        sync();
        try {
            std::string name(entry, length);
            const size_t i = placeOf(name);
            if (i != NONE) {
                release(i);
                list[i] = entry;
                mine[i] = own ? entry : nullptr;
                return true;
            }
            list.push_back(nullptr);
            try {
                mine.push_back(nullptr);
                try {
                    if (indexed)
                        places.emplace(std::move(name), list.size() - 2);
                } catch (...) {
                    mine.pop_back();
                    throw;
                }
            } catch (...) {
                list.pop_back();
                throw;
            }
        } catch (const std::bad_alloc &) {
            environ = list.data();
            return false;
        }
        list[list.size() - 2] = entry;
        mine.back() = own ? entry : nullptr;
        environ = list.data();
        if (!indexed && count() > INDEX_FROM)
            buildIndex();
        return true;
    }

    // False when there is no such name.
    bool remove(const std::string &name) {
        sync();
        const size_t i = placeOf(name);
        if (i == NONE)
            return false;
        release(i);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
        if (indexed) {
            places.erase(name);
            for (auto &place : places)
                if (place.second > i)
                    --place.second;
        }
        environ = list.data();
        return true;
    }

    char **entries() {
        sync();
        return list.data();
    }

  private:
    static constexpr size_t NONE = static_cast<size_t>(-1);
    // Up to this many entries a look along them costs less than an index.
    static constexpr size_t INDEX_FROM = 64;

    size_t count() const { return list.size() - 1; }

    static bool named(const char *entry, const std::string &name) {
        return entry != nullptr && entry[0] == name[0] &&
               std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
    }

    // Where the first entry of the name is, or NONE.
    size_t placeOf(const std::string &name) const {
        if (indexed) {
            auto at = places.find(name);
            return at == places.end() ? NONE : at->second;
        }
        for (size_t i = 0; i < count(); ++i)
            if (named(list[i], name))
                return i;
        return NONE;
    }

    void buildIndex() {
        try {
            places.clear();
            for (size_t i = 0; i < count(); ++i)
                if (const char *eq = std::strchr(list[i], '='))
                    places.emplace(std::string(list[i], static_cast<size_t>(eq - list[i])), i);
            indexed = true;
        } catch (const std::bad_alloc &) {
            places.clear(); // names are then found by looking along the entries
        }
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

    void sync() {
        if (current())
            return;
        // The strings of the table that the environment still holds stay
        // the table's; the others are freed.
        std::vector<char *> held;
        for (char *own : mine)
            if (own != nullptr)
                held.push_back(own);
        std::sort(held.begin(), held.end());
        std::vector<char *> fresh, freshMine;
        size_t n = 0;
        while (environ != nullptr && environ[n] != nullptr)
            ++n;
        fresh.reserve(n + 1);
        freshMine.reserve(n);
        std::vector<bool> kept(held.size(), false);
        for (size_t i = 0; i < n; ++i) {
            char *e = environ[i];
            fresh.push_back(e);
            auto at = std::lower_bound(held.begin(), held.end(), e);
            bool ours =
                at != held.end() && *at == e && !kept[static_cast<size_t>(at - held.begin())];
            if (ours)
                kept[static_cast<size_t>(at - held.begin())] = true;
            freshMine.push_back(ours ? e : nullptr);
        }
        for (size_t i = 0; i < held.size(); ++i)
            if (!kept[i])
                std::free(held[i]);
        fresh.push_back(nullptr);
        list.swap(fresh);
        mine.swap(freshMine);
        environ = list.data();
        indexed = false;
        places.clear();
        if (count() > INDEX_FROM)
            buildIndex();
        if (started)
            countChangeEverywhere();
        started = true;
        stale = false;
    }

    bool started = false;
    bool stale = false;
    std::vector<char *> list{nullptr}; // the entries, then null: `environ`
    std::vector<char *> mine;          // per entry: the table's own string, or null
    bool indexed = false;              // `places` holds every name
    std::unordered_map<std::string, size_t> places;
};

Table &table() {
    static Table &t = *new Table; // the environment lives as long as the process
    return t;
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
    // Nothing short of comparing every entry's text shows what a library did
    // to the environment (the C library may hand back the very string it
    // held before), so the change is simply counted.
    countChangeEverywhere();
}

const char *getEnv(const char *name) {
    return name ? table().find(name) : nullptr;
}

unsigned environmentGeneration() {
    table().entries(); // a change made elsewhere counts too
    return changes;
}

unsigned environmentGeneration(const char *name) {
    table().entries();
    for (const Watched &w : watched())
        if (w.name == name)
            return w.changes;
    watched().push_back({name, 0});
    return 0;
}

int putEnv(const char *assignment) {
    std::string name;
    if (!takeAssignment(assignment, name))
        return -1;
    char *entry = entryOf(name.data(), name.size(), assignment + name.size() + 1);
    if (entry == nullptr || !table().put(entry, name.size(), true)) {
        std::free(entry);
        return -1;
    }
    return 0;
}

int keepEnv(const char *assignment) {
    std::string name;
    if (!takeAssignment(assignment, name))
        return -1;
    return table().put(const_cast<char *>(assignment), name.size(), false) ? 0 : -1;
}

int setEnv(const char *name, const char *value) {
    if (!name || !*name || std::strchr(name, '=') ||
        std::strlen(name) + 1 + (value ? std::strlen(value) : 0) > MAX_ENVIRONMENT_ENTRY)
        return -1;
    publishIfNamed(name);
    const size_t length = std::strlen(name);
    char *entry = entryOf(name, length, value ? value : "");
    if (entry == nullptr || !table().put(entry, length, true)) {
        std::free(entry);
        return -1;
    }
    countChange(name, length);
    return 0;
}

int unsetEnv(const char *name) {
    if (!name || !*name)
        return -1;
    publishIfNamed(name);
    if (!table().remove(name))
        return -1;
    countChange(name, std::strlen(name));
    return 0;
}

const char *const *environmentList() {
    return table().entries();
}

} // namespace trelk::platform
