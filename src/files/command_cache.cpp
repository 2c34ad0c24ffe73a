#include "files/command_cache.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_set>

#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/directory_listing.h"
#include "platform/environment.h"
#include "platform/paths.h"

namespace trelk {

using namespace cache_layout;

namespace {

// An initialiser that is still alive gets this long before another process
// takes over from it (initialising takes microseconds).
constexpr int INITIALISER_WAIT_MS = 2000;

std::uint64_t *stateWord(const platform::SharedObject &object) {
    return reinterpret_cast<std::uint64_t *>(object.head + STATE);
}

// Shared data is read and written whole, whatever its alignment there.
template <typename T> T load(const unsigned char *at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename T> void store(unsigned char *at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// The control area, read and written through the head mapping.
std::uint32_t control(const platform::SharedObject &object, std::uint32_t offset) {
    return load<std::uint32_t>(object.head + offset);
}

void setControl(platform::SharedObject &object, std::uint32_t offset, std::uint32_t value) {
    store(object.head + offset, value);
}

std::uint64_t stateOf(std::uint32_t tag, int pid) {
    return static_cast<std::uint64_t>(tag) << 32 | static_cast<std::uint32_t>(pid);
}

class LockGuard {
  public:
    explicit LockGuard(SharedMem &memory) : memory(memory) { memory.lock(); }
    ~LockGuard() { memory.unlock(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

  private:
    SharedMem &memory;
};

} // namespace

// ------------------------------------------------------------------ arena

SharedMem::SharedMem(const char *objectName, int headerSize) : headerSize(headerSize) {
    if (headerSize < 0 || BLOCK_HEADER + static_cast<std::uint32_t>(headerSize) > 256)
        throw Fail();
    int e = objectName ? platform::openSharedObject(objectName, &object, &createdHere)
                       : platform::openPrivateObject(&object);
    shared = objectName != nullptr;
    if (!shared)
        createdHere = true;
    if (e != 0)
        throw Fail();
    try {
        ensureUsable();
    } catch (const SemError &) {
        platform::closeSharedObject(object);
        throw Fail();
    }
}

SharedMem::~SharedMem() {
    if (lockCount > 0)
        platform::unlockSharedMutex(object.head + MUTEX);
    platform::closeSharedObject(object);
}

std::uint32_t SharedMem::get32(std::uint32_t offset) const {
    return load<std::uint32_t>(object.base + offset);
}

void SharedMem::put32(std::uint32_t offset, std::uint32_t value) {
    store(object.base + offset, value);
}

std::uint16_t SharedMem::get16(std::uint32_t offset) const {
    return load<std::uint16_t>(object.base + offset);
}

void SharedMem::put16(std::uint32_t offset, std::uint16_t value) {
    store(object.base + offset, value);
}

const char *SharedMem::textAt(std::uint32_t offset) const {
    return reinterpret_cast<const char *>(object.base + offset);
}

char *SharedMem::textAt(std::uint32_t offset) {
    return reinterpret_cast<char *>(object.base + offset);
}

std::uint32_t SharedMem::arenaSize() const {
    return control(object, OBJECT_SIZE);
}

bool SharedMem::inside(std::uint32_t offset, std::uint32_t n) const {
    return offset >= FIRST_BLOCK &&
           static_cast<std::uint64_t>(offset) + n <= static_cast<std::uint64_t>(arenaSize());
}

// Before the mutex may be touched: the object is long enough to hold it and
// has been initialised by someone. A fresh object, one cut short, one
// overwritten, one whose initialiser died and (when asked) one whose mutex
// was found broken are (re)initialised here; one process wins the state word
// and the others wait for it.
void SharedMem::ensureUsable(bool rebuildMutex) {
    const int me = platform::processId();
    for (int round = 0;; ++round) {
        long long size = platform::sharedObjectSize(object);
        if (size < 0)
            throw SemError(EBADF);
        bool renew = size < MIN_SIZE || (rebuildMutex && round == 0);
        int e = 0;
        if (size < MIN_SIZE)
            e = platform::resizeSharedObject(object, MIN_SIZE);
        else if (object.mapped != static_cast<std::size_t>(size < MAX_SIZE ? size : MAX_SIZE))
            e = platform::mapSharedObject(object, size < MAX_SIZE ? size : MAX_SIZE);
        if (e == 0)
            e = platform::mapSharedHead(object, FIRST_BLOCK);
        if (e != 0)
            throw SemError(e);
        std::uint64_t state = __atomic_load_n(stateWord(object), __ATOMIC_ACQUIRE);
        std::uint32_t tag = static_cast<std::uint32_t>(state >> 32);
        int owner = static_cast<int>(static_cast<std::uint32_t>(state));
        if (tag == STATE_READY && !renew)
            return;
        if (tag == STATE_INITIALISING && owner != me && platform::processAlive(owner) &&
            round < INITIALISER_WAIT_MS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (__atomic_compare_exchange_n(stateWord(object), &state, stateOf(STATE_INITIALISING, me),
                                        false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            initialise();
            __atomic_store_n(stateWord(object), stateOf(STATE_READY, 0), __ATOMIC_RELEASE);
            return;
        }
    }
}

void SharedMem::initialise() {
    if (int e = platform::resizeSharedObject(object, MIN_SIZE))
        throw SemError(e);
    std::memset(object.head + OBJECT_SIZE, 0, FIRST_BLOCK - OBJECT_SIZE);
    if (int e = platform::initSharedMutex(object.head + MUTEX))
        throw SemError(e);
    setControl(object, OBJECT_SIZE, MIN_SIZE);
    setControl(object, CURRENT, FIRST_BLOCK);
    std::memset(object.base + FIRST_BLOCK, 0, BLOCK_SIZE);
    initBlock(FIRST_BLOCK, BLOCK_HEADER + static_cast<std::uint32_t>(headerSize));
}

void SharedMem::initBlock(std::uint32_t block, std::uint32_t used) {
    put32(block + BLOCK_SIZE_FIELD, BLOCK_SIZE);
    put32(block + BLOCK_USED, used);
}

// Under the lock: the mapping covers the object as it is now (another
// process may have grown it, or cut it).
void SharedMem::checkMapping() {
    long long size = platform::sharedObjectSize(object);
    if (size < 0)
        throw SemError(EBADF);
    int e = 0;
    if (size < MIN_SIZE)
        e = platform::resizeSharedObject(object, MIN_SIZE);
    else if (object.mapped != static_cast<std::size_t>(size < MAX_SIZE ? size : MAX_SIZE))
        e = platform::mapSharedObject(object, size < MAX_SIZE ? size : MAX_SIZE);
    if (e != 0)
        throw SemError(e);
}

bool SharedMem::headerSound() const {
    std::uint32_t size = arenaSize();
    if (size % BLOCK_SIZE != 0 || size < MIN_SIZE || size > object.mapped)
        return false;
    std::uint32_t current = control(object, CURRENT);
    if (current % BLOCK_SIZE != 0 || current < FIRST_BLOCK || current > size - BLOCK_SIZE)
        return false;
    std::uint32_t firstUsed = get32(FIRST_BLOCK + BLOCK_USED);
    std::uint32_t used = get32(current + BLOCK_USED);
    std::uint32_t floor = current == FIRST_BLOCK ? BLOCK_HEADER + headerSize : BLOCK_HEADER;
    return get32(FIRST_BLOCK + BLOCK_SIZE_FIELD) == BLOCK_SIZE &&
           firstUsed >= BLOCK_HEADER + headerSize && firstUsed <= BLOCK_SIZE &&
           get32(current + BLOCK_SIZE_FIELD) == BLOCK_SIZE && used >= floor && used <= BLOCK_SIZE;
}

void SharedMem::lock() {
    if (lockCount > 0) {
        ++lockCount;
        return;
    }
    ensureUsable();
    int r = platform::lockSharedMutex(object.head + MUTEX, LOCK_TIMEOUT_MS);
    if (r == EINVAL || r == ENOTRECOVERABLE) {
        // Not a mutex any more (overwritten): nobody can be holding it.
        ensureUsable(true);
        r = platform::lockSharedMutex(object.head + MUTEX, LOCK_TIMEOUT_MS);
    }
    if (r > 0)
        throw SemError(r);
    lockCount = 1;
    try {
        checkMapping();
        if (r == platform::MUTEX_HOLDER_DIED || !headerSound())
            recover();
    } catch (...) {
        unlock();
        throw;
    }
}

void SharedMem::unlock() {
    if (lockCount <= 0)
        return;
    if (--lockCount == 0)
        platform::unlockSharedMutex(object.head + MUTEX);
}

void SharedMem::recover() {
    if (int e = platform::resizeSharedObject(object, MIN_SIZE))
        throw SemError(e);
    setControl(object, OBJECT_SIZE, MIN_SIZE);
    setControl(object, CURRENT, FIRST_BLOCK);
    std::memset(object.base + FIRST_BLOCK, 0, BLOCK_SIZE);
    initBlock(FIRST_BLOCK, BLOCK_HEADER + static_cast<std::uint32_t>(headerSize));
    recovered();
}

std::uint32_t SharedMem::alloc(int n) {
    if (n <= 0 || static_cast<std::uint32_t>(n) > BLOCK_SIZE - BLOCK_HEADER)
        return 0;
    LockGuard guard(*this);
    std::uint32_t current = control(object, CURRENT);
    std::uint32_t used = get32(current + BLOCK_USED);
    if (used + static_cast<std::uint32_t>(n) > BLOCK_SIZE) {
        std::uint32_t size = arenaSize();
        std::uint32_t next = get32(current + BLOCK_NEXT);
        // Blocks follow one another in the object; a link that points
        // anywhere else is not followed.
        if (next != 0 && (next % BLOCK_SIZE != 0 || next <= current || next > size - BLOCK_SIZE))
            next = 0;
        if (next == 0) {
            if (size + BLOCK_SIZE > MAX_SIZE ||
                platform::resizeSharedObject(object, size + BLOCK_SIZE) != 0)
                return 0;
            next = size;
            setControl(object, OBJECT_SIZE, size + BLOCK_SIZE);
            put32(current + BLOCK_NEXT, next);
            put32(next + BLOCK_NEXT, 0);
        }
        // A block kept from an earlier fill is used again, and so are the
        // blocks behind it.
        initBlock(next, BLOCK_HEADER);
        setControl(object, CURRENT, next);
        current = next;
        used = BLOCK_HEADER;
    }
    put32(current + BLOCK_USED, used + static_cast<std::uint32_t>(n));
    return current + used;
}

void SharedMem::reset() {
    LockGuard guard(*this);
    setControl(object, CURRENT, FIRST_BLOCK);
    initBlock(FIRST_BLOCK, BLOCK_HEADER + static_cast<std::uint32_t>(headerSize));
}

// ------------------------------------------------------------------ cache

namespace {

bool hasExtension(const char *name, int length, const char *extension) {
    int n = static_cast<int>(std::strlen(extension));
    return length > n + 1 && name[length - n - 1] == '.' &&
           compareNoCase(name + length - n, extension, n) == 0;
}

bool isProgramExtension(const char *name, int length) {
    return hasExtension(name, length, "exe") || hasExtension(name, length, "cmd") ||
           hasExtension(name, length, "com");
}

} // namespace

void scanCommandDirectory(const char *directory, ScanKind kind, std::vector<std::string> &names) {
    platform::DirectoryListing *listing = platform::openListing(directory);
    if (listing == nullptr)
        return;
    int length = 0;
    while (const char *name = platform::nextListed(listing, &length)) {
        // Hidden entries and backup copies never count.
        if (name[0] == '.' || name[length - 1] == '~')
            continue;
        bool wanted;
        switch (kind) {
        case SCAN_PROGRAMS:
            if (isProgramExtension(name, length)) {
                int what = platform::listedKind(listing, false);
                wanted = what == platform::LISTED_FILE || what == platform::LISTED_PROGRAM;
            } else {
                wanted = platform::listedKind(listing, true) == platform::LISTED_PROGRAM;
            }
            break;
        case SCAN_SCRIPTS: {
            int what = platform::listedKind(listing, false);
            wanted = what == platform::LISTED_FILE || what == platform::LISTED_PROGRAM;
            break;
        }
        case SCAN_CLASSES:
        default: {
            wanted = hasExtension(name, length, "class");
            if (wanted) {
                int what = platform::listedKind(listing, false);
                wanted = what == platform::LISTED_FILE || what == platform::LISTED_PROGRAM;
            }
            break;
        }
        }
        if (wanted)
            names.emplace_back(name, static_cast<std::size_t>(length));
    }
    platform::closeListing(listing);
}

CommandCache::CommandCache(const char *objectName, VariableLookup lookup)
    : SharedMem(objectName, CACHE_HEADER_SIZE), lookup(lookup ? lookup : platform::getEnv) {}

void CommandCache::setLookup(VariableLookup newLookup) {
    lookup = newLookup ? newLookup : platform::getEnv;
}

void CommandCache::recovered() {
    // The header area is already zero: no names.
}

void CommandCache::clearCache() {
    LockGuard guard(*this);
    reset();
    put32(CACHE_COUNT, 0);
    put32(CACHE_BYTES, 0);
    put32(CACHE_FIRST, 0);
    put32(CACHE_LAST, 0);
}

int CommandCache::addName(const char *name) {
    return addName(name, name ? static_cast<int>(std::strlen(name)) : 0);
}

int CommandCache::addName(const char *name, int length) {
    if (name == nullptr || length <= 0)
        return 0;
    if (static_cast<std::uint32_t>(length) + ENTRY_OVERHEAD > BLOCK_SIZE - BLOCK_HEADER)
        return -1;
    LockGuard guard(*this);
    std::uint32_t last = get32(CACHE_LAST);
    if (last != 0 && !inside(last, ENTRY_NAME))
        recover();
    std::uint32_t entry = alloc(length + static_cast<int>(ENTRY_OVERHEAD));
    if (entry == 0)
        return -1;
    put32(entry + ENTRY_NEXT, 0);
    put16(entry + ENTRY_LENGTH, static_cast<std::uint16_t>(length));
    std::memcpy(textAt(entry + ENTRY_NAME), name, static_cast<std::size_t>(length));
    textAt(entry + ENTRY_NAME)[length] = '\0';
    last = get32(CACHE_LAST);
    if (last == 0 || get32(CACHE_FIRST) == 0)
        put32(CACHE_FIRST, entry);
    else
        put32(last + ENTRY_NEXT, entry);
    put32(CACHE_LAST, entry);
    put32(CACHE_COUNT, get32(CACHE_COUNT) + 1);
    put32(CACHE_BYTES, get32(CACHE_BYTES) + static_cast<std::uint32_t>(length) + 9);
    return 0;
}

void CommandCache::rebuild() {
    struct List {
        const char *variable;
        ScanKind kind;
    } lists[] = {
        {"PATH", SCAN_PROGRAMS}, {"SCRIPTPATH", SCAN_SCRIPTS}, {"CLASSPATH", SCAN_CLASSES}};
    std::vector<std::string> names;
    for (const List &list : lists) {
        const char *value = lookup(list.variable);
        if (value == nullptr)
            continue;
        // A directory named twice in one list adds nothing the second time.
        std::unordered_set<std::string> seen;
        platform::forEachListEntry(value, [&](const char *entry, std::size_t n) {
            std::string directory(entry, n);
            if (n > 0 && seen.insert(directory).second)
                scanCommandDirectory(directory.c_str(), list.kind, names);
            return false;
        });
    }
    // One lock for the whole replacement; the directories were read without it.
    LockGuard guard(*this);
    clearCache();
    for (const std::string &name : names)
        addName(name.data(), static_cast<int>(name.size()));
}

int CommandCache::cacheCount() {
    try {
        LockGuard guard(*this);
        return static_cast<int>(get32(CACHE_COUNT));
    } catch (const SemError &) {
        return -1;
    }
}

int CommandCache::cacheBytes() {
    try {
        LockGuard guard(*this);
        return static_cast<int>(get32(CACHE_BYTES));
    } catch (const SemError &) {
        return -1;
    }
}

CommandCache::Walk CommandCache::collect(const char *prefix, int prefixLength,
                                         std::vector<std::string> &names, int *added) {
    LockGuard guard(*this);
    std::size_t before = names.size();
    std::uint32_t count = get32(CACHE_COUNT);
    std::uint32_t entry = get32(CACHE_FIRST);
    // The lock has checked the size against the mapping.
    const std::uint32_t lastBlock = arenaSize() - BLOCK_SIZE;
    std::uint32_t previous = 0, seen = 0;
    bool sound = true;
    while (entry != 0) {
        // Entries are laid down in the order they are linked, each inside
        // one block of the arena after the block's header, and the walk
        // never takes more than `count` of them.
        std::uint32_t block = entry - entry % BLOCK_SIZE;
        std::uint32_t floor =
            block == FIRST_BLOCK ? BLOCK_HEADER + CACHE_HEADER_SIZE : BLOCK_HEADER;
        if (entry <= previous || block < FIRST_BLOCK || block > lastBlock ||
            entry < block + floor || entry + ENTRY_NAME >= block + BLOCK_SIZE || ++seen > count) {
            sound = false;
            break;
        }
        std::uint32_t length = get16(entry + ENTRY_LENGTH);
        const char *name = textAt(entry + ENTRY_NAME);
        // A name is never empty and holds no NUL but the one that ends it.
        if (length == 0 || entry + ENTRY_NAME + length + 1 > block + BLOCK_SIZE ||
            name[length] != '\0' || std::memchr(name, '\0', length) != nullptr) {
            sound = false;
            break;
        }
        if (length >= static_cast<std::uint32_t>(prefixLength) &&
            compareNoCase(name, prefix, prefixLength) == 0)
            names.emplace_back(name, length);
        previous = entry;
        entry = get32(entry + ENTRY_NEXT);
    }
    if (sound && seen == count) {
        *added = static_cast<int>(names.size() - before);
        return WALK_DONE;
    }
    names.resize(before);
    recover();
    *added = 0;
    return WALK_DAMAGED;
}

int CommandCache::findCommands(const char *prefix, std::vector<std::string> &names) {
    if (prefix == nullptr)
        prefix = "";
    int prefixLength = static_cast<int>(std::strlen(prefix));
    bool empty;
    {
        LockGuard guard(*this);
        empty = get32(CACHE_COUNT) == 0;
    }
    if (empty)
        rebuild();
    int added = 0;
    if (collect(prefix, prefixLength, names, &added) == WALK_DAMAGED) {
        rebuild();
        collect(prefix, prefixLength, names, &added);
    }
    return added;
}

int CommandCache::cachedCommands(const char *prefix, std::vector<std::string> &names) {
    if (prefix == nullptr)
        prefix = "";
    {
        LockGuard guard(*this);
        if (get32(CACHE_COUNT) == 0)
            return -1;
    }
    int added = 0;
    if (collect(prefix, static_cast<int>(std::strlen(prefix)), names, &added) == WALK_DAMAGED)
        return -1;
    return added;
}

// --------------------------------------------------------- the shell's one

namespace {

std::unique_ptr<CommandCache> theCache;
bool cacheOpened = false;
bool nameGiven = false;
std::string givenName;
CommandCache::VariableLookup theLookup = nullptr;

bool validObjectName(const char *name) {
    std::size_t n = name ? std::strlen(name) : 0;
    return n >= 2 && n <= 255 && name[0] == '/' && std::strchr(name + 1, '/') == nullptr;
}

std::string usualName() {
    const char *chosen = theLookup ? theLookup("TRELKCACHE") : platform::getEnv("TRELKCACHE");
    if (validObjectName(chosen))
        return chosen;
    char name[64];
    std::snprintf(name, sizeof name, "/trelk-%u-cache", platform::userId());
    return name;
}

} // namespace

std::string commandCacheName() {
    return nameGiven ? givenName : usualName();
}

CommandCache *commandCache() {
    if (cacheOpened)
        return theCache.get();
    cacheOpened = true;
    std::string name = commandCacheName();
    try {
        theCache = std::make_unique<CommandCache>(name.c_str(), theLookup);
        return theCache.get();
    } catch (const SharedMem::Fail &) {
    }
    try {
        theCache = std::make_unique<CommandCache>(nullptr, theLookup);
        std::fflush(stdout);
        std::fprintf(stderr,
                     "%s: the command-name cache cannot be shared; this shell keeps its "
                     "own.\n",
                     name.c_str());
    } catch (const SharedMem::Fail &) {
        theCache.reset();
    }
    return theCache.get();
}

void setCommandCache(const char *objectName, CommandCache::VariableLookup lookup) {
    theCache.reset();
    cacheOpened = false;
    nameGiven = objectName != nullptr;
    givenName = objectName ? objectName : "";
    theLookup = lookup;
}

namespace {
void resetCommandCache() {
    setCommandCache(nullptr, nullptr);
}
} // namespace
TRELK_RESET(Layer::files, resetCommandCache);

void setCommandCacheLookup(CommandCache::VariableLookup lookup) {
    theLookup = lookup;
    if (theCache)
        theCache->setLookup(lookup);
}

int findCommands(const char *prefix, std::vector<std::string> &names) {
    CommandCache *cache = commandCache();
    if (cache == nullptr)
        return 0;
    try {
        return cache->findCommands(prefix, names);
    } catch (const SharedMem::SemError &e) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "\n\a<<< TRELK Internal Error >>>\nCannot lock the shared memory for "
                     "command-name completion.\n\nerror code = %d\n",
                     e.code);
        return 0;
    }
}

int findCachedCommands(const char *prefix, std::vector<std::string> &names) {
    CommandCache *cache = commandCache();
    if (cache == nullptr)
        return -1;
    try {
        return cache->cachedCommands(prefix, names);
    } catch (const SharedMem::SemError &) {
        return -1;
    } catch (const SharedMem::Fail &) {
        return -1;
    }
}

} // namespace trelk
