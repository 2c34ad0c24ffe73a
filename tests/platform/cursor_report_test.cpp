// Cursor reports that come after the shell stopped waiting for them: they are
// never keys, nor the answer to a later question.

#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelk::platform {
namespace {

// A terminal whose bytes the test hands out: each read gives the next piece
// that has been let through, or nothing in time.
struct Arrivals {
    std::vector<std::string> pieces;
    std::size_t next = 0;
    std::size_t released = 0;

    static int read(void *context, unsigned char *buf, int size, int) {
        auto *self = static_cast<Arrivals *>(context);
        if (self->next >= self->released || self->next >= self->pieces.size())
            return 0;
        const std::string &piece = self->pieces[self->next++];
        int n = static_cast<int>(piece.size()) < size ? static_cast<int>(piece.size()) : size;
        piece.copy(reinterpret_cast<char *>(buf), static_cast<std::size_t>(n));
        return n;
    }
    // The pieces arrive from now on.
    void arrive(const std::vector<std::string> &more) {
        pieces.insert(pieces.end(), more.begin(), more.end());
        released = pieces.size();
    }
};

class CursorReport : public ::testing::Test {
  protected:
    void SetUp() override { sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC); }
    void TearDown() override { ::close(sink); }
    // A question that nothing answers in time.
    void askInVain() {
        int column = -1, row = -1;
        ASSERT_FALSE(keys.queryCursor(sink, 30, &column, &row));
    }
    // Every byte readable now, as the editor would take them.
    std::string readAll() {
        std::string out;
        for (int b; (b = keys.readByteWithin(0)) >= 0;)
            out += static_cast<char>(b);
        return out;
    }

    Arrivals terminal;
    ConsoleKeys keys{Arrivals::read, &terminal};
    int sink = -1;
};

TEST_F(CursorReport, ALateOneIsDroppedHoweverItArrives) {
    struct Case {
        const char *what;
        std::vector<std::string> pieces;
        bool translate;
    } cases[] = {
        {"whole", {"\x1b[1;3Rq"}, true},
        {"in pieces", {"\x1b", "[1;", "3", "R", "q"}, true},
        {"a row that is no key either", {"\x1b[12;40Rq"}, true},
        {"untranslated", {"\x1b[1;3Rq"}, false},
        {"after a key", {"a\x1b[1;3Rq"}, true},
    };
    for (const Case &c : cases) {
        keys.setSource(Arrivals::read, &terminal);
        terminal = Arrivals();
        keys.setTranslation(c.translate);
        askInVain();
        terminal.arrive(c.pieces);
        std::string expected = std::string(c.what) == "after a key" ? "aq" : "q";
        EXPECT_EQ(readAll(), expected) << c.what;
    }
}

TEST_F(CursorReport, OnlyTheAwaitedOnesAreDropped) {
    // Nothing asked: ESC [ 1 ; 2 R is Shift+F3.
    terminal.arrive({"\x1b[1;2R"});
    EXPECT_EQ(readAll(), std::string("\0V", 2));
    // One late answer: the second report is a key again, and so is a key
    // sequence that only starts like a report.
    askInVain();
    terminal.arrive({"\x1b[1;3R\x1b[1;2R\x1b[A"});
    EXPECT_EQ(readAll(), std::string("\0V\0H", 4));
    askInVain();
    terminal.arrive({"\x1b"});
    EXPECT_EQ(readAll(), "\x1b"); // the Escape key, alone
}

TEST_F(CursorReport, ALateOneIsNotTheAnswerToTheNextQuestion) {
    askInVain();
    terminal.arrive({"x\x1b[1;3R", "\x1b[5;7R"});
    int column = -1, row = -1;
    ASSERT_TRUE(keys.queryCursor(sink, 1000, &column, &row));
    EXPECT_EQ(row, 4);
    EXPECT_EQ(column, 6);
    EXPECT_EQ(readAll(), "x");
}

TEST_F(CursorReport, ALateOneAloneIsNoKeyWaiting) {
    askInVain();
    terminal.arrive({"\x1b[1;3R"});
    EXPECT_FALSE(keys.pending());
    terminal.arrive({"k"});
    EXPECT_TRUE(keys.pending());
    EXPECT_EQ(readAll(), "k");
}

} // namespace
} // namespace trelk::platform
