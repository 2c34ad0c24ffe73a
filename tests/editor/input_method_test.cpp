// Start-up of the input method when its library cannot be had.

#include "editor/input_method.h"
#include "platform/input_method.h"

#include <gtest/gtest.h>
#include <string>

namespace trelk {
namespace {

TEST(InputMethod, WithoutTheLibraryItStaysOffAndSaysNothing) {
    resetInputMethod();
    platform::unloadKanjiLibrary();
    platform::setKanjiLibraryName("libtrelk-no-such-library.so.1");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = startInputMethod(false);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    platform::setKanjiLibraryName(nullptr);
    EXPECT_FALSE(inputMethodReady());
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_TRUE(err.empty()) << err;
    // The host name resolves on any working machine; then loading failed.
    if (platform::localHostResolves()) {
        EXPECT_EQ(rc, 1);
    }
}

} // namespace
} // namespace trelk
