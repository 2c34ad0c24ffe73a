// File entries and lists: sort keys, insertion, merge sort, getEntry.

#include "files/dir_search.h"
#include "files/file_list.h"
#include "platform/directory_search.h"
#include "platform/drives.h"
#include "support/support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

// Builds file entries from small rows of name, size and packed time, puts them into lists by
// insertion or by sorting, and compares the resulting order of names. An entry belongs to the list
// once it is inserted, and to the caller when insertion refuses it. Later tests cover the
// comparison functions alone, then entries read from real files, drive roots and a directory
// search. Mapped drives are shared state, which the fixture resets after each of its tests.
struct Row {
    const char *name;
    std::uint64_t size;
    std::uint32_t written; // fileStamp(time, date)
};

// The date is the high half of the stamp and the time the low half. All three pairs of stamps get
// the same value, so the written, created and accessed keys must give the same order.
FileEntry *entry(const Row &s) {
    FileEntry *e = newEntry(s.name, static_cast<int>(std::strlen(s.name)));
    e->size = s.size;
    e->writeTime = static_cast<std::uint16_t>(s.written & 0xFFFF);
    e->writeDate = static_cast<std::uint16_t>(s.written >> 16);
    e->createdTime = e->accessTime = e->writeTime;
    e->createdDate = e->accessDate = e->writeDate;
    return e;
}

// Packs a time as a 16-bit date (years since 1980, month, day) and a 16-bit time (hours, minutes,
// seconds halved). 2020-05-01 10:00:00 gives date (40 << 9) | (5 << 5) | 1 = 0x50A1 and time 10 <<
// 11 = 0x5000. An odd second is rounded down, so 10:00:01 gives the same stamp.
std::uint32_t stamp(int y, int mo, int d, int h, int mi, int s) {
    return fileStamp(static_cast<std::uint16_t>((h << 11) | (mi << 5) | (s / 2)),
                     static_cast<std::uint16_t>(((y - 1980) << 9) | (mo << 5) | d));
}

// Lists the names along the next links and checks each back link on the way. As prev starts null,
// the head must have no predecessor.
std::vector<std::string> order(const FileList &list) {
    std::vector<std::string> out;
    const FileEntry *prev = nullptr;
    for (const FileEntry *e = list.head; e; e = e->next) {
        EXPECT_EQ(e->prev, prev) << "broken back link at " << e->name;
        prev = e;
        out.push_back(e->name);
    }
    return out;
}

using Names = std::vector<std::string>;

// Cut to 32 bits, the size of file2 would be 1 and sort below the 7 of file10, so the size key
// must compare all 64 bits.
const Row sample[] = {
    {"b.txt", 30, stamp(2020, 5, 1, 10, 0, 0)},
    {"a.c", 5000000000ull, stamp(2021, 1, 1, 0, 0, 0)}, // beyond 32 bits
    {"Makefile", 100, stamp(2020, 5, 1, 10, 0, 1)},     // same two seconds as b.txt
    {"c.txt", 30, stamp(2019, 12, 31, 23, 59, 58)},
    {"file10", 7, stamp(2022, 1, 1, 0, 0, 0)},
    {"file2", 4294967296ull + 1, stamp(2018, 1, 1, 0, 0, 0)},
};

// Dates and sizes put the newest and the largest first. Ties fall back to the name: b.txt comes
// before c.txt at size 30, and Makefile before b.txt at the same stamp. Reversing turns the ties
// round as well. Names without an extension come before those with one.
TEST(FileList, SortKeysOrderTheSampleAsExpected) {
    struct Case {
        int key;
        Names expected;
    } cases[] = {
        {SORT_NAME, {"Makefile", "a.c", "b.txt", "c.txt", "file10", "file2"}},
        {SORT_WRITTEN, {"file10", "a.c", "Makefile", "b.txt", "c.txt", "file2"}},
        {SORT_CREATED, {"file10", "a.c", "Makefile", "b.txt", "c.txt", "file2"}},
        {SORT_ACCESSED, {"file10", "a.c", "Makefile", "b.txt", "c.txt", "file2"}},
        {SORT_SIZE, {"a.c", "file2", "Makefile", "b.txt", "c.txt", "file10"}},
        {SORT_EXTENSION, {"Makefile", "file10", "file2", "a.c", "b.txt", "c.txt"}},
        {SORT_NUMERIC, {"Makefile", "a.c", "b.txt", "c.txt", "file2", "file10"}},
        {SORT_WRITTEN + SORT_REVERSE, {"file2", "c.txt", "b.txt", "Makefile", "a.c", "file10"}},
        {SORT_NAME + SORT_REVERSE, {"file2", "file10", "c.txt", "b.txt", "a.c", "Makefile"}},
    };
    for (const Case &c : cases) {
        FileList inserted, sorted;
        for (const Row &s : sample) {
            EXPECT_TRUE(insertSorted(inserted, entry(s), c.key));
            // Prepending hands sortList the rows in the opposite order to insertSorted, so
            // agreement of the two shows that the result does not depend on the order of arrival.
            prepend(sorted, entry(s));
        }
        sortList(sorted, c.key);
        EXPECT_EQ(order(inserted), c.expected) << "insertSorted, key " << c.key;
        EXPECT_EQ(order(sorted), c.expected) << "sortList, key " << c.key;
        EXPECT_EQ(inserted.count, 6);
        EXPECT_EQ(sorted.count, 6);
    }
}

TEST(FileList, EqualEntriesAreNotInsertedTwice) {
    FileList list;
    ASSERT_TRUE(insertSorted(list, entry({"readme", 1, 0}), SORT_NAME_NOCASE));
    ASSERT_TRUE(insertSorted(list, entry({"alpha", 1, 0}), SORT_NAME_NOCASE));
    // The twins match the head and the tail of the list, so the search for an equal entry has to
    // cover both ends.
    for (const char *twin : {"ALPHA", "readmE", "alpha"}) {
        FileEntry *e = entry({twin, 1, 0});
        EXPECT_FALSE(insertSorted(list, e, SORT_NAME_NOCASE)) << twin;
        freeEntry(e); // still the caller's
    }
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(order(list), (Names{"alpha", "readme"}));
}

TEST(FileList, NoOrderPrependsAndUnknownKeysAppend) {
    FileList head, tail;
    for (const char *n : {"one", "two", "three"}) {
        EXPECT_TRUE(insertSorted(head, entry({n, 0, 0}), SORT_NONE));
        EXPECT_TRUE(insertSorted(tail, entry({n, 0, 0}), 99));
    }
    EXPECT_EQ(order(head), (Names{"three", "two", "one"}));
    EXPECT_EQ(order(tail), (Names{"one", "two", "three"}));
    struct Case {
        int key;
        Names expected;
    } cases[] = {
        {SORT_NONE + SORT_REVERSE, {"three", "two", "one"}},     // none are refused
        {SORT_NONE + 2 * SORT_REVERSE, {"one", "two", "three"}}, // an unknown key
    };
    for (const Case &c : cases) {
        FileList list;
        for (const char *n : {"one", "two", "three"})
            EXPECT_TRUE(insertSorted(list, entry({n, 0, 0}), c.key)) << c.key << " " << n;
        EXPECT_EQ(order(list), c.expected) << c.key;
    }
    EXPECT_STREQ(lastEntry(head)->name, "one");
    // With an unknown key the first argument counts as greater whichever way round the two are
    // given. No entry is then equal to another, which fits the appending seen above.
    EXPECT_EQ(compareEntries(head.head, tail.head, 99), 1);
    EXPECT_EQ(compareEntries(tail.head, head.head, 99), 1);
}

TEST(FileList, MergeTakesEqualNodesFromTheSecondHalfFirst) {
    // Case-blind equal names: a stable merge would keep aB Ab ab AB.
    FileList same;
    for (const char *n : {"AB", "ab", "Ab", "aB"})
        prepend(same, entry({n, 0, 0})); // aB Ab ab AB
    sortList(same, SORT_NAME_NOCASE);    // halves (aB Ab) (ab AB) -> (Ab aB) (AB ab)
    // In the last merge every comparison is a tie, so the second half (AB ab) goes out whole
    // before (Ab aB). Unlike insertSorted, sortList keeps entries that compare equal.
    EXPECT_EQ(order(same), (Names{"AB", "ab", "Ab", "aB"}));
}

// Fields are compared from the year down to the two-second unit. February 1 is later than January
// 31 because the month decides before the day is looked at.
TEST(FileList, CompareStampTakesTheFirstFieldThatDiffers) {
    struct Case {
        std::uint32_t x, y;
        int sign;
    } cases[] = {
        {stamp(2000, 1, 1, 0, 0, 0), stamp(2000, 1, 1, 0, 0, 0), 0},
        {stamp(2000, 1, 1, 0, 0, 0), stamp(2000, 1, 1, 0, 0, 1), 0}, // same two seconds
        {stamp(2000, 1, 1, 0, 0, 2), stamp(2000, 1, 1, 0, 0, 0), 1},
        {stamp(1999, 12, 31, 23, 59, 58), stamp(2000, 1, 1, 0, 0, 0), -1},
        {stamp(2000, 2, 1, 0, 0, 0), stamp(2000, 1, 31, 23, 0, 0), 1},
        {stamp(2000, 1, 1, 1, 0, 0), stamp(2000, 1, 1, 0, 59, 58), 1},
    };
    for (const Case &c : cases) {
        int d = compareStamp(c.x, c.y);
        EXPECT_EQ((d > 0) - (d < 0), c.sign) << std::hex << c.x << " " << c.y;
    }
    // The result is the difference of the deciding field, here 2003 - 2000 = 3, not just a sign;
    // the smaller month and day play no part.
    EXPECT_EQ(compareStamp(stamp(2003, 1, 1, 0, 0, 0), stamp(2000, 5, 5, 5, 5, 5)), 3);
}

// Digit runs compare by value, so 2 comes before 10. At equal value the run with more leading
// zeros is the greater: 1 before 01, file7 before file007. Runs may be longer than any integer
// type holds, so their value cannot be taken by conversion.
TEST(FileList, CompareNumericReadsDigitRunsAsNumbers) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"file2", "file10", -1},
        {"file10", "file2", 1},
        {"1", "01", -1},
        {"01", "1", 1},
        {"file1a", "file1b", -1},
        {"file007", "file7", 1},
        {"abc", "abc", 0},
        {"a1b2", "a1b10", -1},
        {"", "a", -1},
        {"x", "x9", -1},
        {"99999999999999999999999", "99999999999999999999998", 1}, // longer than any int
        {"100000000000000000000", "99999999999999999999", 1},
        {"\xe0", "\x7f", 1}, // high bytes compare unsigned
    };
    for (const Case &c : cases) {
        int d = compareNumeric(c.a, c.b);
        EXPECT_EQ((d > 0) - (d < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(FileList, DirectoryNameIsAPrivateCopy) {
    FileList list;
    char name[] = "C:/one";
    setDirectoryName(list, name);
    name[0] = 'X';
    EXPECT_STREQ(list.directoryName, "C:/one");
    setDirectoryName(list, "two");
    EXPECT_STREQ(list.directoryName, "two");
    prepend(list, entry({"e", 0, 0}));
    // The copy is read after clearList has emptied the list, so it must not depend on the original
    // entry. It belongs to the caller, who frees it.
    FileEntry *copy = copyEntry(list.head);
    clearList(list);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.directoryName, nullptr);
    EXPECT_EQ(lastEntry(list), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "e");
    EXPECT_EQ(copy->next, nullptr);
    freeEntry(copy);
}

class Entries : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends a test early, so a mapped drive does not reach the next test.
    void TearDown() override { platform::resetDrives(); }
    test::TempDir tmp;
};

TEST_F(Entries, GetEntryNamesTheEntryAsGiven) {
    // Mode 0444 has no write permission, which is what shows as the read-only attribute; the exact
    // comparison below also rules out other attribute bits.
    tmp.write("sub/File.txt", "hello", 0444);
    std::string given = tmp.path() + "\\sub\\File.txt";
    FileEntry *e = getEntry(given.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->name), given);
    EXPECT_EQ(e->nameLength, static_cast<int>(given.size()));
    EXPECT_EQ(e->size, 5u);
    EXPECT_EQ(e->attributes, platform::ATTR_READONLY);
    freeEntry(e);

    e = getEntry((tmp.path() + "/sub/").c_str()); // a directory given with its separator
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->attributes & platform::ATTR_DIRECTORY, platform::ATTR_DIRECTORY);
    freeEntry(e);

    EXPECT_EQ(getEntry(tmp.file("sub/none").c_str()), nullptr);
}

// A root is found with either separator, with none, and with the drive letter in lower case, and
// the entry keeps the spelling given. An unmapped drive gives null.
TEST_F(Entries, GetEntryFindsTheRootOfADrive) {
    platform::initDrives(("K=" + tmp.path()).c_str());
    for (const char *root : {"K:\\", "K:/", "k:"}) {
        FileEntry *e = getEntry(root);
        ASSERT_NE(e, nullptr) << root;
        EXPECT_STREQ(e->name, root);
        EXPECT_EQ(e->attributes & platform::ATTR_DIRECTORY, platform::ATTR_DIRECTORY) << root;
        freeEntry(e);
    }
    EXPECT_EQ(getEntry("J:\\"), nullptr);
}

TEST_F(Entries, ListingAndMakingEntriesFromASearch) {
    tmp.write("one", "1");
    tmp.write("two", "22");
    FileList list;
    DirSearch search;
    for (search.openDirectory(tmp.path().c_str(), FIND_EVERYTHING); search.status == 0;
         search.findNext())
        insertSorted(list, makeEntry(search), SORT_SIZE + SORT_REVERSE);
    ASSERT_EQ(order(list), (Names{"..", ".", "one", "two"}));
    EXPECT_EQ(lastEntry(list)->size, 2u);
}

} // namespace
} // namespace trelk
