// The `rehash` and `cache` commands.

#include "builtins/cache.h"

#include "command/lexer.h"
#include "files/command_cache.h"
#include "foundation/reset.h"
#include "interpreter/script_cache.h"
#include "state/variables.h"
#include "support/builtin_run.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace trelk {
namespace {

using test::Outcome;

// Gives a test its own shared command cache and a PATH of one directory with two programs, so that
// the counts and byte totals are known beforehand.
class Rehash : public ::testing::Test {
  protected:
    test::TempDir tmp;
    std::string name;
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of one another's cache; the
        // unlink clears a segment an earlier process with the same id may have left.
        name = "/trelk-test-" + std::to_string(getpid()) + "-rehash";
        shm_unlink(name.c_str());
        setCommandCache(name.c_str(), getVariable);
        tmp.write("bin/one", "", 0755);
        tmp.write("bin/two", "", 0755);
        // A shell variable is found before the environment, so the real PATH is not scanned.
        setVariable("PATH", tmp.file("bin").c_str());
    }
    void TearDown() override {
        // Lets go of the cache before its name is removed.
        setCommandCache(nullptr, getVariable);
        shm_unlink(name.c_str());
        resetProcessState();
    }
    Outcome run(const std::string &line) {
        return test::runBuiltinLine(line,
                                    line.rfind("cache", 0) == 0 ? cacheCommand : rehashCommand);
    }
    static std::string statistics(int count, int bytes) {
        return std::to_string(bytes) + " bytes are used for " + std::to_string(count) +
               " commands'name cache.\n";
    }
};

TEST_F(Rehash, RebuildsFromTheShellsPathAndPrintsTheStatistics) {
    Outcome o = run("rehash");
    EXPECT_EQ(o.result, 0);
    // Two names of three letters, counted as 3 + 9 bytes apiece, make 24.
    EXPECT_EQ(o.out, statistics(2, (3 + 9) * 2));
    EXPECT_EQ(o.err, "");
}

TEST_F(Rehash, OptionLetters) {
    struct Case {
        const char *line;
        bool rescans;
        bool prints;
    } cases[] = {
        {"rehash -n", false, false}, {"rehash -N", false, false},  {"rehash -q", true, false},
        {"rehash -Q", true, false},  {"rehash -qn", false, false}, {"rehash -x -q", true, false},
        {"rehash -xq", true, false}, {"rehash q n", true, true},   {"rehash \"-q\"", true, false},
        {"rehash", true, true},
    };
    // Follows the number of programs in bin, starting with the two from SetUp.
    int programs = 2;
    for (const Case &c : cases) {
        // Brings the cache up to date silently, so the file added next is the only thing a rescan
        // can find. In the first case three programs exist afterwards, but -n leaves the count at
        // 2.
        run("rehash -q");
        tmp.write("bin/new" + std::to_string(++programs), "", 0755);
        Outcome o = run(c.line);
        CommandCache *cache = commandCache();
        ASSERT_NE(cache, nullptr);
        int count = cache->cacheCount();
        EXPECT_EQ(count, c.rescans ? programs : programs - 1) << c.line;
        EXPECT_EQ(o.out, c.prints ? statistics(count, cache->cacheBytes()) : "") << c.line;
        EXPECT_EQ(o.result, 0) << c.line;
    }
}

TEST_F(Rehash, LazyRehashOfAnEmptyCacheBuildsAndPrints) {
    // With nothing cached yet, -n has to scan; in OptionLetters it stays silent because the cache
    // is already filled.
    EXPECT_EQ(run("rehash -n").out, statistics(2, 24));
}

TEST_F(Rehash, StatisticsFollowTheOutputRedirection) {
    Outcome o = run("rehash > " + tmp.file("stats"));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(test::readFile(tmp.file("stats")), statistics(2, 24));
}

TEST_F(Rehash, EmptiesTheScriptCacheThatCacheLists) {
    scriptCacheRemember("tool.py", "python3 tool.py");
    scriptCacheRemember("x", "perl x");
    // The cache command heeds neither its argument nor the redirection: the listing still arrives
    // in the captured output.
    Outcome listed = run("cache ignored > " + tmp.file("unused"));
    EXPECT_NE(listed.out.find("tool.py = python3 tool.py\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("x = perl x\n"), std::string::npos) << listed.out;
    // The searches leave the order of the two lines open; the size rules out anything besides
    // them.
    EXPECT_EQ(listed.out.size(), std::string("tool.py = python3 tool.py\nx = perl x\n").size());
    // Even a rehash that neither rescans nor prints forgets the remembered scripts.
    run("rehash -n -q");
    EXPECT_EQ(scriptCacheFind("tool.py"), nullptr);
    EXPECT_EQ(run("cache").out, "");
}

} // namespace
} // namespace trelk
