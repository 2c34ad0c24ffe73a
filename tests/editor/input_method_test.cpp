// Start-up of the input method: when its library cannot be had, and the
// drive it leaves behind.

#include "editor/input_method.h"
#include "platform/drives.h"
#include "platform/input_method.h"
#include "platform/paths.h"
#include "state/variables.h"
#include "support/support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace trelk {
namespace {

TEST(InputMethod, WithoutTheLibraryItStaysOffAndSaysNothing) {
    resetInputMethod();
    platform::unloadKanjiLibrary();
    platform::setKanjiLibraryName("libtrelk-no-such-library.so.1");
    setVariable("CANTRELK", "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = startInputMethod(false);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    setVariable("CANTRELK", nullptr);
    platform::setKanjiLibraryName(nullptr);
    EXPECT_FALSE(inputMethodReady());
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_TRUE(err.empty()) << err;
    // The host name resolves on any working machine; then loading failed.
    if (platform::localHostResolves()) {
        EXPECT_EQ(rc, 1);
    }
}

std::string shellDirectory() {
    char cwd[platform::MAX_PATH_LENGTH];
    return platform::currentDirectory(cwd, sizeof cwd) == platform::PATH_OK ? cwd : "?";
}

// CANTRELK's drive is current only while the library starts: the drive found
// before comes back, and so does being on no drive at all.
TEST(InputMethod, StartUpLeavesTheDriveAsItFoundIt) {
    if (!platform::localHostResolves())
        GTEST_SKIP() << "the host name does not resolve";
    resetInputMethod();
    platform::unloadKanjiLibrary();
    platform::setKanjiLibraryName(nullptr);
    if (!platform::loadKanjiLibrary())
        GTEST_SKIP() << "no conversion library (scripts/setup.sh installs Debian's libcanna1g)";
    test::TempDir dir;
    dir.write("c/sub/keep", "");
    dir.write("d/keep", "");
    dir.write("outside/keep", "");
    char saved[platform::MAX_PATH_LENGTH];
    ASSERT_EQ(platform::hostDirectory(saved, sizeof saved), platform::PATH_OK);
    // A server nobody listens on: the start fails at once, after the drive
    // was changed.
    const char *host = std::getenv("CANNAHOST");
    std::string savedHost = host != nullptr ? host : "";
    setenv("CANNAHOST", "unix:97", 1);
    struct Case {
        const char *start; // host directory below dir
        const char *canTrelk;
        char drive; // current before and after
    } cases[] = {
        {"outside", "D:,my.canna", 0},
        {"outside", "D:", 0},
        {"c/sub", "D:,my.canna", 'C'},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(chdir((dir.path() + "/" + c.start).c_str()), 0);
        platform::initDrives(("C=" + dir.path() + "/c:D=" + dir.path() + "/d").c_str());
        std::string before = shellDirectory();
        ASSERT_EQ(platform::currentDrive(), c.drive) << before;
        setVariable("CANTRELK", c.canTrelk);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        startInputMethod(true);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(shellDirectory(), before) << c.canTrelk;
        EXPECT_EQ(platform::currentDrive(), c.drive) << before << " " << c.canTrelk;
        resetInputMethod();
    }
    setVariable("CANTRELK", nullptr);
    if (host != nullptr)
        setenv("CANNAHOST", savedHost.c_str(), 1);
    else
        unsetenv("CANNAHOST");
    platform::resetDrives();
    ASSERT_EQ(chdir(saved), 0);
}

} // namespace
} // namespace trelk
