// Emulated drives: TRELKDRIVES, per-drive directories, path translation and
// the canonical current directory.

#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "support/support.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelk::platform {
namespace {

using test::TempDir;

// Runs the drive layer against a real temporary tree, where c and d serve as drive roots and other
// lies outside both. Each test picks a start directory and a drive list through startIn, then
// compares shell paths with host paths. The chdir comes before initDrives because the current
// drive follows from the directory the process is in. Drive table and working directory belong to
// the whole process, so SetUp records the starting place and TearDown resets the state and returns
// there.
class Drives : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[MAX_PATH_LENGTH];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        saved = buf;
        // Inside the loop d is the loop variable and hides the member of that name, which gets its
        // value only further down.
        for (const char *d : {"c/src/deep", "c/docs", "d/data", "other"})
            ASSERT_EQ(makeAll(tmp.file(d)), 0);
        c = tmp.file("c");
        d = tmp.file("d");
    }
    // The process has to leave the temporary tree here, since the next SetUp takes whatever
    // directory it finds itself in as the place to return to.
    void TearDown() override {
        resetProcessState();
        ASSERT_EQ(chdir(saved.c_str()), 0);
    }
    // Hands mkdir one prefix after the other, so /t/c/src becomes /t, /t/c and /t/c/src. Starting
    // at 1 keeps the leading slash from producing an empty prefix. Results of mkdir go unchecked
    // because upper parts may exist already; the stat at the end decides, giving 0 only when the
    // path is there.
    static int makeAll(const std::string &path) {
        for (size_t i = 1; i <= path.size(); ++i)
            if (i == path.size() || path[i] == '/')
                mkdir(path.substr(0, i).c_str(), 0755);
        struct stat st;
        return stat(path.c_str(), &st);
    }
    void startIn(const std::string &dir, const std::string &list) {
        ASSERT_EQ(chdir(dir.c_str()), 0);
        initDrives(list.c_str());
    }
    std::string canonical() {
        char buf[MAX_PATH_LENGTH];
        return currentDirectory(buf, sizeof buf) == PATH_OK ? buf : "<error>";
    }
    // A failure comes back as its code in angle brackets, so one table can hold expected paths and
    // expected errors.
    std::string translated(const char *path) {
        char buf[MAX_PATH_LENGTH];
        int rc = translatePath(path, buf, sizeof buf);
        return rc == PATH_OK ? buf : "<" + std::to_string(rc) + ">";
    }
    std::string host() {
        char buf[MAX_PATH_LENGTH];
        return getcwd(buf, sizeof buf) ? buf : "<error>";
    }

    TempDir tmp;
    std::string saved, c, d;
};

// Only C, D and Q survive the first list: bad and E have no equals sign, 9 is not a letter and =/y
// names no drive. Q counts although its directory was never made. The start directory c/src/deep
// lies below both c and c/src, and taking the longer root off leaves /deep.
TEST_F(Drives, ParsesItemsAndStartsOnTheLongestRootPrefix) {
    // D's root lies inside C's: the start directory belongs to the longer.
    std::string list = "c=" + c + ":bad:9=/x:=/y:E" + ":D=" + c + "/src:Q=" + tmp.file("q");
    startIn(c + "/src/deep", list);
    char letters[27];
    EXPECT_EQ(mappedDrives(letters), 3);
    EXPECT_STREQ(letters, "CDQ");
    EXPECT_EQ(currentDrive(), 'D');
    EXPECT_TRUE(isDriveMapped('d'));
    EXPECT_FALSE(isDriveMapped('E'));
    EXPECT_FALSE(isDriveMapped('9'));
    EXPECT_EQ(canonical(), "D:/deep");
    // A later item for the same letter replaces the earlier one.
    initDrives(("C=" + d + ":C=" + c).c_str());
    EXPECT_EQ(std::string(driveRoot('C')), c);
}

TEST_F(Drives, NoDrivesMeansHostPathsAndNoCurrentDrive) {
    startIn(tmp.file("other"), "");
    EXPECT_EQ(currentDrive(), 0);
    EXPECT_EQ(canonical(), tmp.file("other"));
    EXPECT_EQ(translated("a\\b/c"), "a/b/c");
    EXPECT_EQ(translated("/etc\\hosts"), "/etc/hosts");
    EXPECT_EQ(translated("C:/x"), "<" + std::to_string(PATH_DRIVE_NOT_FOUND) + ">");
    EXPECT_EQ(translated(""), "");
    // The text a/b and its null fill the four bytes exactly, while abcd would need a fifth.
    char room[4];
    EXPECT_EQ(translatePath("a\\b", room, sizeof room), PATH_OK);
    EXPECT_STREQ(room, "a/b");
    EXPECT_EQ(translatePath("abcd", room, sizeof room), PATH_TOO_LONG);
    EXPECT_EQ(translatePath("a", nullptr, 0), PATH_TOO_LONG);
}

// Unrooted paths on C start from c/src, where the process is. Of the four .. parts the first
// climbs to C's root and the other three have no effect.
TEST_F(Drives, TranslatesDrivePathsAgainstRootsAndCurrentDirectories) {
    startIn(c + "/src", "C=" + c + ":D=" + d);
    struct Case {
        const char *shell;
        std::string host;
    } cases[] = {
        {"C:", c + "/src"},
        {"C:deep", c + "/src/deep"},
        {"c:\\docs", c + "/docs"},
        {"C:/docs/../src", c + "/src"},
        {"\\docs", c + "/docs"}, // the root of the current drive
        {"deep\\x", c + "/src/deep/x"},
        {"..\\..\\..\\..", c}, // never above the drive's root
        {"D:", d},             // D has never been left: its root
        {"D:data", d + "/data"},
        {"q:/x", "<" + std::to_string(PATH_DRIVE_NOT_FOUND) + ">"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(translated(k.shell), k.host) << k.shell;
    char tiny[4];
    EXPECT_EQ(translatePath("C:/docs", tiny, sizeof tiny), PATH_TOO_LONG);
}

TEST_F(Drives, EachDriveKeepsItsOwnCurrentDirectory) {
    startIn(c, "C=" + c + ":D=" + d);
    ASSERT_EQ(changeDirectory("src\\deep"), PATH_OK);
    EXPECT_EQ(canonical(), "C:/src/deep");
    ASSERT_EQ(changeDirectory("D:/data"), PATH_OK); // switches the drive too
    EXPECT_EQ(currentDrive(), 'D');
    EXPECT_EQ(host(), d + "/data");
    EXPECT_EQ(canonical(), "D:/data");

    char dir[MAX_PATH_LENGTH];
    ASSERT_EQ(driveDirectory('C', dir, sizeof dir), PATH_OK);
    EXPECT_STREQ(dir, "/src/deep");
    // D is current here, so .. is applied to the /src/deep remembered for C.
    EXPECT_EQ(translated("C:.."), c + "/src");

    // Selecting a drive also moves the process into the directory remembered for it, as host()
    // shows.
    ASSERT_EQ(selectDrive('c'), PATH_OK);
    EXPECT_EQ(host(), c + "/src/deep");
    EXPECT_EQ(canonical(), "C:/src/deep");
    // Drive 0 asks for the current drive, which is C since the selection above.
    ASSERT_EQ(driveDirectory(0, dir, sizeof dir), PATH_OK);
    EXPECT_STREQ(dir, "/src/deep");
    ASSERT_EQ(driveDirectory('D', dir, sizeof dir), PATH_OK);
    EXPECT_STREQ(dir, "/data");

    ASSERT_EQ(changeDirectory("\\"), PATH_OK);
    EXPECT_EQ(canonical(), "C:/");
    ASSERT_EQ(changeDirectory(".."), PATH_OK); // stays at the root
    EXPECT_EQ(host(), c);
}

TEST_F(Drives, FailuresLeaveDriveAndDirectoryAlone) {
    startIn(c + "/docs", "C=" + c + ":D=" + d);
    EXPECT_EQ(selectDrive('Z'), PATH_DRIVE_NOT_FOUND);
    EXPECT_EQ(changeDirectory("Z:/"), PATH_DRIVE_NOT_FOUND);
    // D is mapped, so a switch made before the directory is known to exist would show below as
    // current drive D.
    EXPECT_EQ(changeDirectory("D:/missing"), PATH_NO_SUCH_DIRECTORY);
    EXPECT_EQ(changeDirectory("nothing"), PATH_NO_SUCH_DIRECTORY);
    EXPECT_EQ(changeDirectory(""), PATH_NO_SUCH_DIRECTORY);
    EXPECT_EQ(currentDrive(), 'C');
    EXPECT_EQ(canonical(), "C:/docs");
}

TEST_F(Drives, DirectoriesOutsideEveryDriveShowAsHostPaths) {
    startIn(tmp.file("other"), "C=" + c);
    EXPECT_EQ(currentDrive(), 0);
    EXPECT_EQ(canonical(), tmp.file("other"));
    EXPECT_EQ(translated("/etc"), "/etc"); // the host root: no current drive
    // Landing below a drive's root makes that drive current.
    ASSERT_EQ(changeDirectory((c + "/docs").c_str()), PATH_OK);
    EXPECT_EQ(currentDrive(), 'C');
    EXPECT_EQ(canonical(), "C:/docs");
}

TEST_F(Drives, HostListPathsStayReachableWhileADriveIsCurrent) {
    // On drive D, a rooted path means D's root; host paths such as PATH
    // entries take the two-separator form and still reach the host root.
    startIn(d, "D=" + d);
    ASSERT_EQ(currentDrive(), 'D');
    EXPECT_EQ(translated("/data"), d + "/data");
    EXPECT_EQ(translated("//usr/bin"), "/usr/bin");
    char buf[MAX_PATH_LENGTH];
    ASSERT_EQ(shellPathOf("/usr/bin", buf, sizeof buf), PATH_OK);
    EXPECT_STREQ(buf, "//usr/bin");
    EXPECT_EQ(translated(buf), "/usr/bin");
    ASSERT_EQ(shellPathOf((d + "/data").c_str(), buf, sizeof buf), PATH_OK);
    EXPECT_STREQ(buf, "D:/data");
    ASSERT_EQ(shellPathOf("rel/x", buf, sizeof buf), PATH_OK);
    EXPECT_STREQ(buf, "rel/x");
    // With no current drive a single separator already means the host root, so the doubled one is
    // no longer needed.
    resetDrives();
    ASSERT_EQ(shellPathOf("/usr/bin", buf, sizeof buf), PATH_OK);
    EXPECT_STREQ(buf, "/usr/bin");
}

TEST_F(Drives, FullPathGivesTheAbsoluteShellForm) {
    startIn(c + "/src", "C=" + c + ":D=" + d);
    char out[MAX_PATH_LENGTH];
    ASSERT_EQ(fullPath("deep\\..\\x.txt", out, sizeof out), PATH_OK);
    EXPECT_STREQ(out, "C:/src/x.txt");
    ASSERT_EQ(fullPath("D:data", out, sizeof out), PATH_OK);
    EXPECT_STREQ(out, "D:/data");
}

TEST_F(Drives, FileOperationsGoThroughTheDrives) {
    startIn(c, "C=" + c + ":D=" + d);
    ASSERT_EQ(makeDirectory("D:\\made"), 0);
    EXPECT_TRUE(isDirectory("D:/made"));
    EXPECT_EQ(makeDirectory("D:/made"), EEXIST);
    FILE *f = openFile("D:made\\f.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("12345", f);
    std::fclose(f);
    FileStatus st;
    ASSERT_EQ(fileStatus("D:/made/f.txt", &st), 0);
    EXPECT_TRUE(st.exists);
    EXPECT_FALSE(st.isDirectory);
    EXPECT_FALSE(mayExecute("D:/made/f.txt"));
    ASSERT_EQ(chmod((d + "/made/f.txt").c_str(), 0755), 0);
    EXPECT_TRUE(mayExecute("D:/made/f.txt"));
    // Execute bits on a directory only allow passing through it, so they must not make it count as
    // a program.
    EXPECT_FALSE(mayExecute("D:/made"));
    EXPECT_FALSE(mayExecute("D:/made/none"));
    // This still reads the record filled before the chmod, so it has to come before the next
    // fileStatus call overwrites st.
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(fileStatus("D:/made/none", &st), -1);
    EXPECT_FALSE(st.exists);
    EXPECT_EQ(removeDirectory("D:/made"), ENOTEMPTY);
    ASSERT_EQ(unlink((d + "/made/f.txt").c_str()), 0); // the host sees the same file
    EXPECT_EQ(removeDirectory("D:/made"), 0);
    EXPECT_FALSE(fileExists("D:/made"));
}

} // namespace
} // namespace trelk::platform
