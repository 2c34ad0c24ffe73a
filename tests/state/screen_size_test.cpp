// The console size as the executor refreshes it before every line.

#include "platform/environment.h"
#include "platform/terminal_settings.h"
#include "state/screen_size.h"
#include "state/variables.h"

#include <gtest/gtest.h>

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
    platform::unsetEnv("COLUMNS");
    platform::unsetEnv("LINES");
    resetVariables();
    resetScreenSize();
}

} // namespace
} // namespace trelk
