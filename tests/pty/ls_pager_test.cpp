// The ls pager on a real terminal: the shell runs on a pseudo-terminal whose
// output feeds a terminal emulator, and the tests read its screen.

#include "pty/terminal_screen.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using trelk::test::TempDir;

// The shared terminal screen with what the pager tests ask of it.
class Terminal : public trelk::test::TerminalScreen {
  public:
    // With `answers` off the emulator never answers a query, as some
    // terminals do not.
    Terminal(const TempDir &dir, int rows, int columns, bool answers = true)
        : Terminal(dir, settings(rows, columns, answers)) {}
    Terminal(const TempDir &dir, const trelk::test::ScreenOptions &options)
        : TerminalScreen(dir.path(), options), rows(options.rows) {}

    std::string screenText() const { return dump(); }
    int rowContaining(const std::string &text) const {
        for (int r = 0; r < rows; ++r)
            if (row(r).find(text) != std::string::npos)
                return r;
        return -1;
    }
    // Reads the shell's output until the screen satisfies the test; false
    // after ten seconds.
    bool waitFor(const std::function<bool()> &test) { return waitUntil(test, 10000); }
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

    static trelk::test::ScreenOptions settings(int rows, int columns, bool answers = true) {
        trelk::test::ScreenOptions options;
        options.rows = rows;
        options.columns = columns;
        options.answerCursorReports = answers;
        return options;
    }

  private:
    const int rows;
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

// Keys typed before the listing reaches [more] wait for it, however many
// cursor questions the pre-scroll asks before: a space goes on a page, q
// ends the listing there.
TEST_F(LsPager, KeysTypedAheadAreTakenAtMore) {
    struct Case {
        const char *what;
        bool fromFile; // lines from a file, keys from the terminal
    } cases[] = {
        {"typed with the command", false},
        {"typed while lines come from a file", true},
    };
    for (const Case &c : cases) {
        TempDir input;
        trelk::test::ScreenOptions options = Terminal::settings(12, 80);
        if (c.fromFile)
            options.inputFile = input.write("lines", "ls -l3P\nECHO done\n");
        Terminal t(dir, options);
        ASSERT_TRUE(t.started()) << c.what;
        if (c.fromFile) {
            t.type(" q");
            ASSERT_TRUE(t.waitForText("done")) << c.what << "\n" << t.screenText();
        } else {
            ASSERT_TRUE(t.waitForPrompt()) << c.what;
            t.type("ls -l3P\r q");
            ASSERT_TRUE(t.waitForText("file29")) << c.what << "\n" << t.screenText();
            ASSERT_TRUE(t.waitForPrompt()) << c.what << "\n" << t.screenText();
        }
        EXPECT_GE(t.rowContaining("file29"), 0) << c.what << "\n" << t.screenText();
        EXPECT_EQ(t.rowContaining("file30"), -1) << c.what << "\n" << t.screenText();
        EXPECT_EQ(t.rowContaining("[more]"), -1) << c.what << "\n" << t.screenText();
    }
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

// Twelve entries of two screen lines each: five to a page on 12 rows.
void writeWideEntries(const TempDir &dir) {
    for (int i = 0; i < 12; ++i)
        dir.write(std::string(70, 'w') + std::to_string(10 + i), "");
}

TEST_F(LsPager, AWrappedLineCountsAsTwo) {
    TempDir wide;
    writeWideEntries(wide);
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

// A terminal that answers the shell's cursor question only long after the
// shell stopped waiting: the answer reaches the pager, which waits for a key,
// before the q typed there. It is no key. Asked on the top row it reads
// ESC [ 1 ; 3 R, which is also what Alt+F3 sends.
TEST_F(LsPager, ACursorReportThatComesLateIsNoKey) {
    struct Case {
        const char *what;
        bool fromFile; // lines from a file, keys from the terminal
    } cases[] = {
        {"the question of the prompt", false},
        {"the question of the pre-scroll", true},
    };
    for (const Case &c : cases) {
        TempDir wide, input;
        writeWideEntries(wide);
        trelk::test::ScreenOptions options = Terminal::settings(12, 80);
        options.answerDelayMs = 1000;
        if (c.fromFile)
            options.inputFile = input.write("lines", "ls -l3P\nECHO done\n");
        Terminal t(wide, options);
        ASSERT_TRUE(t.started()) << c.what;
        if (!c.fromFile) {
            ASSERT_TRUE(t.waitForPrompt()) << c.what;
            t.type("ls -lP\r");
        }
        ASSERT_TRUE(t.waitForText("[more]")) << c.what << "\n" << t.screenText();
        ASSERT_TRUE(t.waitFor([&] { return !t.answersWaiting(); })) << c.what;
        t.type("q");
        if (c.fromFile)
            ASSERT_TRUE(t.waitForText("done")) << c.what << "\n" << t.screenText();
        else
            ASSERT_TRUE(t.waitForPrompt()) << c.what << "\n" << t.screenText();
        EXPECT_GE(t.rowContaining("www14"), 0) << c.what << "\n" << t.screenText();
        EXPECT_EQ(t.rowContaining("www15"), -1) << c.what << "\n" << t.screenText();
        EXPECT_EQ(t.rowContaining("[more]"), -1) << c.what << "\n" << t.screenText();
    }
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
    std::size_t before = t.output().size();
    t.type("ls -l3O\r");
    // Bounded only against a hang: a shell that waited on every line would
    // end too, only later, and show its questions below.
    ASSERT_TRUE(t.waitUntil([&] { return t.rowContaining("file49") >= 0; }, 60000))
        << t.screenText();
    ASSERT_TRUE(t.waitForPrompt()) << t.screenText();
    // One question left unanswered is the last: the forty lines of the
    // listing do not each ask (and wait) again.
    std::string listing = t.output().substr(before);
    listing.erase(listing.find("file49"));
    int queries = 0;
    for (std::size_t at = listing.find("\x1b[6n"); at != std::string::npos;
         at = listing.find("\x1b[6n", at + 1))
        ++queries;
    EXPECT_LE(queries, 1) << queries << " cursor queries";
    EXPECT_NE(listing.find("file48"), std::string::npos);
}

} // namespace
