// Linked into every test executable: each test starts, and leaves the process,
// as a fresh process has it, whatever ran before and in what order.

#include "foundation/reset.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

class FreshProcess : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { trelk::resetProcessState(); }
    void OnTestEnd(const ::testing::TestInfo &) override { trelk::resetProcessState(); }
};

// Started in the background of a script, a test binary finds interrupts
// ignored, and so would every program it starts: the tests of Ctrl+C expect
// what a terminal gives, whoever started them.
const bool interruptsAsAtATerminal = [] {
    for (int sig : {SIGINT, SIGQUIT}) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            std::signal(sig, SIG_DFL);
    }
    return true;
}();

const bool listening =
    (::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcess), true);

} // namespace
