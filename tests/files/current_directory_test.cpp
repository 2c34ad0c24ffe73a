// The canonical current directory and the absolute form of a path.

#include "files/current_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/drives.h"
#include "platform/paths.h"
#include "support/support.h"

namespace trelk {
namespace {

// Maps a temporary directory as drive C, makes its Src subdirectory current and compares the
// absolute form of several paths with the expected text and return code. The drive table and the
// process's current directory are shared state, so both are put back at the end.
TEST(FullTrueCasePath, IsAbsoluteWithTheDriveAndNativeSeparators) {
    test::TempDir dir;
    char saved[platform::MAX_PATH_LENGTH];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    for (const char *d : {"c", "c/Src", "c/Docs"})
        ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.file("c/Src").c_str()), 0);
    std::string list = "C=" + dir.file("c");
    platform::initDrives(list.c_str());
    struct Case {
        const char *path;
        const char *expected;
        int rc;
    } cases[] = {
        {"file.txt", "C:/Src/file.txt", 0},
        {"..\\Docs\\x", "C:/Docs/x", 0},
        {"\\", "C:/", 0},
        {"c:.", "C:/Src", 0},
        {"q:/x", "", platform::PATH_DRIVE_NOT_FOUND},
    };
    for (const Case &c : cases) {
        char buffer[platform::MAX_PATH_LENGTH];
        EXPECT_EQ(full_true_case_path(buffer, c.path, sizeof buffer), c.rc) << c.path;
        EXPECT_STREQ(buffer, c.expected) << c.path;
    }
    // C:/Src/file.txt needs 16 bytes with its terminator. In a buffer of four the call reports the
    // length and leaves an empty string, not a cut path.
    char small[4];
    EXPECT_EQ(full_true_case_path(small, "file.txt", sizeof small), platform::PATH_TOO_LONG);
    EXPECT_STREQ(small, "");
    platform::resetDrives();
    ASSERT_EQ(chdir(saved), 0);
}

} // namespace
} // namespace trelk
