// Directory searches on a real directory: names, attributes, stamps, sizes.

#include "foundation/multibyte.h"
#include "platform/code_page.h"
#include "platform/directory_search.h"
#include "platform/drives.h"
#include "support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace trelk::platform {
namespace {

using test::TempDir;

// Searches real temporary directories and checks the records that findFirst, findNext and
// queryPathInfo fill in. Here one pattern is followed to its end and the handle closed; names
// turns the result into a set, as directory order is not fixed, and only picks a single entry out
// of a full listing. Tests that map drives or change lead byte ranges alter state of the whole
// process, so they undo it before their checks, where a failed ASSERT could otherwise skip the
// reset.
std::vector<FindRecord> search(const std::string &pattern, unsigned attributes = ATTR_ALL) {
    std::vector<FindRecord> out;
    FindHandle h;
    FindRecord r;
    // Any code but FIND_OK ends the loop, so a missing directory and a pattern without a match
    // both give an empty vector. Tests that care about the difference call findFirst themselves.
    for (int rc = findFirst(pattern.c_str(), attributes, &h, &r); rc == FIND_OK;
         rc = findNext(h, &r))
        out.push_back(r);
    findClose(h);
    return out;
}

std::set<std::string> names(const std::vector<FindRecord> &records) {
    std::set<std::string> out;
    for (const FindRecord &r : records)
        out.insert(r.name);
    return out;
}

// Compares names exactly, case included. A missing entry is recorded as a failure without stopping
// the test, and the caller goes on with a zeroed record.
FindRecord only(const std::string &dir, const std::string &name) {
    for (const FindRecord &r : search(dir + "/*"))
        if (name == r.name)
            return r;
    ADD_FAILURE() << name << " not found";
    return FindRecord{};
}

TEST(Find, AttributesOfEveryKindOfEntry) {
    TempDir tmp;
    tmp.write(".profile", "x");
    tmp.write("plain", "12345");
    tmp.write("locked", "x", 0444);
    ASSERT_EQ(mkdir(tmp.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("plain", tmp.file("link").c_str()), 0);
    ASSERT_EQ(symlink("folder", tmp.file("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", tmp.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
    // A link carries ATTR_LINK on top of what its target is: dirlink is also a directory, while
    // dangling leads nowhere and gets ATTR_SYSTEM, as the fifo does. Sizes are not the length of
    // the link text, or dirlink would show 6 for "folder" instead of 0.
    struct Case {
        const char *name;
        unsigned attributes;
        std::uint64_t size;
    } cases[] = {
        {".profile", ATTR_HIDDEN, 1},
        {"plain", 0, 5},
        {"locked", ATTR_READONLY, 1},
        {"folder", ATTR_DIRECTORY, 0},
        {"link", ATTR_LINK, 5},
        {"dirlink", ATTR_LINK | ATTR_DIRECTORY, 0},
        {"dangling", ATTR_LINK | ATTR_SYSTEM, 0},
        {"fifo", ATTR_SYSTEM, 0},
    };
    for (const Case &c : cases) {
        FindRecord r = only(tmp.path(), c.name);
        EXPECT_EQ(r.attributes, c.attributes) << c.name;
        EXPECT_EQ(r.size, c.size) << c.name;
        EXPECT_EQ(r.nameLength, static_cast<int>(std::strlen(c.name))) << c.name;
    }
}

// What the directory tells of each entry is enough for the kinds; links
// still tell where they lead.
TEST(Find, KindsOnlyGivesDirectoriesHiddenNamesAndLinksWithoutTheRest) {
    TempDir tmp;
    tmp.write(".profile", "x");
    tmp.write("plain", "12345");
    tmp.write("tool", "#!/bin/sh\n", 0755);
    ASSERT_EQ(mkdir(tmp.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.file(".hidden").c_str(), 0755), 0);
    ASSERT_EQ(symlink("folder", tmp.file("dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
    const unsigned request = ATTR_ALL | FIND_KINDS_ONLY;
    std::map<std::string, FindRecord> found;
    for (const FindRecord &r : search(tmp.path() + "/*", request))
        found[r.name] = r;
    struct Case {
        const char *name;
        unsigned attributes;
    } cases[] = {
        {".profile", ATTR_HIDDEN},
        {"plain", 0},
        {"tool", 0},
        {"folder", ATTR_DIRECTORY},
        {".hidden", ATTR_HIDDEN | ATTR_DIRECTORY},
        {"fifo", ATTR_SYSTEM},
        {"dirlink", ATTR_LINK | ATTR_DIRECTORY},
    };
    for (const Case &c : cases) {
        // The count has to be checked first, because found[c.name] would insert an empty record
        // for a missing name.
        ASSERT_EQ(found.count(c.name), 1u) << c.name;
        const FindRecord &r = found[c.name];
        EXPECT_EQ(r.attributes, c.attributes) << c.name;
        // Even plain, with its five bytes, reports 0 here, since sizes are not part of a
        // kinds-only answer.
        EXPECT_EQ(r.size, 0u) << c.name;
    }
    // Entries whose kind the request leaves out stay out.
    std::set<std::string> visible =
        names(search(tmp.path() + "/*", ATTR_DIRECTORY | FIND_KINDS_ONLY));
    EXPECT_EQ(visible.count(".profile"), 0u);
    EXPECT_EQ(visible.count("fifo"), 0u);
    EXPECT_EQ(visible.count("folder"), 1u);
}

TEST(Find, AttributesLeftOutOfTheRequestHideThoseEntries) {
    TempDir tmp;
    tmp.write(".hidden", "");
    tmp.write("file", "");
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
    using S = std::set<std::string>;
    // A request of 0 still returns ordinary files; attributes only let further kinds in. The
    // entries . and .. count as directories and not as hidden, so they come with ATTR_DIRECTORY
    // and stay away when only hidden and system entries are added.
    EXPECT_EQ(names(search(tmp.file("*"), 0)), (S{"file"}));
    EXPECT_EQ(names(search(tmp.file("*"), ATTR_DIRECTORY)), (S{".", "..", "dir", "file"}));
    EXPECT_EQ(names(search(tmp.file("*"), ATTR_HIDDEN | ATTR_SYSTEM)),
              (S{".hidden", "fifo", "file"}));
    EXPECT_EQ(names(search(tmp.file("*"), ATTR_ALL | FIND_NAMES_ONLY)),
              (S{".", "..", ".hidden", "dir", "fifo", "file"}));
}

TEST(Find, NamesMatchWithoutRegardToCase) {
    TempDir tmp;
    for (const char *n : {"Read.Me", "readme", "notes.TXT", "a.b.c", "x"})
        tmp.write(n, "");
    using S = std::set<std::string>;
    // A final .* also matches a name without a dot, so *.* finds x and readme.* finds readme,
    // though not Read.Me, whose dot sits elsewhere. The star may span dots, which lets *.c match
    // a.b.c.
    struct Case {
        const char *pattern;
        S expected;
    } cases[] = {
        {"*.txt", {"notes.TXT"}},
        {"READ*", {"Read.Me", "readme"}},
        {"?", {".", "x"}},
        {"*.*", {".", "..", "Read.Me", "readme", "notes.TXT", "a.b.c", "x"}},
        {"readme.*", {"readme"}},
        {"*.c", {"a.b.c"}},
        {"README", {"readme"}},
        {"nothing*", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(search(tmp.file(c.pattern))), c.expected) << c.pattern;
    FindHandle h;
    FindRecord r;
    EXPECT_EQ(findFirst(tmp.file("nothing*").c_str(), ATTR_ALL, &h, &r), FIND_NO_MORE_FILES);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(findFirst(tmp.file("gone/*").c_str(), ATTR_ALL, &h, &r), FIND_PATH_NOT_FOUND);
    // A pattern ending in a separator has no name part to match and is refused as a path, unlike a
    // name that merely matches nothing.
    EXPECT_EQ(findFirst((tmp.path() + "/").c_str(), ATTR_ALL, &h, &r), FIND_PATH_NOT_FOUND);
}

TEST(Find, ExactNameComesFirstAmongCaseVariants) {
    TempDir tmp;
    tmp.write("Data", "1");
    tmp.write("data", "22");
    tmp.write("DATA", "333");
    // Whatever order the directory yields, it can put only one of the three first, so asking for
    // each in turn shows that the exact name is moved to the front.
    for (const char *n : {"Data", "data", "DATA"}) {
        std::vector<FindRecord> found = search(tmp.file(n));
        ASSERT_EQ(found.size(), 3u);
        EXPECT_STREQ(found[0].name, n);
    }
}

TEST(Find, RootDirectoriesListNoDotEntries) {
    TempDir tmp;
    tmp.write("top", "");
    ASSERT_EQ(mkdir(tmp.file("sub").c_str(), 0755), 0);
    initDrives(("R=" + tmp.path()).c_str());
    std::set<std::string> root = names(search("R:/*"));
    std::set<std::string> sub = names(search("R:/sub/*"));
    FindRecord r;
    int info = queryPathInfo("R:\\", &r);
    resetDrives();
    EXPECT_EQ(root, (std::set<std::string>{"sub", "top"}));
    EXPECT_EQ(sub, (std::set<std::string>{".", ".."}));
    ASSERT_EQ(info, FIND_OK);
    EXPECT_EQ(r.attributes & ATTR_DIRECTORY, ATTR_DIRECTORY);
    EXPECT_EQ(names(search("/*")).count(".."), 0u);
    EXPECT_EQ(queryPathInfo("/", &r), FIND_OK);
    EXPECT_STREQ(r.name, "/");
}

// Takes the calendar year and a month from 1, while tm counts years from 1900 and months from 0.
// The -1 lets mktime work out whether daylight saving applies on that date.
std::time_t localTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(Find, StampsAreLocalTimeInTwoSecondUnits) {
    TempDir tmp;
    std::string path = tmp.write("f", "");
    // utimes takes the access time first and the modification time second.
    struct timeval times[2] = {{localTime(2001, 2, 3, 4, 5, 7), 0},
                               {localTime(2023, 12, 31, 23, 59, 59), 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    FindRecord r;
    ASSERT_EQ(queryPathInfo(path.c_str(), &r), FIND_OK);
    // The year since 1980 sits above four bits of month and five of day: 21, 2 and 3 give 10752 +
    // 64 + 3 = 10819. Times pack hours, minutes and halved seconds likewise, so 7 seconds become 3
    // and 59 become 29.
    EXPECT_EQ(r.accessDate, ((2001 - 1980) << 9) | (2 << 5) | 3);
    EXPECT_EQ(r.accessTime, (4 << 11) | (5 << 5) | 3);
    EXPECT_EQ(r.writeDate, ((2023 - 1980) << 9) | (12 << 5) | 31);
    EXPECT_EQ(r.writeTime, (23 << 11) | (59 << 5) | 29);

    struct timeval old[2] = {{localTime(1970, 1, 2, 0, 0, 0), 0},
                             {localTime(1975, 6, 1, 0, 0, 0), 0}};
    ASSERT_EQ(utimes(path.c_str(), old), 0);
    ASSERT_EQ(queryPathInfo(path.c_str(), &r), FIND_OK);
    EXPECT_EQ(r.writeDate, (1 << 5) | 1); // before 1980: the earliest stamp there is
    EXPECT_EQ(r.writeTime, 0);
}

TEST(Find, SizesBeyondFourGigabytesAreKept) {
    TempDir tmp;
    std::string path = tmp.write("big", "");
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 5 << 30 does not fit a 32-bit int. A size cut to 32
    // bits would read 1073741831 instead of 5368709127.
    const off_t size = (off_t(5) << 30) + 7; // sparse: takes no room
    int rc = ftruncate(fd, size);
    close(fd);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(only(tmp.path(), "big").size, static_cast<std::uint64_t>(size));
}

TEST(Find, ExtendedAttributeSizeCountsUserNamesAndValues) {
    TempDir tmp;
    std::string path = tmp.write("noted", "");
    tmp.write("bare", "");
    if (setxattr(path.c_str(), "user..SUBJECT", "hello", 5, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    EXPECT_EQ(only(tmp.path(), "bare").eaSize, 4u);
    // The base of 4 is what a file without attributes reports. The name counts without its "user."
    // prefix, so .SUBJECT adds 8 and hello adds 5, 17 in all.
    EXPECT_EQ(only(tmp.path(), "noted").eaSize, 4u + 8u + 5u);
}

TEST(Find, TrailBytesEqualToBackslashStayInNames) {
    // \x95\x5c is one double-byte character whose trail byte is a backslash.
    TempDir tmp;
    tmp.write("\x95\x5c/one.c", "");
    tmp.write("\x95\x5cx", "");
    setLeadByteRanges(leadByteRanges(932));
    // The first and last backslashes separate path parts, while the middle one belongs to the
    // character before it. Without the lead byte ranges set above it would split the directory
    // name in two.
    std::set<std::string> inDir = names(search(tmp.path() + "\\\x95\x5c\\*.C"));
    std::set<std::string> byName = names(search(tmp.file("\x95\x5c*")));
    resetCharTables();
    EXPECT_EQ(inDir, (std::set<std::string>{"one.c"}));
    EXPECT_EQ(byName, (std::set<std::string>{"\x95\x5c", "\x95\x5cx"}));
}

TEST(Find, DriveLettersInPatterns) {
    TempDir tmp;
    tmp.write("sub/one.c", "");
    initDrives(("S=" + tmp.path()).c_str());
    std::set<std::string> found = names(search("S:\\sub\\*.C"));
    FindHandle h;
    FindRecord r;
    // An unmapped letter has a code of its own, apart from FIND_PATH_NOT_FOUND for a missing
    // directory.
    int missing = findFirst("Y:*", ATTR_ALL, &h, &r);
    resetDrives();
    EXPECT_EQ(found, (std::set<std::string>{"one.c"}));
    EXPECT_EQ(missing, FIND_DRIVE_NOT_FOUND);
}

} // namespace
} // namespace trelk::platform
