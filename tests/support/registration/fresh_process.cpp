// Linked into every test executable: each test starts, and leaves the process,
// as a fresh process has it, whatever ran before and in what order.

#include "foundation/reset.h"

#include <gtest/gtest.h>

namespace {

class FreshProcess : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { trelk::resetProcessState(); }
    void OnTestEnd(const ::testing::TestInfo &) override { trelk::resetProcessState(); }
};

const bool listening =
    (::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcess), true);

} // namespace
