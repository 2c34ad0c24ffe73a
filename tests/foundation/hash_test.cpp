/*
 * Exercises a chained hash table with text keys, the iterator that walks it, and the owning and
 * named-value tables. Tests fill a table, then compare lookups, removals and the order of a walk
 * with what the chains should hold; new entries normally go to the front of their chain. A plain
 * Hash destroys a value only when told to, so many values here are locals, while the owning table
 * frees what is left when it ends. The static counters are shared between tests, so a test that
 * reads them sets them to zero first.
 */
#include "foundation/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace trelk {
namespace {

Word slice(const char *text) {
    return Word{static_cast<int>(strlen(text)), text};
}

// Counts destructions so that removal with destroy can be seen.
struct Tracked {
    static int destroyed;
    int id;
    explicit Tracked(int i) : id(i) {}
    ~Tracked() { ++destroyed; }
};
int Tracked::destroyed = 0;

TEST(Hash, NeverUsedTableFindsNothingAndRemovesNothing) {
    Hash<int> table(512);
    EXPECT_EQ(table.find("cd"), nullptr);
    EXPECT_EQ(table.findSlice(slice("cd")), nullptr);
    EXPECT_EQ(table.findNoCase("cd"), nullptr);
    // remove reports 1 when the key is not there and 0 when it took an entry out.
    EXPECT_EQ(table.remove("cd", true), 1);
    HashIterator it;
    EXPECT_FALSE(it.first(table));
}

// The two keys have the same bytes in another order and land in one bucket, so only the key
// comparison can tell them apart. The tests with cd and dc and with ab and ba further down rest on
// the same property.
TEST(Hash, AnagramsShareABucketAndAreBothFound) {
    Hash<int> table(512);
    int a = 1, b = 2;
    table.insert("ab", &a);
    table.insert("ba", &b);
    EXPECT_EQ(table.bucketOf("ab"), table.bucketOf("ba"));
    EXPECT_EQ(table.find("ab"), &a);
    EXPECT_EQ(table.find("ba"), &b);
}

TEST(Hash, SliceLookupsAreExactOrCaseBlind) {
    Hash<int> table(512);
    int cd = 1, cds = 2;
    table.insert("cd", &cd);
    table.insert("cds", &cds);
    const char *line = "CD x";
    Word upper{2, line};
    EXPECT_EQ(table.findSliceNoCase(upper), &cd);
    EXPECT_EQ(table.findSlice(upper), nullptr);
    EXPECT_EQ(table.findSlice(Word{2, "cds"}), &cd); // the first two bytes are cd
    EXPECT_EQ(table.findSlice(slice("c")), nullptr); // a prefix of a key is no match
    EXPECT_EQ(table.findSlice(Word{0, "cd"}), nullptr);
    EXPECT_EQ(table.findNoCase("CdS"), &cds);
    EXPECT_EQ(table.find("CD"), nullptr);
    const char withNul[] = {'c', 'd', '\0', 'x'};
    // The count decides the length, not the NUL: the first three bytes look like the complete key
    // cd, and a comparison that stopped there would wrongly match.
    EXPECT_EQ(table.findSlice(Word{4, withNul}), nullptr);
    EXPECT_EQ(table.findSliceNoCase(Word{4, withNul}), nullptr);
}

// insert puts a key in front unless its third argument is true, which puts it at the end. The
// chain is therefore second, first, tail, and as each remove takes the front match, find gives
// second, then first, then tail.
TEST(Hash, DuplicateKeysKeepBothAndTheFrontOneWins) {
    Hash<int> table(16);
    int first = 1, second = 2, tail = 3;
    table.insert("k", &first);
    table.insert("k", &second);
    EXPECT_EQ(table.find("k"), &second);
    table.insert("k", &tail, true);
    EXPECT_EQ(table.find("k"), &second);
    EXPECT_EQ(table.remove("k", false), 0);
    EXPECT_EQ(table.find("k"), &first);
    EXPECT_EQ(table.remove("k", false), 0);
    EXPECT_EQ(table.find("k"), &tail);
}

TEST(Hash, RemoveWithDestroyAnywhereInAChain) {
    Tracked::destroyed = 0;
    Hash<Tracked> table(1); // one chain holds everything
    // Each insert goes to the front, so the chain reads c, b, a. Taking out c and then a leaves b
    // alone, to be removed through a slice.
    table.insert("a", new Tracked(1));
    table.insert("b", new Tracked(2));
    table.insert("c", new Tracked(3));
    EXPECT_EQ(table.remove("c", true), 0); // head of the chain
    EXPECT_EQ(table.remove("a", true), 0); // its end
    EXPECT_EQ(Tracked::destroyed, 2);
    EXPECT_EQ(table.removeSlice(slice("b"), true), 0);
    EXPECT_EQ(Tracked::destroyed, 3);
    EXPECT_EQ(table.remove("b", true), 1);
}

TEST(Hash, ClearDestroysAndTheTableIsUsableAgain) {
    Tracked::destroyed = 0;
    Hash<Tracked> table(8);
    // Twenty entries in eight buckets force at least one chain of three or more, so clear has to
    // follow the links and not just free the bucket heads.
    for (int i = 0; i < 20; ++i)
        table.insert(std::to_string(i).c_str(), new Tracked(i));
    table.clear(true);
    EXPECT_EQ(Tracked::destroyed, 20);
    EXPECT_EQ(table.find("3"), nullptr);
    Tracked t(99);
    table.insert("x", &t);
    EXPECT_EQ(table.find("x"), &t);
    // t is a local, so destroying it here would delete an object on the stack. The entry is
    // dropped while t still exists, since t goes out of scope before the table does.
    table.clear(false);
}

TEST(Hash, IterationVisitsEveryEntryInBucketThenChainOrder) {
    Hash<int> table(7);
    std::vector<std::string> keys = {"alias", "cd", "dc", "ls", "set", "x", "yy"};
    int value = 0;
    for (auto &k : keys)
        table.insert(k.c_str(), &value);
    std::vector<std::string> seen;
    HashIterator it;
    for (bool more = it.first(table); more; more = it.next())
        seen.push_back(it.key());
    ASSERT_EQ(seen.size(), keys.size());
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
              std::set<std::string>(keys.begin(), keys.end()));
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(table.bucketOf(seen[i - 1].c_str()), table.bucketOf(seen[i].c_str()));
    // cd and dc share a chain: the newer one comes first.
    auto cd = std::find(seen.begin(), seen.end(), "cd");
    auto dc = std::find(seen.begin(), seen.end(), "dc");
    EXPECT_LT(dc, cd);
}

// Many keys in a few buckets, changed by every operation the table has, and
// checked against a plain model of the chains after each step: lookups of
// each kind find what the chains hold, and a walk shows the chains' order.
TEST(Hash, ManyKeysInFewChainsKeepTheChainOrderAndAreAllFound) {
    Hash<int> table(7);
    // One vector for each bucket, its first element standing for the front of the chain. The
    // bucket number comes from the table itself, so the model checks chain order and not the hash
    // function.
    std::vector<std::vector<std::string>> chains(7);
    std::vector<int> values(3000);
    auto bucket = [&](const std::string &key) {
        return static_cast<size_t>(table.bucketOf(key.c_str()));
    };
    auto eraseFrom = [&](const std::string &key) {
        auto &chain = chains[bucket(key)];
        auto at = std::find(chain.begin(), chain.end(), key);
        if (at == chain.end())
            return false;
        chain.erase(at);
        return true;
    };
    unsigned step = 1;
    for (int round = 0; round < 6000; ++round) {
        // A fixed start value makes each run perform the same operations. Three of the five cases
        // below add an entry, so the chains grow long while keys are also removed and moved.
        step = step * 1103515245u + 12345u;
        const std::string key = "v" + std::to_string((step >> 8) % 1500);
        int *value = &values[(step >> 4) % values.size()];
        switch ((step >> 20) % 5) {
        case 0:
        case 1:
            ASSERT_EQ(table.insert(key.c_str(), value), 0);
            chains[bucket(key)].insert(chains[bucket(key)].begin(), key);
            break;
        case 2:
            EXPECT_EQ(table.remove(key.c_str(), false) == 0, eraseFrom(key)) << key;
            break;
        case 3: {
            // The model gives the answer first: moveToFront must return whether the key was there.
            // It moves the first of equal keys, which is the one the model has just erased and now
            // puts back in front.
            bool there = eraseFrom(key);
            EXPECT_EQ(table.moveToFront(key.c_str()), there) << key;
            if (there)
                chains[bucket(key)].insert(chains[bucket(key)].begin(), key);
            break;
        }
        default:
            if (table.insert(key.c_str(), value, true) == 0)
                chains[bucket(key)].push_back(key);
            break;
        }
    }
    std::vector<std::string> expected, seen;
    for (const auto &chain : chains)
        expected.insert(expected.end(), chain.begin(), chain.end());
    HashIterator it;
    for (bool more = it.first(table); more; more = it.next()) {
        seen.push_back(it.key());
        // The first of equal keys is the one every lookup finds.
        const std::string key = it.key();
        if (std::find(seen.begin(), seen.end() - 1, key) != seen.end() - 1)
            continue;
        std::string upper = key;
        // The keys start with a lower-case v, so a key such as V123 can be found only by the
        // case-blind lookups.
        upper[0] = 'V';
        EXPECT_EQ(table.find(key.c_str()), it.value()) << key;
        EXPECT_EQ(table.findSlice(slice(key.c_str())), it.value()) << key;
        EXPECT_EQ(table.findNoCase(upper.c_str()), it.value()) << key;
        EXPECT_EQ(table.findSliceNoCase(slice(upper.c_str())), it.value()) << key;
    }
    EXPECT_EQ(seen, expected);
    for (int i = 0; i < 1500; ++i) {
        const std::string key = "v" + std::to_string(i);
        const auto &chain = chains[bucket(key)];
        if (std::find(chain.begin(), chain.end(), key) == chain.end()) {
            EXPECT_EQ(table.find(key.c_str()), nullptr) << key;
        }
    }
    table.clear(false);
    EXPECT_EQ(table.find("v1"), nullptr);
    ASSERT_EQ(table.insert("v1", &values[0]), 0);
    EXPECT_EQ(table.find("v1"), &values[0]);
    table.clear(false);
}

// The lookups must reach the same bucket for 1500 bytes, whether a NUL or a count marks the end.
// If the two ways hashed different parts of the text, the slice lookups could miss.
TEST(Hash, KeysLongerThanTheHashLimitAreFoundAsSlicesToo) {
    Hash<int> table(512);
    int v = 0;
    std::string key(1500, 'k');
    key[1200] = 'z';
    table.insert(key.c_str(), &v);
    EXPECT_EQ(table.find(key.c_str()), &v);
    EXPECT_EQ(table.findSlice(Word{static_cast<int>(key.size()), key.c_str()}), &v);
    EXPECT_EQ(table.findSliceNoCase(Word{static_cast<int>(key.size()), key.c_str()}), &v);
}

TEST(Hash, OwningTableDestroysItsValues) {
    Tracked::destroyed = 0;
    {
        OwningHash<Tracked> table(4);
        table.insert("a", new Tracked(1));
        table.insert("b", new Tracked(2));
    }
    EXPECT_EQ(Tracked::destroyed, 2);
}

// Gives a value back the way it came, and counts it.
struct GiveBack {
    static int calls;
    void operator()(Tracked *t) const {
        ++calls;
        delete t;
    }
};
int GiveBack::calls = 0;

TEST(Hash, OwningTableFreesEachValueWithItsOwnFree) {
    Tracked::destroyed = 0;
    GiveBack::calls = 0;
    {
        OwningHash<Tracked, GiveBack> table(4);
        // Declared after the table, so it is destroyed before it. b has to leave the table
        // undestroyed by then, or it would be deleted twice.
        std::unique_ptr<Tracked> kept(new Tracked(2));
        table.insert("a", new Tracked(1));
        table.insert("b", kept.get());
        table.insert("c", new Tracked(3));
        EXPECT_EQ(table.remove("a", true), 0);
        EXPECT_EQ(GiveBack::calls, 1);
        EXPECT_EQ(table.remove("b", false), 0); // taken out, not destroyed
        EXPECT_EQ(GiveBack::calls, 1);
        EXPECT_EQ(Tracked::destroyed, 1);
    }
    // One call for a at its removal and one for c when the table ended; b never went through
    // GiveBack.
    EXPECT_EQ(GiveBack::calls, 2);
    EXPECT_EQ(Tracked::destroyed, 3); // a, c by the table; b by its own holder
}

TEST(Hash, NamedValueTableKeepsOneOwnedRecordPerName) {
    NamedValueTable table(8);
    std::string name = "PATH", value = "/bin";
    table.assign(name.c_str(), value.c_str());
    // Changing the source strings shows that the table keeps its own copy of name and value.
    name[0] = 'X';
    value = "changed";
    EXPECT_STREQ(table.valueOf("PATH"), "/bin");
    table.assign("PATH", "/usr/bin");
    table.assign("ab", "1");
    table.assign("ba", "2"); // same bucket as ab
    EXPECT_STREQ(table.valueOf("PATH"), "/usr/bin");
    EXPECT_STREQ(table.valueOf("ab"), "1");
    EXPECT_STREQ(table.valueOf("ba"), "2");
    EXPECT_EQ(table.valueOf("path"), nullptr);
    std::multiset<std::string> names;
    HashIterator it;
    for (bool more = it.first(table); more; more = it.next()) {
        const NamedValue *record = static_cast<const NamedValue *>(it.value());
        EXPECT_EQ(record->name, it.key());
        names.insert(record->name);
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"PATH", "ab", "ba"}));
}

// A name assigned again comes first in its chain, as a new name would.
TEST(Hash, NamedValueAssignedAgainMovesToTheFrontOfItsChain) {
    auto chain = [](const NamedValueTable &table) {
        std::string order;
        HashIterator it;
        for (bool more = it.first(table); more; more = it.next()) {
            const NamedValue *record = static_cast<const NamedValue *>(it.value());
            order += record->name + "=" + record->value + " ";
        }
        return order;
    };
    NamedValueTable table(1); // one chain: listing order is chain order
    for (const char *name : {"a", "b", "c"})
        table.assign(name, "1");
    EXPECT_EQ(chain(table), "c=1 b=1 a=1 ");
    table.assign("a", "2"); // the last one
    EXPECT_EQ(chain(table), "a=2 c=1 b=1 ");
    table.assign("c", "3"); // one in the middle
    EXPECT_EQ(chain(table), "c=3 a=2 b=1 ");
    // c is already at the front here, so only its value changes: first to a longer text, then to
    // an empty one, which leaves the record in place and is not a removal.
    table.assign("c", "a longer value than the short string room");
    EXPECT_EQ(chain(table), "c=a longer value than the short string room a=2 b=1 ");
    table.assign("c", ""); // the first one
    EXPECT_EQ(chain(table), "c= a=2 b=1 ");
    EXPECT_TRUE(table.moveToFront("b"));
    // A name that is not in the table gives false and leaves the order alone.
    EXPECT_FALSE(table.moveToFront("d"));
    EXPECT_EQ(chain(table), "b=1 c= a=2 ");
}

// The key is stored in lower case, so the lookup text has to be folded for the hash as well as for
// the comparison; otherwise HISTORY could be sought in the wrong bucket.
TEST(Hash, CaseBlindHashCountsUpperCaseAsLower) {
    Hash<int> table(512);
    int v = 0;
    table.insert("history", &v);
    EXPECT_EQ(table.findNoCase("HISTORY"), &v);
    EXPECT_EQ(table.findSliceNoCase(slice("HiStOrY")), &v);
    EXPECT_EQ(table.findNoCase("HISTOR"), nullptr);
}

} // namespace
} // namespace trelk
