#include "files/command_cache.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_set>

#include "foundation/messages.h"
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

// Completion never waits longer than this for another holder of the lock:
// a key must not freeze the editor.
constexpr int COMPLETION_LOCK_TIMEOUT_MS = 250;

// Data read from a copy in this process is read whole, whatever its
// alignment.
template <typename T> T load(const unsigned char *at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The state word, read and changed through the head mapping.
struct StateAccess {
    std::uint64_t *word;
    std::uint64_t expected, wanted;
    bool done;
};

// The tag fills the upper 32 bits and the process id the lower 32. The id is made unsigned first,
// so that a negative value could not spread its sign bits over the tag.
std::uint64_t stateOf(std::uint32_t tag, int pid) {
    return static_cast<std::uint64_t>(tag) << 32 | static_cast<std::uint32_t>(pid);
}

// Guards may be nested, as lock() counts its calls. If lock() throws, the destructor does not run,
// and lock() has already released what it took.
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

SharedMem::SharedMem(const char *objectName, int headerSize)
    : name(objectName ? objectName : ""), headerSize(headerSize) {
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
    } catch (const SemError &e) {
        // Cut short while it was made ready: this shell's own arena took
        // its place, ready.
        if (e.code == EFAULT && objectName != nullptr && !shared)
            return;
        platform::closeSharedObject(object);
        throw Fail();
    }
}

SharedMem::~SharedMem() {
    if (lockCount > 0)
        platform::unlockSharedMutex(object.head + MUTEX, &object);
    platform::closeSharedObject(object);
}

// Every access to the object is guarded: another process may cut it short
// at any moment, even in the middle of a copy.
void SharedMem::copyOut(std::uint32_t offset, void *to, std::size_t n) const {
    if (!platform::readShared(object, offset, to, n))
        const_cast<SharedMem *>(this)->broken();
}

void SharedMem::copyIn(std::uint32_t offset, const void *from, std::size_t n) {
    if (!platform::writeShared(object, offset, from, n))
        broken();
}

std::uint32_t SharedMem::get32(std::uint32_t offset) const {
    std::uint32_t v;
    copyOut(offset, &v, sizeof v);
    return v;
}

void SharedMem::put32(std::uint32_t offset, std::uint32_t value) {
    copyIn(offset, &value, sizeof value);
}

std::uint16_t SharedMem::get16(std::uint32_t offset) const {
    std::uint16_t v;
    copyOut(offset, &v, sizeof v);
    return v;
}

void SharedMem::put16(std::uint32_t offset, std::uint16_t value) {
    copyIn(offset, &value, sizeof value);
}

void SharedMem::zero(std::uint32_t offset, std::size_t n) {
    static const unsigned char zeros[BLOCK_SIZE] = {};
    for (std::size_t done = 0; done < n;) {
        std::size_t piece = std::min<std::size_t>(n - done, sizeof zeros);
        copyIn(static_cast<std::uint32_t>(offset + done), zeros, piece);
        done += piece;
    }
}

// The control area lies in the first page, which the main mapping holds
// too.
std::uint32_t SharedMem::control(std::uint32_t offset) const {
    return get32(offset);
}

void SharedMem::setControl(std::uint32_t offset, std::uint32_t value) {
    put32(offset, value);
}

std::uint32_t SharedMem::arenaSize() const {
    return control(OBJECT_SIZE);
}

std::uint64_t SharedMem::stateWord() {
    StateAccess a{reinterpret_cast<std::uint64_t *>(object.head + STATE), 0, 0, false};
    if (!platform::guardedAccess(
            object,
            [](void *p) {
                auto *a = static_cast<StateAccess *>(p);
                a->expected = __atomic_load_n(a->word, __ATOMIC_ACQUIRE);
            },
            &a))
        broken();
    return a.expected;
}

bool SharedMem::swapStateWord(std::uint64_t expected, std::uint64_t wanted) {
    StateAccess a{reinterpret_cast<std::uint64_t *>(object.head + STATE), expected, wanted, false};
    if (!platform::guardedAccess(
            object,
            [](void *p) {
                auto *a = static_cast<StateAccess *>(p);
                a->done = __atomic_compare_exchange_n(a->word, &a->expected, a->wanted, false,
                                                      __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
            },
            &a))
        broken();
    return a.done;
}

void SharedMem::setStateWord(std::uint64_t value) {
    StateAccess a{reinterpret_cast<std::uint64_t *>(object.head + STATE), 0, value, false};
    if (!platform::guardedAccess(
            object,
            [](void *p) {
                auto *a = static_cast<StateAccess *>(p);
                __atomic_store_n(a->word, a->wanted, __ATOMIC_RELEASE);
            },
            &a))
        broken();
}

// The shared object cannot be trusted to be there from one moment to the
// next: this shell goes on with an arena of its own, and says so once.
void SharedMem::becomePrivate(const char *why) {
    if (!shared)
        return;
    if (lockCount > 0)
        platform::unlockSharedMutex(object.head + MUTEX, &object);
    lockCount = 0;
    platform::closeSharedObject(object);
    shared = false;
    createdHere = true;
    std::string text = std::string("the command-name cache ") + why + "; this shell keeps its own.";
    reportText(text.c_str(), name.c_str());
    if (platform::openPrivateObject(&object) != 0)
        throw SemError(ENOMEM);
    ensureUsable();
    recovered();
}

void SharedMem::broken() {
    if (shared)
        becomePrivate("was cut short by another process");
    throw SemError(EFAULT);
}

// The sum is formed in 64 bits: offset 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and look
// as if it were inside.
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
        std::uint64_t state = stateWord();
        std::uint32_t tag = static_cast<std::uint32_t>(state >> 32);
        int owner = static_cast<int>(static_cast<std::uint32_t>(state));
        if (tag == STATE_READY && !renew)
            return;
        if (tag == STATE_INITIALISING && owner != me && platform::processAlive(owner) &&
            round < INITIALISER_WAIT_MS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (swapStateWord(state, stateOf(STATE_INITIALISING, me))) {
            initialise();
            setStateWord(stateOf(STATE_READY, 0));
            return;
        }
    }
}

void SharedMem::initialise() {
    if (int e = platform::resizeSharedObject(object, MIN_SIZE))
        throw SemError(e);
    zero(OBJECT_SIZE, FIRST_BLOCK - OBJECT_SIZE);
    if (int e = platform::initSharedMutex(object.head + MUTEX, &object)) {
        if (e == EFAULT)
            broken();
        throw SemError(e);
    }
    setControl(OBJECT_SIZE, MIN_SIZE);
    setControl(CURRENT, FIRST_BLOCK);
    zero(FIRST_BLOCK, BLOCK_SIZE);
    initBlock(FIRST_BLOCK, BLOCK_HEADER + static_cast<std::uint32_t>(headerSize));
}

// BLOCK_NEXT is left alone on purpose of reuse: after reset() the blocks gained earlier still hang
// together and alloc can walk into them.
void SharedMem::initBlock(std::uint32_t block, std::uint32_t used) {
    put32(block + BLOCK_SIZE_FIELD, BLOCK_SIZE);
    put32(block + BLOCK_USED, used);
}

// Under the lock: the mapping covers the object as it is now (another
// process may have grown it, or cut it).
void SharedMem::checkMapping() {
    // ensureUsable has looked at the size already, but without the lock, so the object may have
    // changed before the mutex was ours.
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
    std::uint32_t current = control(CURRENT);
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
    int r;
    try {
        ensureUsable();
        r = platform::lockSharedMutex(object.head + MUTEX, lockTimeout, &object);
        if (r == EINVAL || r == ENOTRECOVERABLE) {
            // Not a mutex any more (overwritten): nobody can be holding it.
            ensureUsable(true);
            r = platform::lockSharedMutex(object.head + MUTEX, lockTimeout, &object);
        }
    } catch (const SemError &e) {
        if (e.code != EFAULT || shared)
            throw;
        r = EFAULT; // nothing was read yet: the arena of this shell serves
    }
    if (r == EFAULT && shared)
        becomePrivate("was cut short by another process");
    else if (r == ETIMEDOUT && shared)
        // A holder that never lets go (one that is gone, as far as
        // anyone can tell): waiting again would only freeze every shell.
        becomePrivate("stayed locked");
    if (!shared && r != 0 && r != platform::MUTEX_HOLDER_DIED)
        r = platform::lockSharedMutex(object.head + MUTEX, lockTimeout, &object);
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
        platform::unlockSharedMutex(object.head + MUTEX, &object);
}

void SharedMem::recover() {
    if (int e = platform::resizeSharedObject(object, MIN_SIZE))
        throw SemError(e);
    setControl(OBJECT_SIZE, MIN_SIZE);
    setControl(CURRENT, FIRST_BLOCK);
    zero(FIRST_BLOCK, BLOCK_SIZE);
    initBlock(FIRST_BLOCK, BLOCK_HEADER + static_cast<std::uint32_t>(headerSize));
    recovered();
}

std::uint32_t SharedMem::alloc(int n) {
    if (n <= 0 || static_cast<std::uint32_t>(n) > BLOCK_SIZE - BLOCK_HEADER)
        return 0;
    LockGuard guard(*this);
    std::uint32_t current = control(CURRENT);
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
            setControl(OBJECT_SIZE, size + BLOCK_SIZE);
            put32(current + BLOCK_NEXT, next);
            put32(next + BLOCK_NEXT, 0);
        }
        // A block kept from an earlier fill is used again, and so are the
        // blocks behind it.
        initBlock(next, BLOCK_HEADER);
        setControl(CURRENT, next);
        current = next;
        used = BLOCK_HEADER;
    }
    put32(current + BLOCK_USED, used + static_cast<std::uint32_t>(n));
    return current + used;
}

std::uint32_t SharedMem::reserveBlocks(std::uint32_t wanted) {
    LockGuard guard(*this);
    std::uint32_t size = arenaSize();
    std::uint32_t most = (MAX_SIZE - FIRST_BLOCK) / BLOCK_SIZE;
    wanted = std::min(wanted, most);
    std::uint32_t have = (size - FIRST_BLOCK) / BLOCK_SIZE;
    if (wanted <= have)
        return wanted;
    std::uint32_t grown = FIRST_BLOCK + wanted * BLOCK_SIZE;
    if (platform::resizeSharedObject(object, grown) != 0)
        return have;
    setControl(OBJECT_SIZE, grown);
    return wanted;
}

void SharedMem::writeBlocks(const unsigned char *image, std::uint32_t n, std::uint32_t current) {
    LockGuard guard(*this);
    // A block behind the last one written is used again by the next fill.
    std::uint32_t last = current;
    std::uint32_t next = last + BLOCK_SIZE < arenaSize() ? last + BLOCK_SIZE : 0;
    copyIn(FIRST_BLOCK, image, n);
    put32(last + BLOCK_NEXT, next);
    setControl(CURRENT, current);
}

void SharedMem::reset() {
    LockGuard guard(*this);
    setControl(CURRENT, FIRST_BLOCK);
    initBlock(FIRST_BLOCK, BLOCK_HEADER + static_cast<std::uint32_t>(headerSize));
}

// ------------------------------------------------------------------ cache

namespace {

bool hasExtension(const char *name, int length, const char *extension) {
    int n = static_cast<int>(std::strlen(extension));
    // There must be at least one character before the dot. "a.exe" has length 5, more than 3 + 1,
    // with the dot at index 1; ".exe" has length 4 and fails.
    return length > n + 1 && name[length - n - 1] == '.' &&
           compareNoCase(name + length - n, extension, n) == 0;
}

bool isProgramExtension(const char *name, int length) {
    return hasExtension(name, length, "exe") || hasExtension(name, length, "cmd") ||
           hasExtension(name, length, "com");
}

} // namespace

namespace {

// What a scan of the kind wants to know of a name.
int question(const char *name, int length, void *context) {
    // Hidden entries and backup copies never count.
    if (name[0] == '.' || name[length - 1] == '~')
        return platform::ASK_NOTHING;
    switch (*static_cast<const ScanKind *>(context)) {
    case SCAN_PROGRAMS:
        // A program by its extension, or else by its execute permission.
        return isProgramExtension(name, length) ? platform::ASK_KIND : platform::ASK_PROGRAM;
    case SCAN_SCRIPTS:
        return platform::ASK_KIND;
    case SCAN_CLASSES:
    default:
        return hasExtension(name, length, "class") ? platform::ASK_KIND : platform::ASK_NOTHING;
    }
}

} // namespace

void scanCommandDirectory(const char *directory, ScanKind kind, std::vector<std::string> &names) {
    platform::ListedNames listed;
    if (!platform::listDirectory(directory, question, &kind, listed))
        return;
    for (const platform::ListedNames::Name &n : listed.names) {
        // A name asked about by its permission counts only when the user
        // may run it; one asked about by its kind, as any regular file.
        bool wanted = n.kind == platform::LISTED_PROGRAM ||
                      (n.kind == platform::LISTED_FILE && n.question == platform::ASK_KIND);
        if (wanted)
            names.emplace_back(listed.name(n), n.length);
    }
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
    // reset() takes the lock again inside this one. Without the outer guard another process could
    // see the rewound blocks while the header still points to old entries.
    LockGuard guard(*this);
    reset();
    put32(CACHE_COUNT, 0);
    put32(CACHE_BYTES, 0);
    put32(CACHE_FIRST, 0);
    put32(CACHE_LAST, 0);
}

int CommandCache::addName(const char *name) {
    // A null name becomes length 0, which the other addName accepts without adding anything.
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
    // The entry, then the cache header, each written in one copy.
    unsigned char record[BLOCK_SIZE];
    const std::uint32_t next = 0;
    const std::uint16_t size16 = static_cast<std::uint16_t>(length);
    std::memcpy(record + ENTRY_NEXT, &next, 4);
    std::memcpy(record + ENTRY_LENGTH, &size16, 2);
    std::memcpy(record + ENTRY_NAME, name, static_cast<std::size_t>(length));
    record[ENTRY_NAME + length] = '\0';
    copyIn(entry, record, ENTRY_NAME + static_cast<std::size_t>(length) + 1);
    std::uint32_t header[4]; // count, bytes, first, last
    copyOut(CACHE_HEADER, header, sizeof header);
    if (header[3] == 0 || header[2] == 0)
        header[2] = entry;
    else
        put32(header[3] + ENTRY_NEXT, entry);
    header[3] = entry;
    header[0] += 1;
    header[1] += static_cast<std::uint32_t>(length) + 9;
    copyIn(CACHE_HEADER, header, sizeof header);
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
    again([&] { replaceNames(names); });
}

// The arena as clearCache and an addName for each name would leave it (the
// blocks one after another from the first, each filled in turn), laid out
// here and written in one copy: a rebuild costs a few guarded accesses, not
// a few for every name. Names beyond the blocks to be had are left out.
void CommandCache::replaceNames(const std::vector<std::string> &names) {
    LockGuard guard(*this);
    std::vector<unsigned char> image;
    std::uint32_t current = 0;
    std::uint32_t blocks = layOut(names, MAX_SIZE / BLOCK_SIZE, image, &current);
    std::uint32_t had = reserveBlocks(blocks);
    if (had < blocks)
        layOut(names, had, image, &current);
    writeBlocks(image.data(), static_cast<std::uint32_t>(image.size()), current);
}

std::uint32_t CommandCache::layOut(const std::vector<std::string> &names, std::uint32_t limit,
                                   std::vector<unsigned char> &image, std::uint32_t *current) {
    image.assign(BLOCK_SIZE, 0);
    auto put = [&](std::uint32_t offset, std::uint32_t value) {
        std::memcpy(&image[offset - FIRST_BLOCK], &value, 4);
    };
    std::uint32_t block = FIRST_BLOCK;
    std::uint32_t used = BLOCK_HEADER + CACHE_HEADER_SIZE;
    std::uint32_t count = 0, total = 0, first = 0, last = 0;
    for (const std::string &name : names) {
        const std::uint32_t length = static_cast<std::uint32_t>(name.size());
        if (length == 0 || length + ENTRY_OVERHEAD > BLOCK_SIZE - BLOCK_HEADER)
            continue;
        if (used + length + ENTRY_OVERHEAD > BLOCK_SIZE) {
            if (image.size() / BLOCK_SIZE >= limit)
                break; // no further block to be had
            put(block + BLOCK_SIZE_FIELD, BLOCK_SIZE);
            put(block + BLOCK_USED, used);
            put(block + BLOCK_NEXT, block + BLOCK_SIZE);
            block += BLOCK_SIZE;
            image.resize(image.size() + BLOCK_SIZE);
            used = BLOCK_HEADER;
        }
        const std::uint32_t entry = block + used;
        const std::uint16_t length16 = static_cast<std::uint16_t>(length);
        std::memcpy(&image[entry + ENTRY_LENGTH - FIRST_BLOCK], &length16, 2);
        std::memcpy(&image[entry + ENTRY_NAME - FIRST_BLOCK], name.data(), length);
        if (last != 0)
            put(last + ENTRY_NEXT, entry);
        else
            first = entry;
        last = entry;
        ++count;
        total += length + 9;
        used += length + ENTRY_OVERHEAD;
    }
    put(block + BLOCK_SIZE_FIELD, BLOCK_SIZE);
    put(block + BLOCK_USED, used);
    put(CACHE_COUNT, count);
    put(CACHE_BYTES, total);
    put(CACHE_FIRST, first);
    put(CACHE_LAST, last);
    *current = block;
    return static_cast<std::uint32_t>(image.size() / BLOCK_SIZE);
}

int CommandCache::cacheCount() {
    try {
        return again([&] {
            LockGuard guard(*this);
            return static_cast<int>(get32(CACHE_COUNT));
        });
    } catch (const SemError &) {
        return -1;
    }
}

int CommandCache::cacheBytes() {
    try {
        return again([&] {
            LockGuard guard(*this);
            return static_cast<int>(get32(CACHE_BYTES));
        });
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
    // The blocks are read in one copy, and the walk goes over the copy: a
    // cut made since the lock checked the size ends the copy, never the
    // shell. A size that another process wrote since without the lock is
    // damage, as the lock would have found it.
    const std::uint32_t size = arenaSize();
    if (size % BLOCK_SIZE != 0 || size < MIN_SIZE || size > objectSize()) {
        recover();
        *added = 0;
        return WALK_DAMAGED;
    }
    const std::uint32_t lastBlock = size - BLOCK_SIZE;
    std::vector<unsigned char> arena(size - FIRST_BLOCK);
    copyOut(FIRST_BLOCK, arena.data(), arena.size());
    auto at = [&](std::uint32_t offset) { return arena.data() + (offset - FIRST_BLOCK); };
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
        std::uint32_t length = load<std::uint16_t>(at(entry + ENTRY_LENGTH));
        const char *name = reinterpret_cast<const char *>(at(entry + ENTRY_NAME));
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
        entry = load<std::uint32_t>(at(entry + ENTRY_NEXT));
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
    ShortLocks shortLocks(*this, COMPLETION_LOCK_TIMEOUT_MS);
    return again([&] {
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
    });
}

int CommandCache::cachedCommands(const char *prefix, std::vector<std::string> &names) {
    if (prefix == nullptr)
        prefix = "";
    // Asked while a key is handled: the lock is waited for as briefly as
    // completion waits.
    ShortLocks shortLocks(*this, COMPLETION_LOCK_TIMEOUT_MS);
    return again([&] {
        {
            LockGuard guard(*this);
            if (get32(CACHE_COUNT) == 0)
                return -1;
        }
        int added = 0;
        if (collect(prefix, static_cast<int>(std::strlen(prefix)), names, &added) == WALK_DAMAGED)
            return -1;
        return added;
    });
}

// --------------------------------------------------------- the shell's one

namespace {

std::unique_ptr<CommandCache> theCache;
// Tells a cache not yet tried from one that could not be opened; theCache is null in both cases.
bool cacheOpened = false;
bool nameGiven = false;
std::string givenName;
CommandCache::VariableLookup theLookup = nullptr;

// The name needs a leading slash, at least one character after it and no further slash: "/a"
// passes, "a", "/" and "/a/b" do not.
bool validObjectName(const char *name) {
    std::size_t n = name ? std::strlen(name) : 0;
    return n >= 2 && n <= 255 && name[0] == '/' && std::strchr(name + 1, '/') == nullptr;
}

// TRELKCACHE when set (and not empty), else the name of the user's own;
// "" when TRELKCACHE is no name of an object.
std::string usualName() {
    const char *chosen = theLookup ? theLookup("TRELKCACHE") : platform::getEnv("TRELKCACHE");
    if (chosen != nullptr && *chosen != '\0')
        return validObjectName(chosen) ? chosen : "";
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
    if (!name.empty()) {
        try {
            theCache = std::make_unique<CommandCache>(name.c_str(), theLookup);
            return theCache.get();
        } catch (const SharedMem::Fail &) {
        }
    }
    try {
        theCache = std::make_unique<CommandCache>(nullptr, theLookup);
        if (name.empty())
            // Writing into the usual object instead would mix this shell's
            // names into what other shells were meant to see.
            reportText("not a name for the command-name cache (a / and 1 to 254 other "
                       "characters, none of them /); this shell keeps its own.",
                       "TRELKCACHE");
        else
            reportText("the command-name cache cannot be shared; this shell keeps its own.",
                       name.c_str());
    } catch (const SharedMem::Fail &) {
        theCache.reset();
    }
    return theCache.get();
}

// Closes the present cache, so pointers from commandCache() are no longer valid. The next use
// opens one with these settings; a null name brings back the usual one.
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
    // An open cache has its own copy of the lookup and must be told; the stored one serves a cache
    // opened later.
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
        std::string text = "\n\a<<< TRELK Internal Error >>>\nCannot lock the shared memory for "
                           "command-name completion.\n\nerror code = " +
                           std::to_string(e.code);
        reportText(text.c_str());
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
