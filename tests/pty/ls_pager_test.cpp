// The ls pager on a real terminal: the shell runs on a pseudo-terminal whose
// output feeds a terminal emulator, and the tests read its screen.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <vterm.h>

namespace {

using trelk::test::TempDir;

class Terminal {
  public:
    // With `answers` off the emulator never answers a query, as some
    // terminals do not.
    Terminal(const TempDir &dir, int rows, int columns, bool answers = true)
        : rows(rows), columns(columns), answers(answers) {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        // The emulator's answers (the cursor report) go back to the shell.
        vterm_output_set_callback(
            vt,
            [](const char *s, size_t len, void *user) {
                Terminal *t = static_cast<Terminal *>(user);
                if (t->answers && write(t->master, s, len) < 0) {
                }
            },
            this);
        std::string processor = trelk::test::trelkCmdPath();
        // The shell's command pipe goes into a directory of the test's own:
        // the shell is killed at the end and cannot remove it itself.
        std::vector<std::string> env = {"HOME=" + dir.path(), "TERM=xterm", "LANG=C.UTF-8",
                                        "PATH=" + processor.substr(0, processor.rfind('/')) +
                                            ":/usr/bin:/bin",
                                        "XDG_RUNTIME_DIR=" + runtime.path()};
        std::vector<std::string> argv = {trelk::test::trelkPath(), "-f", "-q", "--icanna+"};
        std::vector<char *> args = trelk::test::execVector(argv),
                            envp = trelk::test::execVector(env);
        struct winsize size = {};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0)
                _exit(126);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid > 0) {
            // forkpty made the shell a session leader: its process group
            // holds whatever it started too.
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        vterm_free(vt);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool started() const { return pid > 0 && master >= 0; }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    std::string row(int r) {
        char text[1024];
        VTermRect rect = {r, r + 1, 0, columns};
        size_t n = vterm_screen_get_text(screen, text, sizeof text, rect);
        std::string line(text, n);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
    std::string screenText() {
        std::string all;
        for (int r = 0; r < rows; ++r)
            all += row(r) + "\n";
        return all;
    }
    int rowContaining(const std::string &text) {
        for (int r = 0; r < rows; ++r)
            if (row(r).find(text) != std::string::npos)
                return r;
        return -1;
    }
    int cursorRow() {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return pos.row;
    }

    // Reads the shell's output until the screen satisfies the test; false
    // after ten seconds.
    bool waitFor(const std::function<bool()> &test) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (test())
                return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            ssize_t n = read(master, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return test();
            vterm_input_write(vt, chunk, static_cast<size_t>(n));
        }
    }
    bool waitForText(const std::string &text) {
        return waitFor([&] { return rowContaining(text) >= 0; });
    }
    // The prompt on the cursor's row, ready for the next line.
    bool waitForPrompt() {
        return waitFor([&] {
            std::string line = row(cursorRow());
            return !line.empty() && line.back() == '>';
        });
    }

    const int rows, columns;

  private:
    bool answers;
    TempDir runtime;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    int master = -1;
    pid_t pid = -1;
};

class LsPager : public ::testing::Test {
  protected:
    void SetUp() override {
        if (trelk::test::trelkPath().empty() || trelk::test::trelkCmdPath().empty())
            GTEST_SKIP() << "the shell is not built";
        for (int i = 10; i < 50; ++i)
            dir.write("file" + std::to_string(i), "");
    }
    TempDir dir;
};

TEST_F(LsPager, StopsAtMoreAndAKeyGoesOn) {
    Terminal t(dir, 12, 80);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    t.type("ls -lP\r");
    // Screen height 12: the prompt comes after 10 lines.
    ASSERT_TRUE(t.waitForText("[more]")) << t.screenText();
    int more = t.rowContaining("[more]");
    EXPECT_NE(t.row(more - 1).find(" file19"), std::string::npos) << t.screenText();
    EXPECT_NE(t.row(more - 10).find(" file10"), std::string::npos) << t.screenText();
    EXPECT_EQ(t.rowContaining("file20"), -1);
    t.type(" ");
    ASSERT_TRUE(t.waitFor([&] {
        return t.rowContaining("file29") >= 0 && t.rowContaining("[more]") >= 0;
    })) << t.screenText();
    EXPECT_EQ(t.rowContaining("file30"), -1) << t.screenText();
    // q ends the listing quietly.
    t.type("q");
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    EXPECT_EQ(t.rowContaining("file30"), -1) << t.screenText();
    EXPECT_EQ(t.rowContaining("^C"), -1) << t.screenText();
    EXPECT_EQ(t.rowContaining("[more]"), -1) << t.screenText();
}

TEST_F(LsPager, EscapeEndsTheListingAndCtrlCInterruptsIt) {
    Terminal t(dir, 12, 80);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitForPrompt());
    t.type("ls -lP\r");
    ASSERT_TRUE(t.waitForText("[more]")) << t.screenText();
    t.type("\x1b");
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    EXPECT_EQ(t.rowContaining("file20"), -1) << t.screenText();

    t.type("ls -lP\r");
    ASSERT_TRUE(t.waitForText("[more]")) << t.screenText();
    t.type("\x03");
    ASSERT_TRUE(t.waitFor([&] { return t.rowContaining("^C") >= 0; })) << t.screenText();
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    EXPECT_EQ(t.rowContaining("file20"), -1) << t.screenText();

    // A cursor key is a key like any other: the listing goes on.
    t.type("ls -lP\r");
    ASSERT_TRUE(t.waitForText("[more]")) << t.screenText();
    t.type("\x1b[B");
    ASSERT_TRUE(t.waitForText("file29")) << t.screenText();
}

TEST_F(LsPager, AWrappedLineCountsAsTwo) {
    TempDir wide;
    for (int i = 0; i < 12; ++i)
        wide.write(std::string(70, 'w') + std::to_string(10 + i), "");
    Terminal t(wide, 12, 80);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitForPrompt());
    // 8 + 10 + 13 + 72 + 1 columns: two screen lines each, five entries.
    t.type("ls -lP\r");
    ASSERT_TRUE(t.waitForText("[more]")) << t.screenText();
    EXPECT_GE(t.rowContaining("www14"), 0) << t.screenText();
    EXPECT_EQ(t.rowContaining("www15"), -1) << t.screenText();
    t.type("q");
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
}

TEST_F(LsPager, WithoutColourThereIsNoPager) {
    Terminal t(dir, 12, 80);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitForPrompt());
    t.type("ls -lPO\r");
    ASSERT_TRUE(t.waitForText("file49")) << t.screenText();
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    EXPECT_EQ(t.rowContaining("[more]"), -1);
}

TEST_F(LsPager, PrescrollScrollsThreeLinesAheadOfTheLastRow) {
    dir.write("file50", "");
    // 41 lines after the command on row 0: without pre-scrolling the screen
    // scrolls line by line and the prompt ends on the last row.
    {
        Terminal t(dir, 12, 80);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.waitForPrompt());
        t.type("ls -lO\r");
        ASSERT_TRUE(t.waitForText("file50"));
        ASSERT_TRUE(t.waitForPrompt());
        EXPECT_EQ(t.cursorRow(), 11) << t.screenText();
    }
    // With it, whenever a line ends on the last row the screen moves up three
    // rows at once: the last line, file50, ends there, so two rows stay free
    // below the prompt.
    Terminal t(dir, 12, 80);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitForPrompt());
    t.type("ls -l3O\r");
    ASSERT_TRUE(t.waitFor([&] { return t.row(8).find(" file50") != std::string::npos; }))
        << t.screenText();
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    EXPECT_EQ(t.cursorRow(), 9) << t.screenText();
    EXPECT_NE(t.row(7).find(" file49"), std::string::npos) << t.screenText();
    EXPECT_EQ(t.row(10), "") << t.screenText();
    EXPECT_EQ(t.row(11), "") << t.screenText();
}

TEST_F(LsPager, PrescrollGivesUpOnATerminalThatNeverAnswers) {
    Terminal t(dir, 12, 80, false);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitForPrompt());
    // Forty lines that each waited for an answer would take longer than the
    // wait below allows.
    auto start = std::chrono::steady_clock::now();
    t.type("ls -l3O\r");
    ASSERT_TRUE(t.waitForText("file49")) << t.screenText();
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
