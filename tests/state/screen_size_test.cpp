// The console size: where it comes from without a terminal, and how the
// executor refreshes it before every line.

#include "platform/environment.h"
#include "platform/terminal_settings.h"
#include "state/screen_size.h"
#include "state/variables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
