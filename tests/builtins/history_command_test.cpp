/*
 * Checks the history built-in, the loading of saved listings and the caret output, by sending
 * entries to files and to a pseudo-terminal and comparing the exact bytes. The fixture's run()
 * stores the command line in the history and then executes it, so a listing ends with the very
 * command that made it, redirection included. listing() builds on run() and hands back the written
 * file, while entries() reads the list directly. The history, the recall list and the character
 * mode are not held by the fixture, so TearDown resets process state and the loops over cases
 * reset the list themselves.
 */
#include "builtins/history.h"
#include "command/history_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "state/recall_list.h"
#include "support/builtin_run.h"
#include "support/support.h"

namespace trelk {
namespace {

class HistoryCommandTest : public ::testing::Test {
  protected:
    void TearDown() override { resetProcessState(); }

    // Runs the built-in on `line` as the executor would: the line is stored
    // first, then the command runs.
    static test::Outcome run(const std::string &line) {
        history_add(line.c_str());
        return test::runBuiltinLine(line, history_command);
    }

    // The output of `history<args>` written to a file.
    std::string listing(const std::string &args) {
        std::string file = dir.file("listing");
        // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_EQ(run("history" + args + " >" + file).result, 0);
        return trelk::test::readFile(file);
    }

    static std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (int i = 1; i <= history_count(); ++i)
            out.push_back(history_from_oldest(i));
        return out;
    }

    trelk::test::TempDir dir;
};

TEST_F(HistoryCommandTest, FreshListShowsOnlyTheHistoryLineItself) {
    EXPECT_EQ(listing(""), "   1 : history >" + dir.file("listing") + "\n");
}

TEST_F(HistoryCommandTest, CountArgumentSelectsTheNewestEntries) {
    struct Case {
        const char *args;
        // The command is itself entry 3, after "ls" and "cd src". A count of 2 therefore starts at
        // entry 2, and zero, negative, non-numeric or too large counts start at 1.
        int first; // number of the first entry listed; the last is always 3
    } cases[] = {
        {"", 1},
        {" 0", 1},
        {" -5", 1},
        {" abc", 1},
        {" 5", 1},
        {" 3", 1},
        {" 2", 2},
        {" 1", 3},
        {" +2", 2},
        {" 2x", 2},
        {" \"  2\"", 2},
        {" 99999999999", 1},
        {" -99999999999", 1},
    };
    for (const Case &c : cases) {
        resetHistory();
        history_add("ls");
        history_add("cd src");
        // Must match the line that listing() puts together, byte for byte, because that line is
        // stored as entry 3 and printed.
        std::string self = std::string("history") + c.args + " >" + dir.file("listing");
        const char *texts[] = {"ls", "cd src", self.c_str()};
        std::string expected;
        char number[16];
        for (int n = c.first; n <= 3; ++n) {
            snprintf(number, sizeof number, "%4d : ", n);
            expected += number + std::string(texts[n - 1]) + "\n";
        }
        EXPECT_EQ(listing(c.args), expected) << "history" << c.args;
    }
}

TEST_F(HistoryCommandTest, NumbersKeepFourColumnsAndGrowBeyond) {
    // Fills 9999 entries, so the command becomes number 10000. The last two rows then show the
    // widest number that fits four columns and the first that does not.
    for (int i = 1; i < 10000; ++i)
        history_add("x");
    std::string out = listing(" 2");
    EXPECT_EQ(out, "9999 : x\n10000 : history 2 >" + dir.file("listing") + "\n");
}

TEST_F(HistoryCommandTest, ListingsLongerThanABlockArriveWholeAndInOrder) {
    std::string expected;
    char number[16];
    for (int i = 1; i <= 8000; ++i) {
        // The tail grows from 0 to 39 letters and starts over, so row ends fall at varying offsets
        // within an output block.
        std::string text =
            "rem entry " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'y');
        history_add(text.c_str());
        std::snprintf(number, sizeof number, "%4d : ", i);
        expected += number + text + "\n";
    }
    std::string out = listing("");
    expected += "8001 : history >" + dir.file("listing") + "\n";
    EXPECT_EQ(out.size(), expected.size());
    // A failing EXPECT_EQ would print both texts, some 300 KB each; the sizes are compared above
    // for a readable hint.
    EXPECT_TRUE(out == expected);
}

TEST_F(HistoryCommandTest, ControlBytesAreWrittenRawToAFile) {
    history_add("echo \x1b[1m\x01");
    EXPECT_EQ(listing(" 2"), std::string("   1 : echo \x1b[1m\x01\n   2 : history 2 >") +
                                 dir.file("listing") + "\n");
}

// A pseudo-terminal in raw mode, so that what is written arrives unchanged.
class Pty {
  public:
    // Each early return leaves stream null, which is what a test checks before using the object.
    // After fdopen the slave descriptor belongs to stream and is closed by fclose; master is
    // closed separately.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        name = ptsname(master);
        int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        stream = fdopen(slave, "w");
    }
    ~Pty() {
        if (stream)
            fclose(stream);
        if (master >= 0)
            close(master);
    }
    // Reads until `n` bytes came or nothing more arrives within 5 s.
    std::string read(size_t n) {
        // May return more than `n` bytes, since a chunk is appended whole; surplus output thus
        // fails the caller's comparison. The 5 s wait starts anew for each chunk.
        std::string got;
        while (got.size() < n) {
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                break;
            char buf[256];
            ssize_t r = ::read(master, buf, sizeof buf);
            if (r <= 0)
                break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }
    int master = -1;
    std::string name;
    FILE *stream = nullptr;
};

TEST_F(HistoryCommandTest, ControlBytesShowInCaretFormOnATerminal) {
    Pty pty;
    ASSERT_NE(pty.stream, nullptr);
    // A control shows as ^ and the character 0x40 above it: 0x1b gives ^[, 0x01 gives ^A and 0x1f
    // gives ^_. DEL, 0x7f, passes unchanged.
    const std::string expected = "a^[[b^A^_\x7f c";
    put_caret_string("a\x1b[b\x01\x1f\x7f c", pty.stream);
    fflush(pty.stream);
    EXPECT_EQ(pty.read(expected.size()), expected);

    // The built-in itself, its output redirected to the (raw) terminal.
    history_add("echo \x1b");
    std::string line = "history 2 >" + pty.name;
    std::string listed = "   1 : echo ^[\n   2 : " + line + "\n";
    // pty.stream keeps the slave side open during the run, so closing the redirected output is not
    // the last close, which would hang up the terminal.
    ASSERT_EQ(run(line).result, 0);
    EXPECT_EQ(pty.read(listed.size()), listed);

    // In UTF-8 the controls of the upper range (U+009B is a one-character
    // ESC [) show as question marks; other characters stay as they are.
    setUtf8Characters(true);
    const std::string upper = "q?2J?0;t\xc2\xa0\xe2\x82\xac";
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9b2"
    // would be read as one escape. U+00A0 lies just past the control range and must survive.
    put_caret_string("q\xc2\x9b"
                     "2J\xc2\x9d"
                     "0;t\xc2\xa0\xe2\x82\xac",
                     pty.stream);
    fflush(pty.stream);
    EXPECT_EQ(pty.read(upper.size()), upper);
    history_add("echo \xc2\x9b");
    line = "history 2 >" + pty.name;
    ASSERT_EQ(run(line).result, 0);
    listed = "   3 : echo ?\n   4 : " + line + "\n";
    EXPECT_EQ(pty.read(listed.size()), listed);
    setUtf8Characters(false);
}

TEST_F(HistoryCommandTest, UnopenableOutputFailsWithTheCommandName) {
    test::Outcome o = run("history >" + dir.file("no/such/dir/file"));
    EXPECT_EQ(o.err, "history: Can't open output-redirect/pipe.\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.result, 1);
}

TEST_F(HistoryCommandTest, ListingReadBackAppendsTheTextsWithNewNumbers) {
    const std::vector<std::string> lines = {
        "echo a:b",    "  leading blanks", "tab\there",
        "esc \x1b[0m", "ends in colon :",  std::string(5000, 'L') + " end",
    };
    for (const std::string &l : lines)
        history_add(l.c_str());
    // The saved file also contains this command, stored before it ran, and so it is expected as
    // the last loaded entry.
    std::string file = dir.file("saved");
    ASSERT_EQ(run("history >" + file).result, 0);

    resetHistory();
    resetRecall();
    history_add("before");
    ASSERT_EQ(history_load(file.c_str()), 0);

    std::vector<std::string> expected = {"before"};
    expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back("history >" + file);
    EXPECT_EQ(entries(), expected);

    // The recall list got every loaded entry appended after "before".
    std::vector<std::string> recall;
    // The walk goes from newest to oldest; inserting at the front turns it into the order of
    // `expected`.
    for (RecallEntry *e = newestRecall(); e != nullptr; e = e->older)
        recall.insert(recall.begin(), e->text);
    EXPECT_EQ(recall, expected);
}

// The text starts two bytes after the first colon, and a byte must exist there, a newline
// included. "12:abc" therefore gives "bc" and "x:y" with its newline gives an empty entry, while "
// 5 :x" at the end of the file gives none.
TEST_F(HistoryCommandTest, FileLinesWithoutAnEntryAreSkipped) {
    struct Case {
        const char *content;
        std::vector<std::string> expected;
    } cases[] = {
        {"   1 :\n", {}},
        {"   1 : \n", {""}},
        {"no colon here\n", {}},
        {":\n", {}},
        {"::\n", {""}},
        {"x:y\n", {""}},
        {"12:abc\n", {"bc"}},
        {"   3 : a:b\n", {"a:b"}},
        {"   6 : dos\r\n", {"dos\r"}},
        {"   4 : tail", {"tail"}},
        {"   5 :x", {}},
        {"\n\n   7 : a\n\n   8 : b\n", {"a", "b"}},
    };
    for (const Case &c : cases) {
        resetHistory();
        ASSERT_EQ(history_load(dir.write("h", c.content).c_str()), 0);
        EXPECT_EQ(entries(), c.expected) << c.content;
    }
}

TEST_F(HistoryCommandTest, MissingFileLoadsNothing) {
    history_add("ls");
    EXPECT_EQ(history_load(dir.file("absent").c_str()), -1);
    EXPECT_EQ(history_count(), 1);
}

} // namespace
} // namespace trelk
