#include "command/history_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/reset.h"
#include "state/recall_list.h"
#include "support/support.h"

namespace trelk {
namespace {

// An empty entry gives "[]" and a null result gives "none", so the two can't be confused. Null
// pointers also never reach a string comparison.
std::string orNone(const char *text) {
    return text ? std::string("[") + text + "]" : "none";
}

class HistoryListTest : public ::testing::Test {
  protected:
    void TearDown() override { resetProcessState(); }
    static void add(std::initializer_list<const char *> lines) {
        for (const char *l : lines)
            history_add(l);
    }
};

TEST_F(HistoryListTest, EmptyListHasNoEntries) {
    EXPECT_EQ(history_count(), 0);
    // With entries present, number 0 gives the oldest one; here there is nothing to fall back on,
    // so it is null.
    EXPECT_EQ(history_from_oldest(0), nullptr);
    EXPECT_EQ(history_from_oldest(1), nullptr);
    EXPECT_EQ(history_from_newest(0), nullptr);
    EXPECT_EQ(history_find_prefix("a", 1), nullptr);
    EXPECT_EQ(history_find_substring(""), nullptr);
}

TEST_F(HistoryListTest, LookupsByNumberFromEitherEnd) {
    add({"a", "b", "c"});
    EXPECT_EQ(history_count(), 3);
    // Counting from the oldest starts at 1 and lower numbers are clamped: with three entries, 0
    // and -7 both give "a", and 4 gives null. Counting from the newest starts at 0 and does not
    // clamp: 2 gives "a", while 3 and -1 give null.
    struct Case {
        bool fromOldest;
        int n;
        const char *expected;
    } cases[] = {
        {true, 0, "a"},  {true, 1, "a"},      {true, -7, "a"},      {true, 2, "b"},
        {true, 3, "c"},  {true, 4, nullptr},  {false, 0, "c"},      {false, 1, "b"},
        {false, 2, "a"}, {false, 3, nullptr}, {false, -1, nullptr},
    };
    for (const Case &c : cases) {
        const char *got = c.fromOldest ? history_from_oldest(c.n) : history_from_newest(c.n);
        EXPECT_EQ(orNone(got), orNone(c.expected)) << (c.fromOldest ? "oldest " : "newest ") << c.n;
    }
}

TEST_F(HistoryListTest, EveryNumberOfALongListNamesItsOwnEntry) {
    for (int i = 1; i <= 1000; ++i)
        history_add(std::to_string(i).c_str());
    // Entry i from the oldest is entry 1000 - i from the newest: 1 pairs with 999, and 1000 with
    // 0.
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_EQ(orNone(history_from_oldest(i)), "[" + std::to_string(i) + "]");
        ASSERT_EQ(orNone(history_from_newest(1000 - i)), "[" + std::to_string(i) + "]");
    }
}

TEST_F(HistoryListTest, BlankLinesAreNeverStoredAndLeaveTheRecallListAlone) {
    // This entry is the probe: a blank line that got as far as being stored would overwrite
    // "typed".
    appendRecall("typed");
    for (const char *blank : {"", " ", "\t\n\v\f\r "})
        history_add(blank);
    history_add(nullptr);
    EXPECT_EQ(history_count(), 0);
    ASSERT_NE(newestRecall(), nullptr);
    EXPECT_STREQ(newestRecall()->text, "typed");
}

TEST_F(HistoryListTest, SameLineTwiceIsStoredTwice) {
    add({"ls", "ls"});
    EXPECT_EQ(history_count(), 2);
    EXPECT_STREQ(history_from_oldest(1), "ls");
    EXPECT_STREQ(history_from_oldest(2), "ls");
}

TEST_F(HistoryListTest, StoredLineReplacesTheNewestRecallEntry) {
    appendRecall("older");
    appendRecall("!!");
    history_add("ls -l");
    ASSERT_NE(newestRecall(), nullptr);
    EXPECT_STREQ(newestRecall()->text, "ls -l");
    ASSERT_NE(newestRecall()->older, nullptr);
    EXPECT_STREQ(newestRecall()->older->text, "older");
    EXPECT_EQ(newestRecall()->older->older, nullptr);
}

TEST_F(HistoryListTest, StoredLineBecomesTheOnlyRecallEntryOfAnEmptyList) {
    history_add("run from a file");
    ASSERT_NE(newestRecall(), nullptr);
    EXPECT_STREQ(newestRecall()->text, "run from a file");
    EXPECT_EQ(newestRecall()->older, nullptr);
}

TEST_F(HistoryListTest, PrefixAndSubstringSearchesFindTheNewestMatch) {
    // Matching is case-sensitive, so "ls -" passes over the newer "Ls -a" and finds "ls -l". The
    // prefix search reads just the first length bytes: "lsof and more" with 4 finds "lsof", while
    // the substring search needs the whole text and finds nothing.
    add({"ls -l", "Ls -a", "lsof", "cat ls.txt"});
    struct Case {
        const char *text;
        int length;
        const char *prefix;    // history_find_prefix(text, length)
        const char *substring; // history_find_substring(text)
    } cases[] = {
        {"ls", 2, "lsof", "cat ls.txt"},       {"ls -", 4, "ls -l", "ls -l"},
        {"Ls", 2, "Ls -a", "Ls -a"},           {"lsof and more", 4, "lsof", nullptr},
        {"cat ls.txt!", 11, nullptr, nullptr}, {"q", 1, nullptr, nullptr},
        {"", 0, nullptr, "cat ls.txt"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orNone(history_find_prefix(c.text, c.length)), orNone(c.prefix)) << c.text;
        EXPECT_EQ(orNone(history_find_substring(c.text)), orNone(c.substring)) << c.text;
    }
}

TEST_F(HistoryListTest, EmptyPrefixMatchesOnlyAnEmptyEntry) {
    trelk::test::TempDir dir;
    add({"ls"});
    EXPECT_EQ(history_find_prefix("", 0), nullptr);
    // history_add drops blank lines, so the empty entry has to come from a file. It is found
    // although "pwd" is newer, so an empty prefix does not match just anything.
    ASSERT_EQ(history_load(dir.write("h", "   2 : \n   3 : pwd\n").c_str()), 0);
    EXPECT_EQ(orNone(history_find_prefix("", 0)), "[]");
}

TEST_F(HistoryListTest, ClearRestartsNumbering) {
    add({"a", "b"});
    history_clear();
    EXPECT_EQ(history_count(), 0);
    EXPECT_EQ(history_from_newest(0), nullptr);
    EXPECT_EQ(history_find_substring(""), nullptr);
    add({"c"});
    EXPECT_EQ(history_count(), 1);
    EXPECT_STREQ(history_from_oldest(1), "c");
    EXPECT_STREQ(history_from_newest(0), "c");
}

TEST_F(HistoryListTest, MegabyteLineIsStoredWhole) {
    // The tail after the 1048576 x's shows whether the end of the line survived.
    std::string big(1 << 20, 'x');
    big += " tail";
    history_add(big.c_str());
    EXPECT_EQ(std::string(history_from_newest(0)), big);
    EXPECT_STREQ(history_find_substring("x tail"), big.c_str());
}

// Short and long lines mixed, enough to take many blocks of memory: each
// entry keeps its own text and place, after a clear as well.
TEST_F(HistoryListTest, ManyLinesOfMixedLengthsKeepTheirTextsAndOrder) {
    const size_t lengths[] = {1, 40, 16383, 16385, 70000, 3, 65536, 200, 5};
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> lines;
        for (int i = 0; i < 3000; ++i) {
            const size_t n = lengths[static_cast<size_t>(i) % (sizeof lengths / sizeof *lengths)];
            std::string line = std::to_string(round) + ":" + std::to_string(i) + ":";
            line.append(n, static_cast<char>('a' + i % 26));
            lines.push_back(line);
            history_add(line.c_str());
        }
        ASSERT_EQ(history_count(), static_cast<int>(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(orNone(history_from_oldest(static_cast<int>(i) + 1)), "[" + lines[i] + "]")
                << i;
        size_t k = lines.size();
        for (const history_entry *e = history_newest(); e != nullptr && e->text != nullptr;
             e = e->older)
            ASSERT_EQ(e->text, lines[--k]);
        EXPECT_EQ(k, 0u);
        history_clear();
    }
}

} // namespace
} // namespace trelk
