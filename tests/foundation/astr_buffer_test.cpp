#include "foundation/astr_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace trelk {
namespace {

TEST(AStrBuffer, NewBufferHasNothingToShare) {
    AStrBuffer b;
    EXPECT_EQ(b.share(), nullptr);
    EXPECT_STREQ(b.text(), "");
}

TEST(AStrBuffer, TextLivesInACountedBlock) {
    AStrBuffer b;
    b << "abc";
    char *block = b.share();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(AStrBuffer::shareCount(block), 2);
    EXPECT_STREQ(AStrBuffer::shareText(block), "abc");
    EXPECT_EQ(AStrBuffer::shareText(block), b.text());
    AStrBuffer::releaseShare(block);
}

TEST(AStrBuffer, GrowingASharedBlockCopiesAndLeavesTheOtherOwnerIntact) {
    AStrBuffer b;
    b << "abc";
    char *block = b.share();
    b << std::string(500, 'z').c_str(); // must grow
    EXPECT_STREQ(AStrBuffer::shareText(block), "abc");
    EXPECT_EQ(AStrBuffer::shareCount(block), 1);
    EXPECT_NE(b.text(), AStrBuffer::shareText(block));
    EXPECT_EQ(b.length(), 503);
    char *mine = b.share();
    EXPECT_EQ(AStrBuffer::shareCount(mine), 2);
    AStrBuffer::releaseShare(mine);
    AStrBuffer::releaseShare(block); // frees it; the sanitizer run checks
}

TEST(AStrBuffer, DestroyedBufferLeavesTheShareWithItsOwner) {
    char *block;
    {
        AStrBuffer b;
        b << "pipe";
        block = b.share();
    }
    EXPECT_EQ(AStrBuffer::shareCount(block), 1);
    EXPECT_STREQ(AStrBuffer::shareText(block), "pipe");
    AStrBuffer::releaseShare(block);
}

TEST(AStrBuffer, ClearedBufferStillFreesItsBlock) {
    AStrBuffer b;
    b << "text";
    b.clear(); // the leak checker of the sanitizer run sees a lost block
    EXPECT_EQ(b.share(), nullptr);
}

TEST(AStrBuffer, TinyGrowthKeepsOneBlock) {
    // A block with room for the NUL only is still the buffer's one block: a
    // second growth must reuse it, not leak it (the leak checker sees it).
    for (int grow : {0, 1, -3}) {
        AStrBuffer b;
        EXPECT_GE(b.expand(grow), 0) << grow;
        EXPECT_STREQ(b.text(), "");
        b.expand(1);
        b << "ok";
        EXPECT_STREQ(b.text(), "ok") << grow;
    }
}

TEST(AStrBuffer, CountNeverOverflowsItsByte) {
    AStrBuffer b;
    b << "x";
    std::vector<char *> shares;
    for (int i = 0; i < 200; ++i)
        shares.push_back(b.share());
    for (char *s : shares) {
        EXPECT_GT(AStrBuffer::shareCount(s), 0);
        EXPECT_STREQ(AStrBuffer::shareText(s), "x");
    }
    for (char *s : shares)
        AStrBuffer::releaseShare(s);
}

} // namespace
} // namespace trelk
