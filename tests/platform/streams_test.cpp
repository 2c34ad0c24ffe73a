// What a stream has read ahead, and whether two output streams share one
// place.

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/support.h"

namespace trelk::platform {
namespace {

// The file holds 18 bytes, and fgets hands out the first 6, "first\n". What bufferedInput may then
// report is the 12 bytes of the other two lines, or nothing at all.
TEST(BufferedInput, IsWhatTheStreamReadAheadAndNotHandedOut) {
    test::TempDir tmp;
    tmp.write("lines", "first\nsecond\nthird");
    FILE *in = std::fopen(tmp.file("lines").c_str(), "r");
    ASSERT_NE(in, nullptr);
    const char *data = nullptr;
    // Nothing read from the file yet.
    EXPECT_EQ(bufferedInput(in, &data), 0u);
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    size_t n = bufferedInput(in, &data);
    // A library that does not tell reports nothing; one that does reports
    // exactly the rest of the file.
    if (n != 0) {
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(data, n), "second\nthird");
    }
    // Reading to the end empties the buffer, so the answer must be 0 again whether or not the
    // library tells.
    while (std::fgetc(in) != EOF) {
    }
    EXPECT_EQ(bufferedInput(in, &data), 0u);
    std::fclose(in);
}

TEST(OutputWaiting, CountsWhatTheBufferHolds) {
    FILE *null = std::fopen("/dev/null", "w");
    ASSERT_NE(null, nullptr);
    char buffer[256];
    // setvbuf has to come before any other use of the stream. Full buffering keeps the five bytes
    // of the prompt text waiting until fflush, and the array must outlive the stream, which is
    // closed before the test returns.
    std::setvbuf(null, buffer, _IOFBF, sizeof buffer);
    EXPECT_EQ(outputWaiting(null), 0u);
    std::fputs("C:/x>", null);
    EXPECT_EQ(outputWaiting(null), 5u);
    std::fflush(null);
    EXPECT_EQ(outputWaiting(null), 0u);
    std::fclose(null);
}

TEST(SharedOutput, SameFileOrPipeSharesTheNullDeviceDoesNot) {
    test::TempDir tmp;
    FILE *a = std::fopen(tmp.file("a").c_str(), "w");
    FILE *b = std::fopen(tmp.file("b").c_str(), "w");
    // Opened by name a second time, with a descriptor and file position of its own, so only the
    // identity of the file can tell that it shares with a. Append mode leaves the file
    // untruncated.
    FILE *againA = std::fopen(tmp.file("a").c_str(), "a");
    // dup gives this stream its own descriptor, so that closing both streams later closes two
    // different descriptors.
    FILE *joined = fdopen(dup(fileno(a)), "w");
    FILE *null1 = std::fopen("/dev/null", "w");
    FILE *null2 = std::fopen("/dev/null", "w");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *pipeEnd = fdopen(fds[1], "w");
    FILE *pipeJoined = fdopen(dup(fds[1]), "w");
    for (FILE *f : {a, b, againA, joined, null1, null2, pipeEnd, pipeJoined})
        ASSERT_NE(f, nullptr);

    EXPECT_TRUE(sharedOutput(a, joined));
    EXPECT_TRUE(sharedOutput(a, againA));
    EXPECT_TRUE(sharedOutput(pipeEnd, pipeJoined));
    EXPECT_FALSE(sharedOutput(a, b));
    EXPECT_FALSE(sharedOutput(a, pipeEnd));
    EXPECT_FALSE(sharedOutput(null1, null2));
    // Even one and the same stream does not count as shared when it leads to the null device.
    EXPECT_FALSE(sharedOutput(null1, null1));
    // Unknown counts as shared.
    EXPECT_TRUE(sharedOutput(a, nullptr));

    for (FILE *f : {a, b, againA, joined, null1, null2, pipeEnd, pipeJoined})
        std::fclose(f);
    // The write end belongs to pipeEnd and went with its fclose; only the read end is left to
    // close by hand.
    close(fds[0]);
}

} // namespace
} // namespace trelk::platform
