/*
 * Checks that command lines are kept in a history file and come back in a later session. Tests
 * pick the file through variables, begin a session, add lines with history_add() and compare the
 * bytes on disk, the entries in memory or the text on standard error. Variables are set before the
 * session starts, since the file is chosen, checked and loaded then. That state is global to the
 * process, so it is reset around every test and again between cases that change the settings. The
 * last test uses separate processes, which meet only in the file.
 */
#include "command/saved_history.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command/history_list.h"
#include "state/recall_list.h"
#include "state/variables.h"
#include "support/support.h"

namespace trelk {
namespace {

using trelk::test::readFile;

// Nobody's user and group on Debian.
constexpr uid_t NOBODY = 65534;

class SavedHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // Static, so a forked child can also call it to drop what it inherited. It clears the
    // variables too, so TRELKHISTFILE and the size have to be set again afterwards.
    static void clean() {
        resetSavedHistory();
        resetHistory();
        resetRecall();
        resetVariables();
    }

    // A new session: the list emptied, then the file loaded.
    static void newSession() {
        // Unlike clean(), this keeps the variables, so the new session finds the same file and
        // limit. Without emptying the list first, loaded entries could not be told from those
        // still in memory.
        resetHistory();
        resetRecall();
        startSavedHistory();
    }

    void useFile(const std::string &path) { setVariable("TRELKHISTFILE", path.c_str()); }

    static std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (int i = 1; i <= history_count(); ++i)
            out.push_back(history_from_oldest(i));
        return out;
    }

    static std::vector<std::string> linesOf(const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        // A last piece without a line feed counts as a line too, so tests that care about the
        // final line feed compare the raw text instead.
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    trelk::test::TempDir dir;
};

TEST_F(SavedHistoryTest, LinesAreSavedAsAddedAndComeBackInTheNextSession) {
    std::string file = dir.file("history");
    useFile(file);
    newSession();
    // Shell operators, quotes and an escape byte must reach the file raw and load back unchanged.
    const std::string hostile = "echo `x` & | < > ^ \" % ; \x1b[31m";
    history_add("echo one");
    EXPECT_EQ(readFile(file), "   1 : echo one\n") << "saved as it is added";
    // Spaces alone use up no number: the next line is saved as 2, not 3.
    history_add("   ");
    history_add(hostile.c_str());
    EXPECT_EQ(readFile(file), "   1 : echo one\n   2 : " + hostile + "\n");

    newSession();
    EXPECT_EQ(entries(), (std::vector<std::string>{"echo one", hostile}));
    ASSERT_NE(newestRecall(), nullptr);
    EXPECT_EQ(std::string(newestRecall()->text), hostile) << "Up sees the loaded lines";
    history_add("echo three");
    EXPECT_EQ(linesOf(readFile(file)).back(), "   3 : echo three") << "numbered after them";
}

TEST_F(SavedHistoryTest, TheFileIsFoundWhereTheSettingsSay) {
    std::string state = dir.path() + "/state", home = dir.path() + "/home";
    std::string named = dir.path() + "/named";
    // TRELKHISTFILE wins when set, and set but empty it turns saving off. Otherwise an absolute
    // XDG_STATE_HOME is used, and an empty or relative one gives way to .local/state under HOME.
    struct Case {
        const char *histFile, *stateHome, *home;
        std::string expected; // "" when nothing is saved
    } cases[] = {
        {nullptr, state.c_str(), home.c_str(), state + "/trelk/history"},
        {nullptr, "", home.c_str(), home + "/.local/state/trelk/history"},
        {nullptr, "relative/state", home.c_str(), home + "/.local/state/trelk/history"},
        {named.c_str(), state.c_str(), home.c_str(), named},
        {"", state.c_str(), home.c_str(), ""},
    };
    for (const Case &c : cases) {
        clean();
        // The default directories are missing when the session starts, so they have to be created
        // on the way to the file, and a file left by the case before cannot satisfy this one.
        trelk::test::run({"/bin/rm", "-rf", state, home, named});
        if (c.histFile != nullptr)
            setVariable("TRELKHISTFILE", c.histFile);
        setVariable("XDG_STATE_HOME", c.stateHome);
        setVariable("HOME", c.home);
        newSession();
        history_add("echo kept");
        SCOPED_TRACE(c.expected);
        if (c.expected.empty()) {
            struct stat st;
            EXPECT_NE(::stat((state + "/trelk/history").c_str(), &st), 0);
            EXPECT_NE(::stat((home + "/.local/state/trelk/history").c_str(), &st), 0);
            continue;
        }
        EXPECT_EQ(readFile(c.expected), "   1 : echo kept\n");
        struct stat st;
        ASSERT_EQ(::stat(c.expected.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        if (c.histFile == nullptr) {
            // Everything before the last slash: state/trelk/history gives state/trelk. A named
            // file sits directly in the test's own directory, so the mode of its parent is not
            // checked.
            std::string directory = c.expected.substr(0, c.expected.rfind('/'));
            ASSERT_EQ(::stat(directory.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

TEST_F(SavedHistoryTest, TheFileIsCutToTheNewestLinesNowAndThen) {
    std::string file = dir.file("history");
    useFile(file);
    setVariable("TRELKHISTSIZE", "5");
    newSession();
    std::set<std::size_t> sizes;
    for (int i = 1; i <= 100; ++i) {
        history_add(("echo " + std::to_string(i)).c_str());
        std::vector<std::string> lines = linesOf(readFile(file));
        sizes.insert(lines.size());
        // The file may run past the limit of 5 but must not fall below it: after 3 additions at
        // least 3 lines are there, from the fifth on at least 5. At most 22 are allowed, so a cut
        // can be put off but not forever.
        ASSERT_GE(lines.size(), std::min<std::size_t>(static_cast<std::size_t>(i), 5u));
        ASSERT_LE(lines.size(), 5u + 17u) << "cut when it grows too long";
        char expected[32];
        // Numbers keep rising after a cut. The field is four wide: 7 has three spaces before it,
        // 100 has one.
        std::snprintf(expected, sizeof expected, "%4d : echo %d", i, i);
        ASSERT_EQ(lines.back(), expected);
    }
    EXPECT_GT(sizes.size(), 2u) << "not rewritten at every line";

    newSession();
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"echo 96", "echo 97", "echo 98", "echo 99", "echo 100"}));
}

TEST_F(SavedHistoryTest, TheSizeSettingCountsLinesAndZeroKeepsNone) {
    const std::string original = "   1 : echo a\n   2 : echo b\n   3 : echo c\n";
    struct Case {
        const char *size;
        std::vector<std::string> loaded;
        bool saved;
    } cases[] = {
        {"2", {"echo b", "echo c"}, true},
        {"not a number", {"echo a", "echo b", "echo c"}, true},
        {"", {"echo a", "echo b", "echo c"}, true},
        {"0", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        clean();
        std::string file = dir.write("history", original, 0600);
        useFile(file);
        setVariable("TRELKHISTSIZE", c.size);
        newSession();
        EXPECT_EQ(entries(), c.loaded);
        history_add("echo d");
        EXPECT_EQ(readFile(file),
                  c.saved ? original + "   " + std::to_string(c.loaded.size() + 1) + " : echo d\n"
                          : original);
    }
}

TEST_F(SavedHistoryTest, ALongFileIsCutWhenLoaded) {
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += std::to_string(i) + " : line " + std::to_string(i) + "\n";
    std::string file = dir.write("history", text, 0600);
    useFile(file);
    setVariable("TRELKHISTSIZE", "10");
    newSession();
    EXPECT_EQ(history_count(), 10);
    EXPECT_EQ(std::string(history_from_oldest(1)), "line 91");
    std::vector<std::string> lines = linesOf(readFile(file));
    ASSERT_EQ(lines.size(), 10u);
    // The numbers in this file were written without padding and the kept line still has none, so a
    // cut copies lines as they stand.
    EXPECT_EQ(lines.front(), "91 : line 91");
}

TEST_F(SavedHistoryTest, ALineCutShortByAFailedWriteDoesNotSwallowTheNext) {
    std::string file = dir.write("history", "   1 : echo one\n   2 : ech", 0600);
    useFile(file);
    newSession();
    EXPECT_EQ(entries(), std::vector<std::string>{"echo one"});
    history_add("echo two");
    // The fragment was not loaded, so the new entry is number 2. A line feed has to go in before
    // it, or both would share one line and the new entry would be lost with the fragment.
    EXPECT_EQ(readFile(file), "   1 : echo one\n   2 : ech\n   2 : echo two\n");
}

TEST_F(SavedHistoryTest, AnEntryHoldingALineBreakIsNotSaved) {
    std::string file = dir.file("history");
    useFile(file);
    newSession();
    // Written as it is, this would make two lines, and the second would load as an entry of its
    // own.
    history_add("echo a\n   9 : echo injected");
    history_add("echo b");
    // The entry left out of the file still takes number 1 in the list, so the file begins at 2.
    EXPECT_EQ(readFile(file), "   2 : echo b\n");
}

TEST_F(SavedHistoryTest, AFileOthersControlIsRefusedWithOneLineAndLeftAlone) {
    struct Case {
        const char *name;
        int mode;
        uid_t owner;
        const char *reason;
    } cases[] = {
        {"foreign", 0600, NOBODY, "belongs to another user"},
        {"group-writable", 0620, 0, "others may write to it"},
        {"world-writable", 0602, 0, "others may write to it"},
    };
    // Running as root also makes owner 0 in the table the test's own user, so those two rows are
    // refused for their mode bits alone.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        const std::string original = "   1 : echo theirs\n";
        std::string file = dir.write(c.name, original, c.mode);
        // A mode passed at creation can be narrowed by the umask, 0620 becoming 0600 under 022, so
        // the bits are set explicitly.
        ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.mode)), 0);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
        useFile(file);
        ::testing::internal::CaptureStderr();
        newSession();
        history_add("echo mine");
        history_add("echo more");
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "trelk: " + file + ": " + c.reason + "; the history is not kept\n");
        EXPECT_EQ(history_count(), 2) << "nothing of it loaded";
        EXPECT_EQ(readFile(file), original);
    }
}

TEST_F(SavedHistoryTest, APathOfTheWrongKindIsRefusedWithoutWaiting) {
    // Opening a FIFO normally blocks until its other end is opened, which nobody does here, so a
    // plain open would hang at the start.
    std::string fifo = dir.file("fifo"), directory = dir.file("directory");
    std::string state = dir.file("state");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    // Takes the name that the default directory needs. The message must name this path, not the
    // history file below it.
    dir.write("state/trelk", "a file\n", 0600);
    struct Case {
        const char *histFile; // null: the default place under `state`
        std::string reported, reason;
    } cases[] = {
        {fifo.c_str(), fifo, "is not a regular file"},
        {directory.c_str(), directory, "is not a regular file"},
        {nullptr, state + "/trelk", "is not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported);
        clean();
        if (c.histFile != nullptr)
            useFile(c.histFile);
        setVariable("XDG_STATE_HOME", state.c_str());
        ::testing::internal::CaptureStderr();
        newSession();
        history_add("echo mine");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "trelk: " + c.reported + ": " + c.reason + "; the history is not kept\n");
    }
}

TEST_F(SavedHistoryTest, ADefaultDirectoryOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a directory away needs root";
    std::string state = dir.path() + "/state";
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    // Root can write here whoever the owner is, so the refusal has to come from a check of
    // ownership, not from a failed open.
    ASSERT_EQ(::mkdir((state + "/trelk").c_str(), 0700), 0);
    ASSERT_EQ(::chown((state + "/trelk").c_str(), NOBODY, NOBODY), 0);
    setVariable("XDG_STATE_HOME", state.c_str());
    ::testing::internal::CaptureStderr();
    newSession();
    history_add("echo mine");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "trelk: " + state + "/trelk: belongs to another user; the history is not kept\n");
    struct stat st;
    EXPECT_NE(::stat((state + "/trelk/history").c_str(), &st), 0);
}

TEST_F(SavedHistoryTest, AFullDiskIsReportedOnceAndNothingSavedIsLost) {
    std::string mountPoint = dir.path() + "/small";
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Unmounts on every way out of the test, including the early return of a failed ASSERT, and
    // before the fixture's `dir` is destroyed. MNT_DETACH lets this work even while a file there
    // is open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    std::string file = mountPoint + "/history";
    useFile(file);
    newSession();
    history_add("echo before");
    // The rest of the file system taken up.
    std::string filler = mountPoint + "/filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);

    ::testing::internal::CaptureStderr();
    // The history file's last block may still have room, so a short line could fit even now. An
    // entry of more than 8192 bytes needs more than one 4096-byte block can give.
    std::string big(8192, 'y');
    history_add(("echo " + big).c_str());
    history_add(("echo " + big).c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "trelk: " + file + ": No space left on device; the history is not saved\n");
    EXPECT_EQ(history_count(), 3) << "the shell goes on";
    std::string kept = readFile(file);
    // The first line is 19 bytes: 4 for the number, 3 for the separator, 11 for the command and 1
    // for the line feed. What follows is not checked, since part of a failed write may remain.
    EXPECT_EQ(kept.substr(0, 19), "   1 : echo before\n");

    ::unlink(filler.c_str());
    history_add("echo after");
    // Both entries that failed to save still count in the list, so this one is 4.
    EXPECT_EQ(linesOf(readFile(file)).back(), "   4 : echo after") << "saving goes on";
    newSession();
    EXPECT_EQ(std::string(history_from_oldest(1)), "echo before");
    EXPECT_EQ(std::string(history_from_newest(0)), "echo after");
}

// Two shells append to one file at once; one is killed in the middle.
// Every line in the file is whole, and each shell's lines are there in the
// order it wrote them (the killed one's up to where it stopped).
TEST_F(SavedHistoryTest, ShellsAppendingAtOnceLoseAndMixNoLines) {
    std::string file = dir.file("history");
    struct Case {
        const char *size; // cut now and then when small
        bool complete;    // every line of the survivor is there
    } cases[] = {{"100000", true}, {"50", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        ::unlink(file.c_str());
        constexpr int LINES = 3000;
        // Returns the child's pid to the parent. The child leaves through _exit, so it runs
        // neither the fixture's teardown nor the destructors of objects it has in common with the
        // parent.
        auto writer = [&](const char *who) {
            pid_t pid = ::fork();
            if (pid == 0) {
                clean();
                useFile(file);
                setVariable("TRELKHISTSIZE", c.size);
                startSavedHistory();
                // The lengths 40 and 7 differ so that a line mixed from both shells fails the
                // padding check.
                std::string padding(static_cast<std::size_t>(who[0] == 'a' ? 40 : 7), 'p');
                // The first writes until it is killed.
                for (int i = 0; who[0] == 'a' || i < LINES; ++i)
                    history_add(
                        (std::string(who) + " " + std::to_string(i) + " " + padding).c_str());
                ::_exit(0);
            }
            return pid;
        };
        pid_t a = writer("a"), b = writer("b");
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        // Kill the first once it is well under way.
        ASSERT_TRUE(trelk::test::waitFor([&] {
            std::string text = readFile(file);
            // Finds the first shell's latest line. The marker is 5 characters long, so the index
            // starts at `at + 5`: in ` : a 100 ppp` atoi reads 100.
            std::size_t at = text.rfind(" : a ");
            return at != std::string::npos && std::atoi(text.c_str() + at + 5) >= 100;
        }));
        ::kill(a, SIGKILL);
        int status;
        ::waitpid(a, &status, 0);
        ::waitpid(b, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        std::string text = readFile(file);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        int nextA = -1, nextB = -1, lastB = -1;
        for (const std::string &line : linesOf(text)) {
            std::istringstream in(line);
            int number, index;
            std::string colon, who, padding;
            in >> number >> colon >> who >> index >> padding;
            ASSERT_TRUE(in && colon == ":" && (who == "a" || who == "b")) << "[" << line << "]";
            ASSERT_EQ(padding, std::string(who == "a" ? 40 : 7, 'p')) << line;
            ASSERT_GT(number, 0) << line;
            int &next = who == "a" ? nextA : nextB;
            // With size 50 older lines may have been cut away, so a shell's first line may have
            // any index, but from there each must follow without a gap. With 100000 the first must
            // be 0.
            if (next >= 0 || c.complete) {
                ASSERT_EQ(index, next < 0 ? 0 : next) << "lines in order, none lost: " << line;
            }
            next = index + 1;
            if (who == "b")
                lastB = index;
        }
        EXPECT_EQ(lastB, LINES - 1);
        // Starting at 0, having no gaps and expecting 3000 next means that all 3000 lines of the
        // second shell are present.
        if (c.complete) {
            EXPECT_EQ(nextB, LINES);
        }
    }
}

} // namespace
} // namespace trelk
