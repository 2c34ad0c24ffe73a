// The working directory as the drives layer reports it while the directory
// or one above it is renamed or removed, by the shell's process or another.

#include "platform/drives.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/reset.h"
#include "support/support.h"

namespace trelk::platform {
namespace {

class WorkingDirectory : public ::testing::Test {
  protected:
    test::TempDir tmp;
    std::string saved;

    void SetUp() override {
        char buf[MAX_PATH_LENGTH];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        saved = buf;
        for (const char *d : {"p", "p/a", "q"})
            ASSERT_EQ(mkdir(tmp.file(d).c_str(), 0755), 0);
        // The physical form, as the kernel reports it.
        char *real = realpath(tmp.path().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        root = real;
        std::free(real);
        ASSERT_EQ(changeDirectory(tmp.file("p/a").c_str()), PATH_OK);
        keepWorkingDirectory(true);
    }
    void TearDown() override {
        keepWorkingDirectory(false);
        resetProcessState();
        ASSERT_EQ(chdir(saved.c_str()), 0);
    }

    // Asked several times, so that an answer that is kept is the one seen.
    std::string host() {
        std::string answer;
        for (int i = 0; i < 3; ++i) {
            char buf[MAX_PATH_LENGTH];
            answer = hostDirectory(buf, sizeof buf) == PATH_OK ? buf : "<none>";
        }
        return answer;
    }
    std::string canonical() {
        char buf[MAX_PATH_LENGTH];
        return currentDirectory(buf, sizeof buf) == PATH_OK ? buf : "<none>";
    }
    std::string root;
};

TEST_F(WorkingDirectory, ADeepDirectoryIsNamedWhole) {
    std::string deep = "p";
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(60, static_cast<char>('k' + i));
        ASSERT_EQ(mkdir(tmp.file(deep).c_str(), 0755), 0);
    }
    ASSERT_EQ(changeDirectory(tmp.file(deep).c_str()), PATH_OK);
    EXPECT_EQ(host(), root + "/" + deep);
    EXPECT_EQ(canonical(), root + "/" + deep);
}

TEST_F(WorkingDirectory, FollowsRenamesAndRemovalsMadeHere) {
    EXPECT_EQ(host(), root + "/p/a");
    // A file that comes and goes beside the directory changes nothing.
    tmp.write("p/noise", "");
    ASSERT_EQ(unlink(tmp.file("p/noise").c_str()), 0);
    EXPECT_EQ(host(), root + "/p/a");
    // A directory above it renamed.
    ASSERT_EQ(rename(tmp.file("p").c_str(), tmp.file("r").c_str()), 0);
    EXPECT_EQ(host(), root + "/r/a");
    EXPECT_EQ(canonical(), root + "/r/a");
    // The directory itself renamed.
    ASSERT_EQ(rename(tmp.file("r/a").c_str(), tmp.file("r/b").c_str()), 0);
    EXPECT_EQ(host(), root + "/r/b");
    // Removed while in use: there is no directory to name.
    ASSERT_EQ(rmdir(tmp.file("r/b").c_str()), 0);
    EXPECT_EQ(host(), "<none>");
    // A change of directory finds it again.
    ASSERT_EQ(changeDirectory(tmp.file("q").c_str()), PATH_OK);
    EXPECT_EQ(host(), root + "/q");
}

TEST_F(WorkingDirectory, FollowsAnotherDirectoryMovedOverIt) {
    EXPECT_EQ(host(), root + "/p/a");
    ASSERT_EQ(rename(tmp.file("q").c_str(), tmp.file("p/a").c_str()), 0);
    EXPECT_EQ(host(), "<none>");
}

TEST_F(WorkingDirectory, FollowsChangesMadeByAnotherProcess) {
    EXPECT_EQ(host(), root + "/p/a");
    std::string move = "/bin/mv '" + tmp.file("p") + "' '" + tmp.file("s") + "'";
    ASSERT_EQ(std::system(move.c_str()), 0);
    EXPECT_EQ(host(), root + "/s/a");
    std::string remove = "/bin/rmdir '" + tmp.file("s/a") + "'";
    ASSERT_EQ(std::system(remove.c_str()), 0);
    EXPECT_EQ(host(), "<none>");
}

TEST_F(WorkingDirectory, RootIsKeptAndChangesOfDirectoryAreSeen) {
    ASSERT_EQ(changeDirectory("/"), PATH_OK);
    EXPECT_EQ(host(), "/");
    ASSERT_EQ(changeDirectory(tmp.file("p").c_str()), PATH_OK);
    EXPECT_EQ(host(), root + "/p");
    ASSERT_EQ(changeDirectory("a"), PATH_OK);
    EXPECT_EQ(host(), root + "/p/a");
}

// A script that changes directory on many lines, asking for the directory
// after each change as the prompt does: dropping one watch and setting the
// next costs no wait on the kernel (a fraction of a millisecond for all of
// them, where a wait per change would take seconds).
TEST_F(WorkingDirectory, ManyChangesOfDirectoryCostNoWaitEach) {
    const std::string p = root + "/p", q = root + "/q";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        const std::string &to = i % 2 ? p : q;
        ASSERT_EQ(changeDirectory(to.c_str()), PATH_OK);
        ASSERT_EQ(host(), to);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
    // Still watched: a rename by another process is seen.
    ASSERT_EQ(std::system(("/bin/mv '" + p + "' '" + root + "/t'").c_str()), 0);
    EXPECT_EQ(host(), root + "/t");
}

TEST_F(WorkingDirectory, UnlessLetKeepEveryQuestionGoesToTheKernel) {
    keepWorkingDirectory(false);
    EXPECT_EQ(host(), root + "/p/a");
    // A change no part of the layer made.
    ASSERT_EQ(chdir(tmp.file("q").c_str()), 0);
    EXPECT_EQ(host(), root + "/q");
    // Let keep, the same change would go unseen: a change is made here.
    keepWorkingDirectory(true);
    EXPECT_EQ(host(), root + "/q");
    ASSERT_EQ(changeDirectory(tmp.file("p").c_str()), PATH_OK);
    EXPECT_EQ(host(), root + "/p");
}

} // namespace
} // namespace trelk::platform
