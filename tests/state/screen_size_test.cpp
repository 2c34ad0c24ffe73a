// The console size: where it comes from without a terminal, and how the
// executor refreshes it before every line.

#include "platform/environment.h"
#include "platform/terminal_settings.h"
#include "state/screen_size.h"
#include "state/variables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace trelk {
namespace {

TEST(RefreshScreenSize, FollowsEveryChangeOfColumnsAndLinesWithoutATerminal) {
    if (platform::isTerminal(stdout))
        GTEST_SKIP() << "standard output is a terminal";
    resetVariables();
    platform::unsetEnv("COLUMNS");
    platform::unsetEnv("LINES");
    refreshScreenSize();
    EXPECT_EQ(screenWidth(), 80);
    EXPECT_EQ(screenHeight(), 25);
    setVariable("COLUMNS", "100");
    refreshScreenSize();
    EXPECT_EQ(screenWidth(), 100);
    platform::setEnv("LINES", "50");
    refreshScreenSize();
    EXPECT_EQ(screenHeight(), 50);
    setVariable("COLUMNS", nullptr);
    platform::setEnv("COLUMNS", "132");
    refreshScreenSize();
    EXPECT_EQ(screenWidth(), 132);
    // Names in any case; other variables leave the size alone.
    setVariable("lines", "30");
    setVariable("OTHER", "1");
    refreshScreenSize();
    EXPECT_EQ(screenHeight(), 30);
    setVariable("Lines", nullptr);
    refreshScreenSize();
    EXPECT_EQ(screenHeight(), 50);
    // A size set by hand lasts until the next refresh, which measures again.
    setScreenSize(40, 10);
    refreshScreenSize();
    EXPECT_EQ(screenWidth(), 132);
    EXPECT_EQ(screenHeight(), 50);
    // A change of another entry first, then of the size's own, by the shell
    // and by a library that says so.
    platform::setEnv("TRELK_SIZE_TEST_OTHER", "1");
    refreshScreenSize();
    EXPECT_EQ(screenWidth(), 132);
    platform::setEnv("COLUMNS", "90");
    refreshScreenSize();
    EXPECT_EQ(screenWidth(), 90);
    platform::setEnv("TRELK_SIZE_TEST_OTHER", "2");
    refreshScreenSize();
    ::setenv("LINES", "33", 1);
    platform::noticeEnvironmentChanges();
    refreshScreenSize();
    EXPECT_EQ(screenHeight(), 33);
    platform::unsetEnv("TRELK_SIZE_TEST_OTHER");
    platform::unsetEnv("COLUMNS");
    platform::unsetEnv("LINES");
    resetVariables();
    resetScreenSize();
}

// A terminal that tells no size (a serial line, a pseudo-terminal nobody
// sized) leaves the size to COLUMNS and LINES, and then every change of
// them counts, as without a terminal.
TEST(RefreshScreenSize, FollowsColumnsAndLinesOnATerminalWithoutASize) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct winsize none = {};
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &none), 0);
    resetVariables();
    platform::setEnv("COLUMNS", "60");
    platform::unsetEnv("LINES");
    std::fflush(stdout);
    int saved = dup(1);
    ASSERT_GE(saved, 0);
    dup2(slave, 1);
    int widths[4], heights[4];
    refreshScreenSize();
    widths[0] = screenWidth();
    heights[0] = screenHeight();
    platform::setEnv("COLUMNS", "30");
    refreshScreenSize();
    widths[1] = screenWidth();
    setVariable("COLUMNS", "45");
    setVariable("LINES", "12");
    refreshScreenSize();
    widths[2] = screenWidth();
    heights[2] = screenHeight();
    resetVariables();
    refreshScreenSize();
    widths[3] = screenWidth();
    heights[3] = screenHeight();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(slave);
    close(master);
    EXPECT_EQ(widths[0], 60);
    EXPECT_EQ(heights[0], 25);
    EXPECT_EQ(widths[1], 30);
    EXPECT_EQ(widths[2], 45);
    EXPECT_EQ(heights[2], 12);
    EXPECT_EQ(widths[3], 30);
    EXPECT_EQ(heights[3], 25);
    platform::unsetEnv("COLUMNS");
    resetScreenSize();
}

TEST(GetScreenSize, FallsBackToColumnsAndLinesThenTo80By25) {
    struct Case {
        const char *columns;
        const char *lines;
        int width;
        int height;
    } cases[] = {
        {nullptr, nullptr, 80, 25}, {"1", "1", 80, 25},  {"132", "43", 132, 43},
        {"0", "-5", 80, 25},        {"abc", "2", 80, 2}, {"99999999999", "30", 80, 30},
    };
    FILE *file = std::tmpfile(); // never a terminal
    ASSERT_NE(file, nullptr);
    for (const Case &c : cases) {
        c.columns ? trelk::platform::setEnv("COLUMNS", c.columns)
                  : trelk::platform::unsetEnv("COLUMNS");
        c.lines ? trelk::platform::setEnv("LINES", c.lines) : trelk::platform::unsetEnv("LINES");
        ScreenSize size = getScreenSize(file);
        EXPECT_EQ(size.columns, c.width) << (c.columns ? c.columns : "unset");
        EXPECT_EQ(size.rows, c.height) << (c.lines ? c.lines : "unset");
    }
    setVariable("COLUMNS", "100"); // the shell's own variable wins
    EXPECT_EQ(getScreenSize(file).columns, 100);
    resetVariables();
    trelk::platform::unsetEnv("COLUMNS");
    trelk::platform::unsetEnv("LINES");
    std::fclose(file);
}

} // namespace
} // namespace trelk
