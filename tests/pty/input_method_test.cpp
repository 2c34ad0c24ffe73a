// Japanese input through the conversion server, on a terminal: a reading is
// typed, converted and committed, and the line reaches the executor.

#include "platform/input_method.h"
#include "pty/terminal_screen.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

const char SERVER[] = "/usr/sbin/cannaserver";
const char SOCKET[] = "/tmp/.iroha_unix/IROHA";
const std::string CTRL_O = "\x0f", ENTER = "\r";
const std::string NIHONGO = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"; // in UTF-8

bool serverAnswers() {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SOCKET);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The server's socket has one name for the whole machine: every test that
// talks to a server, of this suite or of another copy running beside it,
// holds this lock while it does, so that none stops or kills the server
// another one is using.
class ServerLock {
  public:
    ServerLock() {
        fd = open(LOCK, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        for (int waited = 0; fd >= 0 && waited < 60000; waited += 20) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = true;
                return;
            }
            usleep(20 * 1000);
        }
    }
    ~ServerLock() {
        if (fd >= 0)
            close(fd); // lets the lock go
    }
    ServerLock(const ServerLock &) = delete;
    ServerLock &operator=(const ServerLock &) = delete;

    bool held = false;

  private:
    static constexpr const char *LOCK = "/tmp/.trelk-conversion-server-test.lock";
    int fd = -1;
};

// The conversion server: one already running is used as it is; otherwise
// one is started in the foreground and stopped again by its process id.
class ConversionServer {
  public:
    ConversionServer() {
        if (!lock.held) {
            why = "another test held the conversion server for a minute";
            return;
        }
        if (serverAnswers()) {
            usable = true;
            return;
        }
        if (access(SERVER, X_OK) != 0) {
            why = "no cannaserver (scripts/setup.sh installs Debian's canna)";
            return;
        }
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(SERVER, SERVER, "-d", static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int waited = 0; pid > 0 && waited < 5000; waited += 20) {
            // Ours ended (another one came first): use that one, never stop it.
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                pid = -1;
            if (serverAnswers()) {
                usable = true;
                return;
            }
            if (pid < 0)
                break;
            usleep(20 * 1000);
        }
        why = "cannaserver did not start";
    }
    ~ConversionServer() { stop(SIGTERM); }
    ConversionServer(const ConversionServer &) = delete;
    ConversionServer &operator=(const ConversionServer &) = delete;

    bool ours() const { return pid > 0; }
    // Ends the server this test started, and waits for it.
    void stop(int signal) {
        if (pid <= 0)
            return;
        kill(pid, signal);
        waitpid(pid, nullptr, 0);
        pid = -1;
        if (signal == SIGKILL)
            unlink(SOCKET); // a killed server leaves its socket behind
    }

    bool usable = false;
    std::string why;

  private:
    ServerLock lock; // taken before the constructor runs, let go after stop()
    pid_t pid = -1;
};

class InputMethod : public ::testing::Test {
  protected:
    void SetUp() override {
        if (trelk::test::trelkPath().empty() || trelk::test::trelkCmdPath().empty())
            GTEST_SKIP() << "the shell is not built";
    }

    TerminalScreen &start(ScreenOptions options = {}) {
        options.args = {"-f", "-q", "--debug+"};
        options.inputMethod = true;
        options.env["LANG"] = options.shiftJis ? "ja_JP.SJIS" : "C.UTF-8";
        // Asked for, whatever the locale.
        options.env["CANTRELK"] = "";
        term = std::make_unique<TerminalScreen>(dir.path(), options);
        EXPECT_TRUE(term->started());
        EXPECT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
        return *term;
    }

    bool showsSomewhere(const std::string &text) {
        return term->dump().find(text) != std::string::npos;
    }

    // "echo ", then Ctrl+O, the reading, a blank and Enter to commit.
    void convertNihongo() {
        term->type("echo ");
        ASSERT_TRUE(term->waitUntil([&] { return term->shows("> echo ", 7); })) << term->dump();
        term->type(CTRL_O + "nihongo");
        ASSERT_TRUE(term->waitUntil([&] { return showsSomewhere("|"); })) << term->dump();
        term->type(" ");
        ASSERT_TRUE(term->waitUntil([&] { return showsSomewhere("|<" + NIHONGO + ">|"); }))
            << term->dump();
        term->type(ENTER);
        ASSERT_TRUE(term->waitUntil([&] { return term->shows("> echo " + NIHONGO, 13); }))
            << term->dump();
    }

    TempDir dir;
    std::unique_ptr<TerminalScreen> term;
};

TEST_F(InputMethod, ReadingIsConvertedCommittedAndRun) {
    ConversionServer server;
    if (!server.usable)
        GTEST_SKIP() << server.why;
    start();
    convertNihongo();
    // Ctrl+O again leaves kana input; Enter then accepts the line.
    term->type(CTRL_O + ENTER);
    EXPECT_TRUE(term->waitUntil([&] { return term->hasRow("PASS-0:{echo " + NIHONGO + "}"); }))
        << term->dump();
    EXPECT_TRUE(term->waitUntil([&] { return term->hasRow(NIHONGO); })) << term->dump();
}

// The library's record is read where the library writes it: the mode it
// switches to and the list of candidates both reach the bottom row.
TEST_F(InputMethod, ModeAndCandidateGuideShowOnTheBottomRow) {
    ConversionServer server;
    if (!server.usable)
        GTEST_SKIP() << server.why;
    start();
    const int bottom = 23;
    term->type(CTRL_O);
    EXPECT_TRUE(term->waitUntil([&] { return term->row(bottom) == "[ \xe3\x81\x82 ]"; }))
        << term->dump(); // [ a ] in hiragana
    term->type("kanji");
    ASSERT_TRUE(term->waitUntil([&] { return showsSomewhere("|"); })) << term->dump();
    term->type("  ");
    // The list of candidates, numbered from a full-width 1; the order is the
    // dictionary's.
    const std::string one = "\xef\xbc\x91";
    const std::string characters = "\xe6\xbc\xa2\xe5\xad\x97", feeling = "\xe6\x84\x9f\xe3\x81\x98";
    EXPECT_TRUE(term->waitUntil([&] {
        const std::string guide = term->row(bottom);
        return guide.find(one) != std::string::npos &&
               guide.find(characters) != std::string::npos &&
               guide.find(feeling) != std::string::npos;
    })) << term->dump();
}

TEST_F(InputMethod, ShiftJisShellGetsShiftJisText) {
    if (!trelk::test::haveLocale("ja_JP.SJIS"))
        GTEST_SKIP() << "no ja_JP.SJIS locale";
    ConversionServer server;
    if (!server.usable)
        GTEST_SKIP() << server.why;
    ScreenOptions options;
    options.shiftJis = true;
    start(options);
    convertNihongo();
    term->type(CTRL_O + ENTER);
    EXPECT_TRUE(term->waitUntil([&] { return term->hasRow(NIHONGO); })) << term->dump();
    // The bytes the shell wrote are Shift_JIS, not the server's EUC-JP.
    EXPECT_NE(term->output().find("\x93\xfa\x96\x7b\x8c\xea"), std::string::npos);
    EXPECT_EQ(term->output().find("\xc6\xfc\xcb\xdc\xb8\xec"), std::string::npos);
}

TEST_F(InputMethod, WithoutAServerTheWarningShowsAndTheEditorWorks) {
    ScreenOptions options;
    // A server number nobody listens on.
    options.env["CANNAHOST"] = "unix:97";
    start(options);
    // The library's warning, in the code page, on one row of its own.
    EXPECT_TRUE(term->hasRow("trelk: \xe3\x81\x8b\xe3\x81\xaa\xe6\xbc\xa2\xe5\xad\x97\xe5\xa4"
                             "\x89\xe6\x8f\x9b\xe3\x82\xb5\xe3\x83\xbc\xe3\x83\x90\xe3\x81"
                             "\xa8\xe9\x80\x9a\xe4\xbf\xa1\xe3\x81\xa7\xe3\x81\x8d\xe3\x81"
                             "\xbe\xe3\x81\x9b\xe3\x82\x93"))
        << term->dump();
    // Keys reach the editor as they are: nothing is converted.
    term->type(std::string("echo nihongo ") + ENTER);
    EXPECT_TRUE(term->waitUntil([&] { return term->hasRow("PASS-0:{echo nihongo }"); }))
        << term->dump();
}

TEST_F(InputMethod, StartsOnlyForUsersWhoAskForItOrWorkInJapanese) {
    if (!trelk::platform::loadKanjiLibrary())
        GTEST_SKIP() << "no conversion library (scripts/setup.sh installs Debian's libcanna1g)";
    trelk::platform::unloadKanjiLibrary();
    struct Case {
        const char *what;
        std::map<std::string, std::string> env;
        bool dotCanna; // HOME/.canna exists
        bool shiftJis;
        bool wanted;
    } cases[] = {
        {"nothing", {}, false, false, false},
        {"another locale", {{"LANG", "de_DE.UTF-8"}}, false, false, false},
        {"CANTRELK", {{"CANTRELK", ""}}, false, false, true},
        {"HOME/.canna", {}, true, false, true},
        {"a ja locale", {{"LANG", "ja_JP.UTF-8"}}, false, false, true},
        {"LC_ALL", {{"LANG", "C.UTF-8"}, {"LC_ALL", "ja_JP.eucJP"}}, false, false, true},
        {"Shift_JIS", {{"LANG", "ja_JP.SJIS"}}, false, true, true},
    };
    for (const Case &c : cases) {
        TempDir home;
        if (c.dotCanna)
            home.write(".canna", "");
        ScreenOptions options;
        options.args = {"-f"}; // with the banner, and the line that says it loaded
        options.inputMethod = true;
        options.shiftJis = c.shiftJis;
        options.env = c.env;
        options.env["CANNAHOST"] = "unix:97"; // nobody listens there
        TerminalScreen screen(home.path(), options);
        ASSERT_TRUE(screen.started()) << c.what;
        EXPECT_TRUE(screen.waitUntil([&] { return screen.shows("> ", 2); })) << screen.dump();
        const std::string &out = screen.output();
        if (c.wanted) {
            EXPECT_NE(out.find("libcanna.so.1 loaded."), std::string::npos) << c.what;
            // One line, the shell's name before the library's text.
            size_t warning = out.find("\ntrelk: ");
            EXPECT_NE(warning, std::string::npos) << c.what << "\n" << screen.dump();
            EXPECT_EQ(out.find("\ntrelk: ", warning + 1), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(out.find("loaded"), std::string::npos) << c.what << "\n" << screen.dump();
            EXPECT_EQ(out.find("trelk: "), std::string::npos) << c.what << "\n" << screen.dump();
        }
        screen.hangUpAndWait();
    }
}

TEST_F(InputMethod, ServerThatDiesInAConversionLeavesTheEditorUsable) {
    ConversionServer server;
    if (!server.usable)
        GTEST_SKIP() << server.why;
    if (!server.ours())
        GTEST_SKIP() << "a cannaserver of someone else runs; it is not this test's to stop";
    start();
    term->type("echo " + CTRL_O + "nihongo");
    ASSERT_TRUE(term->waitUntil([&] { return showsSomewhere("|"); })) << term->dump();
    server.stop(SIGKILL);
    term->type(" " + ENTER);
    // Whatever the library made of it, the line is taken and the shell goes on.
    term->type(CTRL_O + ENTER);
    term->type("echo after" + ENTER);
    EXPECT_TRUE(term->waitUntil([&] { return term->hasRow("after"); }, 15000)) << term->dump();
    EXPECT_NE(term->hangUpAndWait(), -1) << term->dump();
}

} // namespace
