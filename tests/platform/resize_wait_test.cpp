// A change of the window's size reaches the line editor's resize hook
// whenever it came: during a wait for a key, or before the wait began (while
// the editor was drawing), when its signal interrupted no wait.

#include "platform/terminal.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace trelk::platform {
namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

void countCall(void *context) {
    ++*static_cast<int *>(context);
}

TEST(ResizeWait, ASizeChangeBeforeTheWaitStillReachesTheHook) {
    Pipe input;
    ConsoleKeys keys(input.fds[0]);
    int calls = 0;
    keys.setResizeHook(countCall, &calls);
    (void)terminalResized(); // the handler is in place; nothing is pending
    ASSERT_EQ(::raise(SIGWINCH), 0);
    // Nothing to read: the wait ends by its time-out, or at once for the
    // size change.
    EXPECT_EQ(keys.readByteWithin(200), -2);
    EXPECT_EQ(calls, 1);
    // Answered once: the next wait sees no change, and keys still come.
    ASSERT_EQ(::write(input.fds[1], "k", 1), 1);
    EXPECT_EQ(keys.readByteWithin(200), 'k');
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace trelk::platform
