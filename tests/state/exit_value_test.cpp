/*
 * Checks how a command's result is narrowed to an exit code from 0 to 255, and that a stored exit
 * code is handed out once.
 */
#include "state/exit_value.h"

#include <gtest/gtest.h>

#include "command/builtin_table.h"

namespace trelk {
namespace {

// A nonzero result whose low byte is zero, such as 256 or -256, gives 255 and not the 0 of
// success.
TEST(ExitValue, ResultBecomesTheCodeACallerReads) {
    struct Case {
        int result;
        int code;
    } cases[] = {
        {0, 0},
        {1, 1},
        {127, 127},
        {255, 255},
        {256, 255},
        {257, 1},
        {-1, 255},
        {-2, 254},
        {-255, 1},
        {-256, 255},
        {RESULT_INTERRUPTED, 130},
        {RESULT_LEAVE_SHELL, 255},
        {65536, 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(processExitCode(c.result), c.code) << c.result;
}

TEST(ExitValue, TakingTheExitCodeLeavesThatOfAPlainExit) {
    setExitCode(5);
    EXPECT_EQ(takeExitCode(), 5);
    EXPECT_EQ(takeExitCode(), 0);
}

} // namespace
} // namespace trelk
