// The runner every end-to-end test goes through: a program that hangs is
// ended together with everything it started, on a pipe and on a terminal.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace trelk {
namespace {

bool gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(Run, TimeOutEndsTheProgramAndWhatItStartedInTheBackground) {
    for (bool terminal : {false, true}) {
        test::TempDir dir;
        test::RunOptions options;
        options.cwd = dir.path();
        options.env = {{"PATH", "/usr/bin:/bin"}};
        options.timeoutSeconds = 0;
        options.terminal = terminal;
        test::RunResult r =
            test::run({"/bin/sh", "-c", "sleep 60 & echo $! >child; exec sleep 60"}, options);
        EXPECT_TRUE(r.timedOut) << terminal;
        std::string child = test::readFile(dir.file("child"));
        ASSERT_FALSE(child.empty()) << terminal;
        pid_t pid = static_cast<pid_t>(std::atol(child.c_str()));
        EXPECT_TRUE(test::waitFor([&] { return gone(pid); })) << "left running: " << terminal;
    }
}

TEST(Run, TerminalInputIsTypedAfterTheFirstPromptAndEndsWithCtrlD) {
    test::RunOptions options;
    options.env = {{"PATH", "/usr/bin:/bin"}};
    options.terminal = true;
    options.timeoutSeconds = 20;
    options.atPrompt = "first\n";
    options.input = "second\n";
    // Standard input is a terminal; each line is read only after the prompt.
    test::RunResult r = test::run(
        {"/bin/sh", "-c", "[ -t 0 ] && echo tty; echo '>'; while read l; do echo \"<$l>\"; done"},
        options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tty\n>\n<first>\n<second>\n");
}

} // namespace
} // namespace trelk
