// The terminal requests and settings, replacing the process, the shell's
// own files, the desktop opener and the code page a child inherits.

#include "platform/code_page.h"
#include "platform/environment.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/shell_files.h"
#include "platform/terminal_settings.h"
#include "support/support.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace trelk::platform {
namespace {

using test::TempDir;

// Both ends of a fresh pseudo-terminal, closed at the end.
struct Pty {
    // -1 means not opened; the destructor closes only what was opened.
    int master = -1;
    int slave = -1;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after grantpt and unlockpt. A failure at any step leaves it
        // -1, which the tests check before they go on. O_NOCTTY keeps the pair from becoming the
        // controlling terminal of the test process.
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // What the terminal got so far, waiting at most a second for the first.
    std::string written() {
        std::string text;
        struct pollfd p = {master, POLLIN, 0};
        int wait = 1000;
        // Collects pieces until the terminal falls silent: up to 1000 ms for the first piece, then
        // 50 ms after each one. With nothing written the result is an empty string.
        while (::poll(&p, 1, wait) > 0) {
            char buffer[256];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
            wait = 50;
        }
        return text;
    }
};

// False also when the settings cannot be read, so a false answer alone does not prove that the
// line mode is off.
bool canonical(int fd) {
    struct termios t;
    return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) != 0;
}

void setCanonical(int fd, bool on) {
    // Starts from the current settings and changes ICANON alone, so that the other flags stay as
    // they were.
    struct termios t;
    ::tcgetattr(fd, &t);
    if (on)
        t.c_lflag |= ICANON;
    else
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    ::tcsetattr(fd, TCSANOW, &t);
}

TEST(TerminalSize, RequestGoesOnlyToATerminalAndOnlyInRange) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    EXPECT_TRUE(requestTerminalSize(pty.slave, 132, 43));
    // The request names rows before columns: 132 columns by 43 rows is sent as 43;132.
    EXPECT_EQ(pty.written(), "\x1b[8;43;132t");
    for (auto size : {std::pair<int, int>{1, 40}, {100, 0}, {0, 0}, {100000, 100000}, {80, 10000}})
        EXPECT_FALSE(requestTerminalSize(pty.slave, size.first, size.second))
            << size.first << "," << size.second;
    // Both limits are themselves allowed: 2 columns and 9999 rows. The exact comparison after this
    // also shows that the refused sizes wrote nothing, since their bytes would come first in the
    // same read.
    EXPECT_TRUE(requestTerminalSize(pty.slave, MIN_TERMINAL_SIZE, MAX_TERMINAL_SIZE));
    EXPECT_EQ(pty.written(), "\x1b[8;9999;2t");

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(requestTerminalSize(fds[1], 80, 25));
    ::close(fds[1]);
    char c;
    // The write end is closed by now, so an empty pipe reads as end of file, 0, instead of
    // blocking.
    EXPECT_EQ(::read(fds[0], &c, 1), 0) << "nothing goes into a pipe";
    ::close(fds[0]);
}

// Runs the body in a child process; its exit code.
template <typename Body> int inChild(Body body) {
    // Output still buffered would be copied into the child by fork, and a body that ends in
    // std::exit would write it a second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, as shells report it: 139 for signal
    // 11. A crash therefore never looks like a body that returned 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Exec, ProgramThatIsNotThereChangesNothing) {
    TempDir dir;
    std::string fifo = dir.file("TRELK.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    int rc = inChild([&] {
        // The saved state must differ from the current one. Line mode is on when saved and off
        // afterwards, so finding it on after the failed calls means that the terminal was restored
        // too early.
        setCanonical(pty.slave, true);
        saveTerminal(pty.slave);
        setCanonical(pty.slave, false);
        removeAtExit(fifo.c_str());
        const char *missing[] = {"trelk-no-such-program-here", nullptr};
        // A directory exists but cannot be executed, which is another way to fail than a name not
        // found on PATH.
        const char *notRunnable[] = {dir.path().c_str(), nullptr};
        if (execProgram(missing) != -1 || execProgram(notRunnable) != -1)
            return 1;
        if (canonical(pty.slave))
            return 2; // restored although the shell goes on
        if (::access(fifo.c_str(), F_OK) != 0)
            return 3; // removed although the shell goes on
        // Takes the registration back; the parent then checks that the fifo is still there.
        forgetAtExit(fifo.c_str());
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(::access(fifo.c_str(), F_OK), 0);
}

TEST(Exec, RestoresTheTerminalAndRemovesTheShellFilesBeforeTheProgramRuns) {
    TempDir dir;
    std::string fifo = dir.file("TRELK.fifo");
    std::string file = dir.write("temporary", "x");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    // Set before the fork, so that this is the state the child saves. Parent and child hold the
    // same terminal, which lets the parent check the restored mode after the child has ended.
    setCanonical(pty.slave, true);
    int rc = inChild([&] {
        saveTerminal(pty.slave);
        setCanonical(pty.slave, false); // as the line editor leaves it
        removeAtExit(fifo.c_str());
        removeAtExit(file.c_str());
        // The program sees neither file, in the same process.
        const char *argv[] = {"sh",   "-c",         "[ ! -e \"$1\" ] && [ ! -e \"$2\" ]",
                              "sh",   fifo.c_str(), file.c_str(),
                              nullptr};
        // Comes back only on failure, and 99 then tells that apart from the script's own result.
        // In the script the second "sh" is $0, the fifo $1 and the file $2; it exits with 0 only
        // if both are gone.
        execProgram(argv);
        return 99;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(canonical(pty.slave));
    EXPECT_NE(::access(fifo.c_str(), F_OK), 0);
    EXPECT_NE(::access(file.c_str(), F_OK), 0);
}

TEST(Exec, RestoringWithNothingSavedDoesNothing) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    // In these tests saveTerminal runs only in forked children, so the test process has no saved
    // state to pass on and this child starts with none.
    int rc = inChild([&] {
        setCanonical(pty.slave, false);
        restoreTerminal();
        return canonical(pty.slave) ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(ShellFiles, RemovedAtExitOnlyByTheProcessThatRegisteredThem) {
    TempDir dir;
    std::string mine = dir.write("mine", "");
    std::string kept = dir.write("kept", "");
    int rc = inChild([&] {
        removeAtExit(mine.c_str());
        removeAtExit(kept.c_str());
        forgetAtExit(kept.c_str());
        // A child of this one that ends normally leaves them alone.
        pid_t pid = ::fork();
        // This process inherits the registrations through fork and runs the exit handlers through
        // std::exit. Had they acted here, the check for the file below would return 1.
        if (pid == 0)
            std::exit(0);
        int status;
        ::waitpid(pid, &status, 0);
        if (::access(mine.c_str(), F_OK) != 0)
            return 1;
        // Returning would end in inChild's _exit, which skips the exit handlers that this test is
        // about.
        std::exit(0); // runs the exit handlers
    });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(::access(mine.c_str(), F_OK), 0);
    EXPECT_EQ(::access(kept.c_str(), F_OK), 0);
}

// A stand-in for the desktop's opener first on PATH: it writes its
// arguments, one a line, into $OPENER_RECORD (whole, by renaming).
class Opener : public ::testing::Test {
  protected:
    void SetUp() override {
        // PATH may be unset, and a null pointer must not go into a std::string.
        const char *path = std::getenv("PATH");
        savedPath = path ? path : "";
        const char *script = "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > \"$OPENER_RECORD.new\"\n"
                             "mv \"$OPENER_RECORD.new\" \"$OPENER_RECORD\"\n";
        // Both names are provided, so the test does not depend on which one the platform uses. The
        // old PATH stays behind the new directory, because the script itself needs mv.
        for (const char *name : {"xdg-open", "open"})
            dir.write(std::string("bin/") + name, script, 0755);
        ::setenv("PATH", (dir.file("bin") + ":" + savedPath).c_str(), 1);
        ::setenv("OPENER_RECORD", record().c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("OPENER_RECORD");
        ::unsetenv("XDG_DESKTOP_DIR");
    }
    std::string record() const { return dir.file("record"); }
    // The opener's arguments, waiting for it at most ten seconds.
    std::string opened() {
        for (int i = 0; i < 1000 && ::access(record().c_str(), F_OK) != 0; ++i)
            ::usleep(10000);
        // The record is removed once read, so that the next call waits for a new one instead of
        // finding the last answer.
        std::string text = test::readFile(record());
        ::unlink(record().c_str());
        return text;
    }
    TempDir dir;
    std::string savedPath;
};

TEST_F(Opener, PathsReachTheOpenerAsOneAbsoluteArgument) {
    // Names without a leading slash are expected below this directory. Thus "-x" arrives as a path
    // ending in "/-x", which the opener cannot take for an option.
    char cwd[MAX_PATH_LENGTH];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    struct Case {
        std::string object;
        std::string expected;
    } cases[] = {
        {dir.file("my file"), dir.file("my file") + "\n"},
        {"-x", std::string(cwd) + "/-x\n"},
        {"--help", std::string(cwd) + "/--help\n"},
        {"<WP_DRIVES>", "/\n"},
        {"<WP_DRIVE>", "/\n"},
    };
    for (const Case &c : cases) {
        // A result of 0 does not mean that the opener has finished, so its arguments are fetched
        // by waiting for the record.
        EXPECT_EQ(openObject(c.object.c_str(), "OPEN=DEFAULT"), 0) << c.object;
        EXPECT_EQ(opened(), c.expected) << c.object;
    }
    ::setenv("XDG_DESKTOP_DIR", dir.file("Desk").c_str(), 1);
    // The directory named in XDG_DESKTOP_DIR is not created here: its name is passed on as it
    // stands.
    EXPECT_EQ(openObject("<WP_DESKTOP>", "OPEN=ICON"), 0);
    EXPECT_EQ(opened(), dir.file("Desk") + "\n");
}

TEST_F(Opener, UnknownIdentifiersAndAMissingOpenerStartNothing) {
    EXPECT_EQ(openObject("<WP_NOSUCH>", "OPEN=DEFAULT"), -1);
    EXPECT_EQ(openObject("", "OPEN=DEFAULT"), -1);
    ::setenv("PATH", dir.file("nothing-here").c_str(), 1);
    // "/" is a good object, so the failure can only come from the opener not being on PATH.
    EXPECT_EQ(openObject("/", "OPEN=DEFAULT"), -1);
    EXPECT_NE(::access(record().c_str(), F_OK), 0);
}

TEST(CodePage, ChildrenStartWithThePageHandedDown) {
    resetCodePage();
    // The page in use before anything is handed down, to which each bad value below must lead
    // back.
    int localePage = queryCodePage();
    handDownCodePage(954);
    EXPECT_STREQ(getEnv("TRELKCODEPAGE"), "954");
    handDownCodePage(12345); // unknown: nothing handed down
    EXPECT_STREQ(getEnv("TRELKCODEPAGE"), "954");
    // Forgets the page in use, so that the next query reads the variable again as a newly started
    // child would.
    resetCodePage();
    EXPECT_EQ(queryCodePage(), 954);
    // An unknown number, a number with a letter after it, an empty value and a negative number are
    // each ignored as a whole; "932x" does not count as 932.
    for (const char *bad : {"12345", "932x", "", "-932"}) {
        ::setenv("TRELKCODEPAGE", bad, 1);
        resetCodePage();
        EXPECT_EQ(queryCodePage(), localePage) << bad;
    }
    ::unsetenv("TRELKCODEPAGE");
    resetCodePage();
}

TEST(Environment, EntriesNoProgramCouldBeStartedWithAreRefused) {
    const std::string name = "TRELK_TEST_LONG";
    // One is taken off for the equals sign, so that name=value is exactly MAX_ENVIRONMENT_ENTRY
    // characters long. One more "v" is then the shortest entry to be refused.
    std::string value(MAX_ENVIRONMENT_ENTRY - name.size() - 1, 'v');
    EXPECT_EQ(setEnv(name.c_str(), value.c_str()), 0);
    EXPECT_EQ(std::strlen(getEnv(name.c_str())), value.size());
    const char *argv[] = {"sh", "-c", "exit 7", nullptr};
    EXPECT_EQ(spawnWait(argv), 7) << "the longest entry still starts programs";
    EXPECT_EQ(setEnv(name.c_str(), (value + "v").c_str()), -1);
    EXPECT_EQ(putEnv((name + "=" + value + "v").c_str()), -1);
    // A refused entry leaves the earlier value in place, through setEnv and putEnv alike.
    EXPECT_EQ(std::strlen(getEnv(name.c_str())), value.size());
    unsetEnv(name.c_str());
}

} // namespace
} // namespace trelk::platform
