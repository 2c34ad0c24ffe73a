#pragma once
// The command-name cache: the names of the programs and scripts along PATH,
// SCRIPTPATH and CLASSPATH, kept in shared memory that every running shell
// of the user shares, so that a rebuild in one serves them all. Built on
// first use, rebuilt by `rehash`; command-name completion reads it through
// findCommands.
//
// SharedMem is the arena: one shared-memory object made of 4096-byte blocks,
// grown a block at a time, with a robust process-shared mutex in front of
// the first block. Processes map the object at different addresses, so it
// holds offsets from its start, and every offset read from it is checked
// against the size before it is followed: another process may have died
// half-way through a change, or the object may have been cut short or
// overwritten. A damaged arena is emptied (and the cache then rebuilt),
// never trusted. Every access to the object is guarded, so that one cut
// short during a copy never faults the shell; after such a cut, or after a
// lock that timed out (a holder that never lets go), the shell stops using
// the object: from then on an arena of its own serves it, said once on the
// error stream.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ipc.h"

namespace trelk {

// The layout of the shared object (little-endian host integers).
namespace cache_layout {
constexpr std::uint32_t BLOCK_SIZE = 4096;
// Control area, offset 0: the state word (8 bytes: tag in the high half,
// process id of an initialiser in the low half), the object's size, the
// offset of the block being filled, and the mutex at MUTEX.
constexpr std::uint32_t STATE = 0;
constexpr std::uint32_t OBJECT_SIZE = 8;
constexpr std::uint32_t CURRENT = 12;
constexpr std::uint32_t MUTEX = 64;
constexpr std::uint32_t STATE_READY = 0x54524B31;        // "TRK1"
constexpr std::uint32_t STATE_INITIALISING = 0x54524B30; // "TRK0"
// Blocks begin at FIRST_BLOCK; each starts with next, size and used.
constexpr std::uint32_t FIRST_BLOCK = 4096;
constexpr std::uint32_t BLOCK_NEXT = 0;
constexpr std::uint32_t BLOCK_SIZE_FIELD = 4;
constexpr std::uint32_t BLOCK_USED = 8;
constexpr std::uint32_t BLOCK_HEADER = 12;
// The cache header, right after the first block's header.
constexpr std::uint32_t CACHE_HEADER = FIRST_BLOCK + BLOCK_HEADER;
constexpr std::uint32_t CACHE_COUNT = CACHE_HEADER + 0;
constexpr std::uint32_t CACHE_BYTES = CACHE_HEADER + 4;
constexpr std::uint32_t CACHE_FIRST = CACHE_HEADER + 8;
constexpr std::uint32_t CACHE_LAST = CACHE_HEADER + 12;
constexpr std::uint32_t CACHE_HEADER_SIZE = 16;
// A name entry: next, length (16 bits), then the name and its NUL.
constexpr std::uint32_t ENTRY_NEXT = 0;
constexpr std::uint32_t ENTRY_LENGTH = 4;
constexpr std::uint32_t ENTRY_NAME = 6;
constexpr std::uint32_t ENTRY_OVERHEAD = 8;
constexpr std::uint32_t MIN_SIZE = FIRST_BLOCK + BLOCK_SIZE;
constexpr std::uint32_t MAX_SIZE = 64u << 20;
} // namespace cache_layout

class SharedMem {
  public:
    class Fail {};
    class SemError {
      public:
        explicit SemError(int code) : code(code) {}
        int code;
    };

    // How long lock waits for another holder (completion waits much less).
    // Holders keep the lock only while they copy names, never while they
    // read directories.
    static constexpr int LOCK_TIMEOUT_MS = 10000;

    // Opens the named object ("/name"), creating it when missing; null makes
    // an arena of this process alone. The header area after the first
    // block's header takes headerSize bytes. Throws Fail when there is no
    // memory to be had.
    SharedMem(const char *objectName, int headerSize);
    virtual ~SharedMem();
    SharedMem(const SharedMem &) = delete;
    SharedMem &operator=(const SharedMem &) = delete;

    // Takes the mutex (nested calls count; the matching unlock releases it).
    // Throws SemError with the system's error number; EFAULT when the
    // object was cut short under an operation (which may then be run again
    // on this shell's own arena).
    void lock();
    void unlock();
    // Under the lock: the offset of n fresh bytes, or 0 when no block can be
    // had.
    std::uint32_t alloc(int n);
    // Under the lock: every block is free again (the blocks are kept).
    void reset();
    // Under the lock: at least `blocks` blocks in the arena, as far as it
    // can grow; how many there are for the caller, at most `blocks`.
    std::uint32_t reserveBlocks(std::uint32_t blocks);
    // Under the lock: the blocks from the first on replaced by the image
    // (whole blocks, within what reserveBlocks gave), the block at offset
    // `current` the one being filled.
    void writeBlocks(const unsigned char *image, std::uint32_t n, std::uint32_t current);

    bool created() const { return createdHere; }
    bool isShared() const { return shared; }
    std::size_t objectSize() const { return object.mapped; }

  protected:
    // Called under the lock when what the arena holds cannot be trusted:
    // after the holder of the lock died, or when a check failed. The arena
    // has just been reset; the header area is zero.
    virtual void recovered() {}

    // Reads and writes at an offset the caller has checked; a part of the
    // object that is not there any more throws SemError(EFAULT).
    std::uint32_t get32(std::uint32_t offset) const;
    void put32(std::uint32_t offset, std::uint32_t value);
    std::uint16_t get16(std::uint32_t offset) const;
    void put16(std::uint32_t offset, std::uint16_t value);
    void copyOut(std::uint32_t offset, void *to, std::size_t n) const;
    void copyIn(std::uint32_t offset, const void *from, std::size_t n);
    void zero(std::uint32_t offset, std::size_t n);
    // Whether [offset, offset + n) lies inside the arena's used size.
    bool inside(std::uint32_t offset, std::uint32_t n) const;
    // The bytes of the arena in use, blocks included (under the lock: a
    // multiple of the block size no larger than the mapping).
    std::uint32_t arenaSize() const;
    // Empties the arena and its header after damage (under the lock).
    void recover();

    // Runs the operation, and once more when the shared object broke under
    // it and this shell went over to an arena of its own.
    template <typename Operation> auto again(Operation operation) -> decltype(operation()) {
        const bool wasShared = shared;
        try {
            return operation();
        } catch (const SemError &e) {
            if (e.code != EFAULT || !wasShared || shared)
                throw;
        }
        return operation();
    }

    // The time-out of the locks taken while it lives.
    class ShortLocks {
      public:
        ShortLocks(SharedMem &memory, int milliseconds)
            : memory(memory), outer(memory.lockTimeout) {
            memory.lockTimeout = milliseconds;
        }
        ~ShortLocks() { memory.lockTimeout = outer; }
        ShortLocks(const ShortLocks &) = delete;
        ShortLocks &operator=(const ShortLocks &) = delete;

      private:
        SharedMem &memory;
        int outer;
    };

  private:
    void ensureUsable(bool rebuildMutex = false);
    void initialise();
    void checkMapping();
    bool headerSound() const;
    void initBlock(std::uint32_t block, std::uint32_t used);
    std::uint32_t control(std::uint32_t offset) const;
    void setControl(std::uint32_t offset, std::uint32_t value);
    std::uint64_t stateWord();
    bool swapStateWord(std::uint64_t expected, std::uint64_t wanted);
    void setStateWord(std::uint64_t value);
    void becomePrivate(const char *why);
    [[noreturn]] void broken();

    platform::SharedObject object;
    std::string name;
    int headerSize;
    int lockTimeout = LOCK_TIMEOUT_MS;
    int lockCount = 0;
    bool createdHere = false;
    bool shared = true;
};

class CommandCache : public SharedMem {
  public:
    // Where rebuilds read PATH, SCRIPTPATH and CLASSPATH.
    using VariableLookup = const char *(*)(const char *name);

    explicit CommandCache(const char *objectName, VariableLookup lookup = nullptr);

    // Under the lock: no names.
    void clearCache();
    // 0 when added (an empty name is not added), -1 when there is no room.
    int addName(const char *name, int length);
    int addName(const char *name);
    // Reads the directories of PATH, SCRIPTPATH and CLASSPATH, then replaces
    // every name at once: another shell never sees half a cache.
    void rebuild();
    // The count and the bytes statistic, or -1 when the lock fails.
    int cacheCount();
    int cacheBytes();
    // Appends every cached name that begins with the prefix (letter case
    // aside), in the order found; an empty cache is rebuilt first. The
    // number appended. Throws SemError when the lock fails.
    int findCommands(const char *prefix, std::vector<std::string> &names);
    // As findCommands, but an empty or damaged cache is left as it is (no
    // directory is read): -1 then, else the number appended.
    int cachedCommands(const char *prefix, std::vector<std::string> &names);

    void setLookup(VariableLookup lookup);

  protected:
    void recovered() override;

  private:
    enum Walk { WALK_DONE, WALK_DAMAGED };
    void replaceNames(const std::vector<std::string> &names);
    static std::uint32_t layOut(const std::vector<std::string> &names, std::uint32_t limit,
                                std::vector<unsigned char> &image, std::uint32_t *current);
    Walk collect(const char *prefix, int prefixLength, std::vector<std::string> &names, int *added);

    VariableLookup lookup;
};

// The program names a directory scan would give for one directory of each
// list, in the order the directory lists them (the rules of rebuild).
enum ScanKind { SCAN_PROGRAMS, SCAN_SCRIPTS, SCAN_CLASSES };
void scanCommandDirectory(const char *directory, ScanKind kind, std::vector<std::string> &names);

// The shell's cache, opened on first use: the object named by TRELKCACHE
// when that is set, else "/trelk-<uid>-cache". When TRELKCACHE is no valid
// name ("/name", at most 255 characters) or the object cannot be opened, a
// cache of this shell alone (said once on the error stream); null when not
// even that can be had.
CommandCache *commandCache();
// Closes the shell's cache; the next commandCache opens the named object
// (null: the usual name) with the given lookup (null: the environment).
void setCommandCache(const char *objectName, CommandCache::VariableLookup lookup);
// The name commandCache opens now; "" when TRELKCACHE is no valid name.
std::string commandCacheName();
// How rebuilds of the shell's cache read the lists.
void setCommandCacheLookup(CommandCache::VariableLookup lookup);

// What completion calls: appends the cached names that begin with the
// prefix and returns how many. When the lock cannot be had the internal
// error is written on the error stream and nothing is appended.
int findCommands(const char *prefix, std::vector<std::string> &names);

// What the editor asks while a key is handled: the cached names that begin
// with the prefix, never reading a directory; -1 when the cache has no names
// yet or cannot be read (nothing is said).
int findCachedCommands(const char *prefix, std::vector<std::string> &names);

} // namespace trelk
