// The desktop clipboard for real: a virtual X server, the shell copying and
// pasting on a terminal, xclip on the other side.

#include "pty/terminal_screen.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

// An X server on a display it picks itself; empty display() when it could
// not be started.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xclip", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(fds[1], 3);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                    "320x200x8", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            name = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            ::kill(-pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    const std::string &display() const { return name; }

  private:
    pid_t pid = -1;
    std::string name;
};

TEST(DesktopClipboard, ShellAndXclipExchangeText) {
    if (trelk::test::trelkPath().empty())
        GTEST_SKIP() << "the shell is not built";
    VirtualDisplay x;
    if (x.display().empty())
        GTEST_SKIP() << "no desktop clipboard test: Xvfb (with xclip) could not be started";
    TempDir dir;
    ScreenOptions options;
    options.env["DISPLAY"] = x.display();
    options.env["XDG_RUNTIME_DIR"] = dir.path();
    TerminalScreen term(dir.path(), options);
    ASSERT_TRUE(term.waitUntil([&] { return term.shows("> ", 2); })) << term.dump();

    trelk::test::RunOptions xclip;
    xclip.env = {{"DISPLAY", x.display()}, {"PATH", "/usr/bin:/bin"}};
    xclip.timeoutSeconds = 10;
    // Copied in the shell (Ctrl+K), read back by xclip.
    term.type("echo from the shell\x01\x1b"
              "f\x0b");
    ASSERT_TRUE(term.waitUntil([&] { return term.shows("> echo ", 7); })) << term.dump();
    trelk::test::RunResult out;
    EXPECT_TRUE(term.waitUntil([&] {
        out = trelk::test::run({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, xclip);
        return out.out == "from the shell";
    })) << out.out
        << out.err;
    // Nothing went to the private file.
    EXPECT_NE(::access((dir.path() + "/trelk/clipboard").c_str(), F_OK), 0);

    // Put there by xclip, pasted in the shell (Ctrl+Y).
    xclip.input = "from X";
    xclip.keepBackground = true;
    out = trelk::test::run({"/usr/bin/xclip", "-selection", "clipboard", "-i"}, xclip);
    ASSERT_EQ(out.status, 0) << out.err;
    term.type("\x19");
    EXPECT_TRUE(term.waitUntil([&] { return term.shows("> echo from X", 13); })) << term.dump();
    term.hangUpAndWait();
}

} // namespace
