// The shared command-name cache: what a rebuild takes, what findCommands
// gives, several processes at once, and objects that another process left
// broken.

#include "files/command_cache.h"

#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

using namespace cache_layout;
using Names = std::multiset<std::string>;

// The variables the caches under test see, through lookup. Tests assign to the map directly, and a
// later rebuild reads the new values. A forked child has its own copy, so what it assigns does not
// reach the parent.
std::map<std::string, std::string> variables;

// An unset variable gives null and an empty one "", which keeps the two apart for the cache. The
// pointer leads into the map's own string and is good only until that entry changes.
const char *lookup(const char *name) {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
}

// Gives each test a shared memory object under a name of its own, a temporary directory for the
// programs to be found, and an empty set of variables. Several handles from open() act as several
// shells on one object, and inChild adds a real second process that can change it, damage it or
// die holding its lock. Tests then compare what find returns with the names expected.
class Cache : public ::testing::Test {
  protected:
    test::TempDir tmp;
    std::string name;
    void SetUp() override {
        static int serial = 0;
        // The process number keeps test programs running side by side apart, and the serial number
        // does so for the tests within one program. The name is unlinked before use as well, in
        // case an ended run with the same number left an object behind.
        name = "/trelk-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        shm_unlink(name.c_str());
        variables.clear();
    }
    void TearDown() override {
        shm_unlink(name.c_str());
        variables.clear();
    }
    // Each call makes a new handle on the same name. Once the name has been unlinked the next call
    // makes a new object, while handles already open keep the old one.
    std::unique_ptr<CommandCache> open() {
        return std::make_unique<CommandCache>(name.c_str(), lookup);
    }
    // Also checks that the returned count agrees with the names delivered. The multiset drops the
    // order but keeps duplicates, so a name taken twice shows.
    static Names find(CommandCache &cache, const char *prefix) {
        std::vector<std::string> found;
        int n = cache.findCommands(prefix, found);
        EXPECT_EQ(n, static_cast<int>(found.size()));
        return Names(found.begin(), found.end());
    }
    // A directory of executable programs with the given names.
    std::string programs(const std::string &dir, const std::vector<std::string> &names) {
        for (const std::string &n : names)
            tmp.write(dir + "/" + n, "#!/bin/sh\n", 0755);
        return tmp.file(dir);
    }
    // Runs the body in a child process and waits; the child's exit status.
    static int inChild(const std::function<void()> &body) {
        // The child starts with a copy of the parent's memory. A failed expectation there would
        // not reach the parent's results, so bodies that check something report through their exit
        // status.
        pid_t pid = fork();
        if (pid == 0) {
            body();
            // Ends the child on the spot. Returning would let it run on through the rest of the
            // test, and exit would run the parent's exit handlers a second time.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // This is the raw wait status: callers have to ask WIFEXITED or WIFSIGNALED before they
        // take a code or a signal from it.
        return status;
    }
};

// Each of the three lists has its own rule. PATH takes executable files, and files ending in exe,
// cmd or com in either case whatever their mode; SCRIPTPATH takes plain files of any kind;
// CLASSPATH takes class files. Directories, names with a leading dot and names ending in a tilde
// are left out of all three.
TEST_F(Cache, RebuildTakesProgramsScriptsAndClassesAndNothingElse) {
    struct Entry {
        const char *path;
        int mode;
    } entries[] = {
        {"bin/tool", 0755},
        {"bin/prog.exe", 0644},
        {"bin/PROG2.Cmd", 0644},
        {"bin/old.com", 0600},
        {"bin/data.txt", 0644},
        {"bin/run.bat", 0644},
        {"bin/.hidden", 0755},
        {"bin/backup~", 0755},
        {"bin/back.exe~", 0644},
        {"bin/dir.exe/x", 0644},
        {"bin/subdir/tool2", 0755},
        {"scripts/run.bat", 0644},
        {"scripts/notes", 0600},
        {"scripts/.rc", 0644},
        {"scripts/edit~", 0644},
        {"scripts/sub/inner", 0644},
        {"classes/Main.class", 0644},
        {"classes/lib.jar", 0644},
        {"classes/Dir.class/x", 0644},
        {"classes/.Hid.class", 0644},
    };
    // A path such as bin/dir.exe/x makes dir.exe a directory, which has to be refused in spite of
    // its ending.
    for (const Entry &e : entries)
        tmp.write(e.path, "x", e.mode);
    // A link counts by what it leads to: the one to an executable is taken, the dangling one is
    // not.
    symlink(tmp.file("bin/tool").c_str(), tmp.file("bin/linked").c_str());
    symlink(tmp.file("bin/nowhere").c_str(), tmp.file("bin/dangling").c_str());
    variables = {{"PATH", tmp.file("bin")},
                 {"SCRIPTPATH", tmp.file("scripts")},
                 {"CLASSPATH", tmp.file("classes")}};
    auto cache = open();
    cache->rebuild();
    // "run.bat" is expected once although two directories hold one. The copy in bin has neither
    // the permission nor a PATH ending, so the name comes from scripts.
    EXPECT_EQ(find(*cache, ""), (Names{"tool", "prog.exe", "PROG2.Cmd", "old.com", "linked",
                                       "run.bat", "notes", "Main.class"}));
}

TEST_F(Cache, UnsetAndEmptyListsGiveNoNames) {
    programs("bin", {"tool"});
    auto cache = open();
    // No variable is set at this point, so the program just written lies in a directory that no
    // list names.
    cache->rebuild();
    EXPECT_EQ(cache->cacheCount(), 0);
    // PATH now has empty elements only, SCRIPTPATH is set but empty and CLASSPATH is still unset;
    // none of these may add a name.
    variables = {{"PATH", ":::"}, {"SCRIPTPATH", ""}};
    cache->rebuild();
    EXPECT_EQ(cache->cacheCount(), 0);
}

TEST_F(Cache, StatisticsCountNamesAndTheirBytes) {
    auto cache = open();
    EXPECT_EQ(cache->cacheCount(), 0);
    EXPECT_EQ(cache->cacheBytes(), 0);
    EXPECT_EQ(cache->addName("ab"), 0);
    // An empty name is reported as success but changes neither statistic.
    EXPECT_EQ(cache->addName(""), 0); // not added
    EXPECT_EQ(cache->addName("cde"), 0);
    EXPECT_EQ(cache->cacheCount(), 2);
    // Each name counts its length plus 9 bytes, so the two make 11 + 12 = 23.
    EXPECT_EQ(cache->cacheBytes(), (2 + 9) + (3 + 9));
    cache->clearCache();
    EXPECT_EQ(cache->cacheCount(), 0);
    EXPECT_EQ(cache->cacheBytes(), 0);
}

// Matching ignores case, but names come back as they are spelt on disk, and "Alpha" and "ALPHA"
// from two directories both stay. A prefix longer than a name, such as "alphabet" for "alpha",
// does not match it. No rebuild is called, so the first search fills the cache.
TEST_F(Cache, FindCommandsMatchesThePrefixWithoutRegardToCase) {
    variables = {{"PATH", programs("a", {"Alpha", "alpine", "beta"}) + ":" +
                              programs("b", {"ALPHA", "al"})}};
    auto cache = open();
    struct Case {
        const char *prefix;
        Names names;
    } cases[] = {
        {"al", {"Alpha", "alpine", "ALPHA", "al"}},
        {"AL", {"Alpha", "alpine", "ALPHA", "al"}},
        {"alpha", {"Alpha", "ALPHA"}},
        {"alphabet", {}},
        {"b", {"beta"}},
        {"", {"Alpha", "alpine", "beta", "ALPHA", "al"}},
        {"x", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find(*cache, c.prefix), c.names) << c.prefix;
}

TEST_F(Cache, AnEmptyCacheIsBuiltOnFirstUseAndAFilledOneIsNotRescanned) {
    variables = {{"PATH", programs("bin", {"first"})}};
    auto cache = open();
    EXPECT_TRUE(cache->created());
    EXPECT_EQ(find(*cache, "f"), Names{"first"});
    // Adds a second program to the same directory. The next search must still give only the first
    // one, which shows that a filled cache is answered without looking at the disk; only the
    // rebuild picks it up.
    programs("bin", {"fresh"});
    EXPECT_EQ(find(*cache, "f"), Names{"first"});
    cache->rebuild();
    EXPECT_EQ(find(*cache, "f"), (Names{"first", "fresh"}));
}

// The underscore closes the number, so "p2999_" finds one name while "p69" finds number 69 and 690
// to 699. The length must leave room for the number and the underscore, since resize would
// otherwise cut them off and names could become equal.
std::vector<std::string> manyNames(int count, int length) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string n = "p" + std::to_string(i) + "_";
        n.resize(static_cast<size_t>(length), 'x');
        names.push_back(n);
    }
    return names;
}

TEST_F(Cache, NamesBeyondOneBlockContinueInFurtherBlocksThatALaterRebuildReuses) {
    std::vector<std::string> names = manyNames(3000, 30);
    variables = {{"PATH", programs("bin", names)}};
    auto cache = open();
    cache->rebuild();
    size_t size = cache->objectSize();
    // Makes sure that the names really spread over many blocks, without which the check on reuse
    // below would prove nothing.
    EXPECT_GT(size, static_cast<size_t>(MIN_SIZE + 20 * BLOCK_SIZE));
    EXPECT_EQ(find(*cache, ""), Names(names.begin(), names.end()));
    for (int i = 0; i < 3; ++i)
        cache->rebuild();
    // Three more rebuilds with the same names must fit into the blocks already there. If blocks
    // were not taken up again, the object would grow with each rebuild.
    EXPECT_EQ(cache->objectSize(), size);
    EXPECT_EQ(cache->cacheCount(), 3000);
    EXPECT_EQ(find(*cache, "p2999_"), Names{names[2999]});
}

TEST_F(Cache, ALargeDirectoryGivesItsProgramsInTheOrderItListsThem) {
    // Programs by permission, by extension and through links, among files
    // that are none: enough of them that the status calls are shared out.
    tmp.write("target", "#!/bin/sh\n", 0755);
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        // Six kinds in turn, 500 of each. Three count as programs: run by permission, tool by
        // extension and link by its target, which lies outside bin and so is not listed itself.
        switch (i % 6) {
        case 0:
            tmp.write("bin/run" + n, "#!/bin/sh\n", 0755);
            break;
        case 1:
            tmp.write("bin/data" + n, "x", 0644);
            break;
        case 2:
            tmp.write("bin/tool" + n + ".exe", "x", 0644);
            break;
        case 3:
            symlink(tmp.file("target").c_str(), tmp.file("bin/link" + n).c_str());
            break;
        case 4:
            tmp.write("bin/.hidden" + n, "#!/bin/sh\n", 0755);
            break;
        default:
            tmp.write("bin/dir" + n + "/x", "x", 0755);
            break;
        }
    }
    // The expected order is read from the directory itself, so the test does not assume a sorted
    // one. This relies on the unchanged directory being listed alike both times.
    std::vector<std::string> expected;
    DIR *d = opendir(tmp.file("bin").c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        // rfind with position 0 looks only at the start of the name, so these are prefix tests.
        if (n.rfind("run", 0) == 0 || n.rfind("tool", 0) == 0 || n.rfind("link", 0) == 0)
            expected.push_back(n);
    }
    closedir(d);
    variables = {{"PATH", tmp.file("bin")}};
    auto cache = open();
    cache->rebuild();
    std::vector<std::string> found;
    cache->findCommands("", found);
    // Compared as vectors and not through find, whose multiset would hide a wrong order.
    EXPECT_EQ(found, expected);
}

TEST_F(Cache, LongNamesLongListsAndEntriesThatCannotBeRead) {
    // 255 bytes is the usual limit for one file name on Linux.
    std::string longest(255, 'n');
    std::string bin = programs("bin", {longest, "short"});
    tmp.write("plain", "not a directory");
    std::string list;
    // Ten thousand directories that do not exist make the list very long, and the real directory
    // comes after them. One failing entry must not end the scan.
    for (int i = 0; i < 10000; ++i)
        list += tmp.file("missing" + std::to_string(i)) + ":";
    list += tmp.file("plain") + ":" + bin + ":" + bin + ":" + bin;
    // Root can read a directory whatever its mode, so the closed one is made only for other users.
    // Its "secret" must then be missing from the names.
    if (geteuid() != 0) {
        programs("closed", {"secret"});
        chmod(tmp.file("closed").c_str(), 0);
        list += ":" + tmp.file("closed");
    }
    variables = {{"PATH", list}};
    auto cache = open();
    cache->rebuild();
    // A directory named three times is read once.
    EXPECT_EQ(find(*cache, ""), (Names{longest, "short"}));
    EXPECT_EQ(find(*cache, "nnn"), Names{longest});
    // Gives the permissions back so that the temporary directory can be removed. For root the
    // directory was never made, and the failing call is ignored.
    chmod(tmp.file("closed").c_str(), 0755);
}

TEST_F(Cache, ARebuildInOneProcessIsSeenByAnother) {
    std::string mine = programs("mine", {"mytool"});
    std::string theirs = programs("theirs", {"theirtool", "another"});
    variables = {{"PATH", mine}};
    auto cache = open();
    EXPECT_EQ(find(*cache, ""), Names{"mytool"});
    int status = inChild([&] {
        variables = {{"PATH", theirs}};
        CommandCache other(name.c_str(), lookup);
        // The parent made the object, so a handle that reports having created one here is not on
        // the shared object. Exit code 2 keeps that apart from a wrong count, which gives 1.
        if (other.created())
            _exit(2);
        other.rebuild();
        _exit(other.cacheCount() == 2 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Not rebuilt here (our PATH has only mytool): the other process's names.
    EXPECT_EQ(find(*cache, ""), (Names{"theirtool", "another"}));
    // A handle opened afresh has to see the other process's names as well, without scanning for
    // itself.
    EXPECT_EQ(find(*open(), "a"), Names{"another"});
}

TEST_F(Cache, AHolderKilledInTheMiddleOfARebuildLeavesACacheThatIsClearedAndRebuilt) {
    variables = {{"PATH", programs("bin", manyNames(400, 20))}};
    auto cache = open();
    cache->rebuild();
    int status = inChild([&] {
        CommandCache other(name.c_str(), lookup);
        // The child takes the lock and leaves the cache half filled with names that are on no
        // disk, so that whatever survives is easy to tell.
        other.lock();
        other.clearCache();
        for (int i = 0; i < 300; ++i)
            other.addName("ghost");
        // SIGKILL cannot be caught, so neither an unlock nor a destructor runs and the lock is
        // still held at death.
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // This search is the first to meet the dead holder's lock. It must drop all the ghost entries
    // and read the 400 real names again.
    Names all = find(*cache, "");
    EXPECT_EQ(all.size(), 400u);
    EXPECT_EQ(all.count("ghost"), 0u);
    EXPECT_EQ(cache->cacheCount(), 400);
}

// Another process of the same user breaks the object in one way or another;
// the cache never follows what it finds there blindly, and comes back whole.
TEST_F(Cache, ABrokenObjectIsRebuiltNeverFollowed) {
    std::vector<std::string> names = manyNames(700, 24);
    variables = {{"PATH", programs("bin", names)}};
    const Names expected(names.begin(), names.end());

    // The helpers copy bytes with memcpy, so an offset need not be aligned. Links in the object
    // are offsets from its start and not addresses, which lets each process map it at a different
    // place.
    auto put32 = [](unsigned char *base, std::uint32_t offset, std::uint32_t value) {
        std::memcpy(base + offset, &value, 4);
    };
    auto get32 = [](unsigned char *base, std::uint32_t offset) {
        std::uint32_t v;
        std::memcpy(&v, base + offset, 4);
        return v;
    };
    struct Case {
        const char *what;
        std::function<void(int fd, unsigned char *base, size_t size)> breakIt;
    };
    // Makes a process number that belongs to nobody: the child ends at once and is waited for, so
    // no zombie keeps the number either.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    std::vector<Case> cases = {
        {"garbage over everything",
         [](int, unsigned char *base, size_t size) {
             // The fixed seed gives the same garbage on each run, so a failure can be repeated.
             std::mt19937 random(7);
             for (size_t i = 0; i < size; ++i)
                 base[i] = static_cast<unsigned char>(random());
         }},
        {"garbage after the control area",
         [](int, unsigned char *base, size_t size) {
             std::mt19937 random(9);
             // Starts at the first block and leaves the control area whole, so the damage is met
             // only when the entries are walked.
             for (size_t i = FIRST_BLOCK; i < size; ++i)
                 base[i] = static_cast<unsigned char>(random());
         }},
        {"cut to nothing", [](int fd, unsigned char *, size_t) { ftruncate(fd, 0); }},
        {"cut inside the control area",
         [](int fd, unsigned char *, size_t) { ftruncate(fd, 100); }},
        {"cut after the first block",
         [](int fd, unsigned char *, size_t) { ftruncate(fd, MIN_SIZE); }},
        {"cut in the middle of a block",
         [](int fd, unsigned char *, size_t size) { ftruncate(fd, size - 1000); }},
        {"first entry beyond the end",
         [&](int, unsigned char *base, size_t) { put32(base, CACHE_FIRST, 0xFFFFFF00u); }},
        {"entries in a ring",
         [&](int, unsigned char *base, size_t) {
             // Points the second entry back to the first. A walk that merely followed the links
             // would never come to an end.
             std::uint32_t first = get32(base, CACHE_FIRST);
             std::uint32_t second = get32(base, first + ENTRY_NEXT);
             put32(base, second + ENTRY_NEXT, first);
         }},
        {"a name running out of its block",
         [&](int, unsigned char *base, size_t) {
             // The length field has 16 bits, and 0xFFFF is far more than the 24 bytes each name
             // has here.
             std::uint32_t first = get32(base, CACHE_FIRST);
             std::uint16_t huge = 0xFFFF;
             std::memcpy(base + first + ENTRY_LENGTH, &huge, 2);
         }},
        {"a name without its NUL",
         [&](int, unsigned char *base, size_t) {
             std::uint32_t first = get32(base, CACHE_FIRST);
             // The names are 24 bytes long, so offset 24 is the closing NUL. This number has to
             // follow the length given to manyNames above.
             base[first + ENTRY_NAME + 24] = 'z';
         }},
        {"count too small", [&](int, unsigned char *base, size_t) { put32(base, CACHE_COUNT, 3); }},
        {"count too large",
         [&](int, unsigned char *base, size_t) { put32(base, CACHE_COUNT, 100000); }},
        {"size that lies",
         [&](int, unsigned char *base, size_t) { put32(base, OBJECT_SIZE, 0x7FFFF000u); }},
        {"block being filled outside",
         [&](int, unsigned char *base, size_t) { put32(base, CURRENT, 3); }},
        {"mutex overwritten",
         [](int, unsigned char *base, size_t) { std::memset(base + MUTEX, 0xFF, 48); }},
        {"initialised by a process that is gone",
         [&](int, unsigned char *base, size_t) {
             // The state word holds the state in its upper 32 bits and a process number in the
             // lower 32. Written with the dead process's number, it looks like a set-up that was
             // begun and will not be finished by its owner.
             std::uint64_t state =
                 static_cast<std::uint64_t>(STATE_INITIALISING) << 32 | static_cast<unsigned>(dead);
             std::memcpy(base + STATE, &state, 8);
         }},
    };
    for (const Case &c : cases) {
        // Each row begins with a new object, so damage from one row cannot carry over to the next.
        shm_unlink(name.c_str());
        auto cache = open();
        cache->rebuild();
        ASSERT_EQ(cache->cacheCount(), 700) << c.what;
        int status = inChild([&] {
            // The child opens and maps the object by itself and writes without the lock, as a
            // foreign process could.
            int fd = shm_open(name.c_str(), O_RDWR, 0);
            struct stat st;
            fstat(fd, &st);
            size_t size = static_cast<size_t>(st.st_size);
            void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            c.breakIt(fd, static_cast<unsigned char *>(p), size);
            _exit(0);
        });
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        // The shell that had it open, and one that opens it afresh.
        EXPECT_EQ(find(*cache, ""), expected) << c.what;
        // The first search has already been through the damaged object, so this one shows whether
        // a new handle finds it in order. The prefix matches eleven names, number 69 and 690 to
        // 699.
        EXPECT_EQ(find(*open(), "p69"),
                  (Names{names[69], names[690], names[691], names[692], names[693], names[694],
                         names[695], names[696], names[697], names[698], names[699]}))
            << c.what;
    }
}

// A process that writes into the object without taking the lock may change
// the arena's size while this shell holds it: the walk takes that for
// damage (the names are read again), never for an arena of that size.
TEST_F(Cache, ASizeChangedUnderTheLockIsDamageAndTheCacheStaysShared) {
    variables = {{"PATH", programs("bin", {"alpha", "beta"})}};
    // Three wrong sizes: the largest allowed, one of only 16 bytes, and one a single byte above
    // the smallest.
    for (std::uint32_t size : {MAX_SIZE, 16u, MIN_SIZE + 1}) {
        shm_unlink(name.c_str());
        auto cache = open();
        cache->rebuild();
        // Taken before the child writes, so the size changes while this handle holds the lock. The
        // search below runs under that same lock.
        cache->lock();
        int status = inChild([&] {
            int fd = shm_open(name.c_str(), O_RDWR, 0);
            void *p = mmap(nullptr, FIRST_BLOCK, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            std::memcpy(static_cast<unsigned char *>(p) + OBJECT_SIZE, &size, 4);
            _exit(0);
        });
        ASSERT_TRUE(WIFEXITED(status)) << size;
        EXPECT_EQ(find(*cache, ""), (Names{"alpha", "beta"})) << size;
        cache->unlock();
        // Repairing damage must not make the shell fall back to a cache of its own, as a cut or a
        // stale lock does in the tests below.
        EXPECT_TRUE(cache->isShared()) << size;
    }
}

// Another process of the user may cut the object short at any moment, in
// the middle of a copy too: the shell never faults, and goes on with a
// cache of its own.
TEST_F(Cache, CuttingTheObjectShortUnderACopyNeverFaultsTheShell) {
    std::vector<std::string> names = manyNames(3000, 60);
    variables = {{"PATH", programs("bin", names)}};
    // The handle is gone at the end of this statement, but the filled object lives on under its
    // name for the two processes below.
    open()->rebuild();
    pid_t cutter = fork();
    if (cutter == 0) {
        int fd = shm_open(name.c_str(), O_RDWR, 0);
        // Cuts the object to nothing and stretches it to 262144 bytes again without end. Touching
        // a mapped page beyond the end raises SIGBUS, so a cut during a copy would kill an
        // unprepared reader. The loop ends only when the parent kills the process.
        for (;;) {
            ftruncate(fd, 0);
            ftruncate(fd, 64 * 4096);
        }
    }
    // The shell's side runs in a child too, so a fault would end only that child and show in its
    // wait status. Exit code 1 means wrong names or messages, 2 an exception.
    int status = inChild([&] {
        testing::internal::CaptureStderr();
        try {
            CommandCache cache(name.c_str(), lookup);
            // Until a cut has met a copy, and a few rounds after it.
            for (int i = 0, after = 0; i < 2000 && after < 5; ++i) {
                cache.rebuild();
                std::vector<std::string> found;
                cache.findCommands("p1", found);
                after += cache.isShared() ? 0 : 1;
            }
            std::vector<std::string> found;
            int n = cache.findCommands("", found);
            std::string err = testing::internal::GetCapturedStderr();
            // Said once, when the shell went over to its own cache.
            std::string said = cache.isShared() ? ""
                                                : name + ": the command-name cache was cut short "
                                                         "by another process; this shell keeps "
                                                         "its own.\n";
            _exit(n == 3000 && err == said ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    });
    // The cutter is stopped before the results are checked, and waited for so that no zombie
    // remains.
    kill(cutter, SIGKILL);
    waitpid(cutter, nullptr, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A lock word naming a thread that is gone, with the object marked ready:
// the lock is never given up. What a key asks (the command word's colour)
// and completion wait a fraction of a second once, and the shell then keeps
// its own cache, said once.
TEST_F(Cache, AStaleLockNeverFreezesTheEditor) {
    variables = {{"PATH", programs("bin", {"tool", "other"})}};
    const std::string said =
        name + ": the command-name cache stayed locked; this shell keeps its own.\n";
    struct Ask {
        bool onAKey; // else completion
        // The expected return value. -1 means that there were no names to search at all, which
        // differs from a search that finds nothing.
        int found;
        std::vector<std::string> names;
        bool says;
    };
    // In the first sequence the key waits, goes over to the empty own cache and gets -1.
    // Completion then fills that cache and finds "tool", and the next key finds it too. In the
    // second, completion comes first and does both at once. Only the first request of a sequence
    // prints the message.
    const std::vector<std::vector<Ask>> sequences = {
        // The shell's own cache has no names yet when a key asks first.
        {{true, -1, {}, true}, {false, 1, {"tool"}, false}, {true, 1, {"tool"}, false}},
        {{false, 1, {"tool"}, true}, {false, 1, {"tool"}, false}},
    };
    for (const std::vector<Ask> &sequence : sequences) {
        shm_unlink(name.c_str());
        open()->rebuild();
        int fd = shm_open(name.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        const std::uint32_t goneThread = 0x3FFFFFF0u;
        // Overwrites only the lock word in the otherwise good object, so the lock looks held while
        // nobody is there to release it.
        ASSERT_EQ(pwrite(fd, &goneThread, 4, MUTEX), 4); // the mutex's lock word
        close(fd);
        setCommandCache(name.c_str(), lookup);
        for (const Ask &ask : sequence) {
            testing::internal::CaptureStderr();
            auto start = std::chrono::steady_clock::now();
            std::vector<std::string> found;
            // The two calls differ on an empty cache: findCachedCommands leaves it empty and
            // reports that, while findCommands fills it first.
            int n = ask.onAKey ? findCachedCommands("to", found) : findCommands("to", found);
            auto waited = std::chrono::steady_clock::now() - start;
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(n, ask.found) << ask.onAKey;
            EXPECT_EQ(found, ask.names) << ask.onAKey;
            EXPECT_LT(waited, std::chrono::milliseconds(900)) << ask.onAKey;
            EXPECT_EQ(err, ask.says ? said : "") << ask.onAKey;
        }
        EXPECT_FALSE(commandCache()->isShared());
        // Both programs are counted, although only "tool" matched the prefix, so the shell's own
        // cache was filled completely.
        EXPECT_EQ(commandCache()->cacheCount(), 2);
    }
    // The cache set here belongs to the whole process, so it is put back before another test runs.
    setCommandCache(nullptr, nullptr);
}

TEST_F(Cache, AnObjectOthersCouldUseIsRefusedAndTheShellKeepsItsOwn) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The mode given to shm_open is reduced by the umask, while fchmod sets the wide permissions
    // exactly.
    fchmod(fd, 0666);
    close(fd);
    // The constructor itself refuses by throwing. The process-wide commandCache() below meets the
    // same object but turns the failure into a message and a cache of its own.
    EXPECT_THROW(CommandCache(name.c_str(), lookup), SharedMem::Fail);

    variables = {{"PATH", programs("bin", {"tool"})}};
    setCommandCache(name.c_str(), lookup);
    testing::internal::CaptureStderr();
    // The object is opened by this call and not by setCommandCache, so it is enough to capture the
    // output from here on.
    CommandCache *cache = commandCache();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(cache->isShared());
    EXPECT_EQ(err, name + ": the command-name cache cannot be shared; this shell keeps its own.\n");
    std::vector<std::string> found;
    EXPECT_EQ(findCommands("to", found), 1);
    EXPECT_EQ(found, std::vector<std::string>{"tool"});
    setCommandCache(nullptr, nullptr);
}

// With a null name the cache's name comes from TRELKCACHE. Unset and empty both give the default
// with the user's number in it. A value without a leading slash, with a second slash or with
// nothing after the slash gives an empty name.
TEST_F(Cache, TheShellsCacheIsNamedByTrelkcacheWhenThatIsAName) {
    struct Case {
        const char *value;
        std::string name;
    } cases[] = {
        {"/trelk-test-x", "/trelk-test-x"},
        {"relative", ""},
        {"/a/b", ""},
        {"/", ""},
        {"x", ""},
        {"", "/trelk-" + std::to_string(geteuid()) + "-cache"},
        {nullptr, "/trelk-" + std::to_string(geteuid()) + "-cache"},
    };
    for (const Case &c : cases) {
        variables.clear();
        if (c.value)
            variables["TRELKCACHE"] = c.value;
        setCommandCache(nullptr, lookup);
        EXPECT_EQ(commandCacheName(), c.name) << (c.value ? c.value : "(unset)");
    }
    // The slash and 254 characters make 255, the longest value accepted; one more character gives
    // the empty name.
    const std::string longest = "/" + std::string(254, 'n');
    for (const std::string &value : {longest, longest + "n"}) {
        variables["TRELKCACHE"] = value;
        setCommandCache(nullptr, lookup);
        EXPECT_EQ(commandCacheName(), value.size() <= 255 ? value : "") << value.size();
    }
    // TRELKCACHE still holds the value that was too long, yet the name passed in is the one used.
    setCommandCache(name.c_str(), lookup);
    EXPECT_EQ(commandCacheName(), name);
    setCommandCache(nullptr, nullptr);
}

// Writing into the usual object instead would mix this shell's names into
// what the other shells see.
TEST_F(Cache, AnUnusableTrelkcacheGivesTheShellItsOwnCacheAndSaysSoOnce) {
    variables = {{"PATH", programs("bin", {"tool"})}, {"TRELKCACHE", "x"}};
    setCommandCache(nullptr, lookup);
    // Capturing begins before the first use, and three uses follow. Since the whole output is
    // compared, a message repeated by the second or third would fail the test.
    testing::internal::CaptureStderr();
    CommandCache *cache = commandCache();
    std::vector<std::string> found;
    EXPECT_EQ(findCommands("to", found), 1);
    commandCache();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(cache->isShared());
    EXPECT_EQ(err, "TRELKCACHE: not a name for the command-name cache (a / and 1 to 254 other "
                   "characters, none of them /); this shell keeps its own.\n");
    setCommandCache(nullptr, nullptr);
}

} // namespace
} // namespace trelk
