// The directory stack as pushd, popd and dirs keep it, also with ten
// thousand entries.

#include "builtins/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command/builtin_table.h"
#include "command/lexer.h"
#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "state/directory_state.h"
#include "state/variables.h"
#include "support/builtin_run.h"
#include "support/support.h"

namespace trelk {
namespace {

using test::Outcome;

// Maps drive C: to a temporary directory holding a and b and starts in its root, so that paths on
// the stack read the same wherever the test runs.
class DirectoryStack : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[platform::MAX_PATH_LENGTH];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        saved = buf;
        for (const char *d : {"c", "c/a", "c/b"})
            ASSERT_EQ(mkdir(tmp.file(d).c_str(), 0755), 0);
        ASSERT_EQ(chdir(tmp.file("c").c_str()), 0);
        std::string list = "C=" + tmp.file("c");
        platform::initDrives(list.c_str());
        setVariable("HOME", "C:/none");
    }
    // The working directory moves back here, while the fixture's members, the temporary directory
    // among them, still exist.
    void TearDown() override {
        resetProcessState();
        ASSERT_EQ(chdir(saved.c_str()), 0);
    }
    static Outcome run(const std::string &line) { return test::runBuiltinLine(line); }
    // Copies the entries into strings, numbered from 1 at the top, so a stack saved earlier can be
    // compared after a command has changed it.
    static std::vector<std::string> stack() {
        std::vector<std::string> entries;
        for (int n = 1; n <= directoryStackSize(); ++n)
            entries.push_back(directoryStackEntry(n));
        return entries;
    }
    // Entries "C:/e1" (top) to "C:/eN"; none of them exists on disk.
    static void fill(int count) {
        // A push goes on top, so the highest number is pushed first and e1 last.
        for (int n = count; n >= 1; --n)
            pushDirectoryEntry("C:/e" + std::to_string(n));
    }

    test::TempDir tmp;
    std::string saved;
};

TEST_F(DirectoryStack, TenThousandEntriesArePoppedAndListedByNumber) {
    const int count = 10000;
    fill(count);
    // The number is too large for a 32-bit int; it must count as beyond the stack and remove
    // nothing.
    Outcome o = run("popd +99999999999");
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, "popd: Dir Stack Empty.\n");
    EXPECT_EQ(directoryStackSize(), count);

    o = run("popd +10000 > nul");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(directoryStackSize(), count - 1);
    EXPECT_EQ(std::string(directoryStackEntry(count - 1)), "C:/e9999");
    // Taking out entry 2 moves the ones below it up by one, so e3 is now second.
    o = run("popd +2 > nul");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(std::string(directoryStackEntry(1)), "C:/e1");
    EXPECT_EQ(std::string(directoryStackEntry(2)), "C:/e3");

    o = run("dirs -v");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out.substr(0, 28), "0       C:/\n1       C:/e1\n2 ");
    // With e2 and e10000 gone 9998 entries are left, and e9999 is the last.
    EXPECT_EQ(o.out.substr(o.out.size() - 18), "\n9998    C:/e9999\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(DirectoryStack, PushdPlusNTurnsALongStackRound) {
    const int count = 10000;
    fill(count);
    // Entry 5000 is the one that exists.
    ASSERT_EQ(mkdir(tmp.file("c/e5000").c_str(), 0755), 0);
    Outcome o = run("pushd +5000 > nul");
    EXPECT_EQ(o.result, 0) << o.err;
    char cwd[platform::MAX_PATH_LENGTH];
    ASSERT_EQ(platform::currentDirectory(cwd, sizeof cwd), 0);
    EXPECT_EQ(std::string(cwd), "C:/e5000");
    // 5001 .. 10000, then the old current directory, then 1 .. 4999.
    std::vector<std::string> entries = stack();
    // The entered directory leaves the stack and the old current one joins it, so the size stays
    // the same. The indexes below rely on it, hence the assertion.
    ASSERT_EQ(entries.size(), static_cast<size_t>(count));
    EXPECT_EQ(entries[0], "C:/e5001");
    EXPECT_EQ(entries[4999], "C:/e10000");
    EXPECT_EQ(entries[5000], "C:/");
    EXPECT_EQ(entries[5001], "C:/e1");
    EXPECT_EQ(entries[9999], "C:/e4999");
    EXPECT_EQ(std::string(previousDirectory()), "C:/");
}

TEST_F(DirectoryStack, FailedChangesLeaveTheStackAsItWas) {
    pushDirectoryEntry("C:/a");
    pushDirectoryEntry("C:/gone");
    std::vector<std::string> before = stack();
    // The top entry, C:/gone, does not exist, so plain popd and pushd fail on entering it; +3 lies
    // beyond the two entries.
    for (const char *line : {"popd", "pushd", "pushd +3", "pushd +0", "pushd nosuch", "popd +3"}) {
        Outcome o = run(line);
        EXPECT_EQ(o.result, 1) << line;
        EXPECT_NE(o.err, "") << line;
        EXPECT_EQ(stack(), before) << line;
    }
    // Entry 2 exists: pushd +2 enters it.
    Outcome o = run("pushd +2");
    EXPECT_EQ(o.result, 0) << o.err;
    // The current directory is printed first. Turning the stack round at entry 2 puts the old
    // directory, C:/, ahead of C:/gone.
    EXPECT_EQ(o.out, "C:/a C:/ C:/gone\n");
}

TEST_F(DirectoryStack, ListingThatCannotBeWrittenFails) {
    pushDirectoryEntry("C:/a");
    // A pipe with nothing after it has no reader.
    Outcome o = run("dirs |");
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, "trelk: Can't open output-redirect/pipe.\n");
    o = run("pwd |");
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, "trelk: Can't open output-redirect/pipe.\n");
}

} // namespace
} // namespace trelk
