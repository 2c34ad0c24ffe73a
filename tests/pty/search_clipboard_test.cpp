// Incremental search, the clipboard and hot keys as a user sees them on a
// terminal.

#include "pty/terminal_screen.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

const std::string LEFT = "\x1b[D", ENTER = "\r", CTRL_R = "\x12", CTRL_S = "\x13";
const std::string CTRL_G = "\x07", CTRL_A = "\x01", CTRL_E = "\x05", CTRL_K = "\x0b";
const std::string CTRL_Y = "\x19", CTRL_W = "\x17", CTRL_SPACE = std::string(1, '\0');
const std::string ALT_W = "\x1bw", ALT_Y = "\x1by", F5 = "\x1b[15~";

class EditorSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (trelk::test::trelkPath().empty() || trelk::test::trelkCmdPath().empty())
            GTEST_SKIP() << "the shell is not built";
        ::mkdir(runtime().c_str(), 0700);
    }

    std::string runtime() const { return dir.file("run"); }
    std::string clipboardFile() const { return runtime() + "/trelk/clipboard"; }

    ScreenOptions fileClipboard() const {
        ScreenOptions options;
        options.env["XDG_RUNTIME_DIR"] = runtime();
        options.env["TRELKCLIPBOARD"] = "file";
        return options;
    }

    TerminalScreen &start(const ScreenOptions &options) {
        auto term = std::make_unique<TerminalScreen>(dir.path(), options);
        EXPECT_TRUE(term->started());
        EXPECT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
        terms.push_back(std::move(term));
        return *terms.back();
    }

    void expectAfter(TerminalScreen &term, const std::string &keys, const std::string &text,
                     int column) {
        term.type(keys);
        EXPECT_TRUE(term.waitUntil([&] { return term.shows(text, column); }))
            << "after " << ::testing::PrintToString(keys) << "\n"
            << term.dump();
    }

    // Types the keys and waits for a fresh prompt on a row below the one
    // the cursor was on.
    void expectPromptAfter(TerminalScreen &term, const std::string &keys) {
        int row = term.cursorRow();
        term.type(keys);
        EXPECT_TRUE(term.waitUntil([&] { return term.cursorRow() > row && term.shows("> ", 2); }))
            << "after " << ::testing::PrintToString(keys) << "\n"
            << term.dump();
    }

    // Enters the lines, oldest first, and waits for each prompt.
    void enter(TerminalScreen &term, std::initializer_list<const char *> lines) {
        for (const char *line : lines)
            expectPromptAfter(term, std::string(line) + ENTER);
    }

    // The clipboard file comes to hold the text.
    void expectClipboard(TerminalScreen &term, const std::string &text) {
        EXPECT_TRUE(term.waitUntil([&] { return trelk::test::readFile(clipboardFile()) == text; }))
            << ::testing::PrintToString(trelk::test::readFile(clipboardFile())) << " for "
            << ::testing::PrintToString(text);
    }

    void writeClipboard(const std::string &text) {
        ::mkdir((runtime() + "/trelk").c_str(), 0700);
        std::string path = dir.write("run/trelk/clipboard", text);
        ::chmod(path.c_str(), 0600);
    }

    TempDir dir;
    std::vector<std::unique_ptr<TerminalScreen>> terms;
};

TEST_F(EditorSession, SearchShowsItsPromptAndWalksBothWays) {
    TerminalScreen &term = start(fileClipboard());
    enter(term, {"rem make clean", "rem ls -l", "rem make all"});
    struct Step {
        std::string keys, row;
    } steps[] = {
        {CTRL_R, "> (reverse-i-search)`':"},
        {"m", "> (reverse-i-search)`m':rem make all"},
        {"a", "> (reverse-i-search)`ma':rem make all"},
        {CTRL_R, "> (reverse-i-search)`ma':rem make clean"},
        {CTRL_S, "> (i-search)`ma':rem make all"},
        {CTRL_S, "> (i-search)`ma':rem make all"}, // the newest match: nothing to do
        {CTRL_R, "> (reverse-i-search)`ma':rem make clean"},
        {"k", "> (reverse-i-search)`mak':rem make clean"},
    };
    for (const Step &s : steps)
        expectAfter(term, s.keys, s.row, static_cast<int>(s.row.size()));
    // Enter only ends the search: the found line, the cursor after the match.
    expectAfter(term, ENTER, "> rem make clean", 9);
    expectPromptAfter(term, ENTER);
    EXPECT_TRUE(term.hasRow("> rem make clean")) << term.dump();
}

TEST_F(EditorSession, SearchWithoutMatchRingsAndKeepsTheLastOne) {
    TerminalScreen &term = start(fileClipboard());
    enter(term, {"rem ls -l", "rem make all"});
    expectAfter(term, "echo x" + CTRL_R + "l", "> echo x(reverse-i-search)`l':rem make all", 42);
    std::size_t bells = std::count(term.output().begin(), term.output().end(), '\a');
    expectAfter(term, "q", "> echo x(reverse-i-search)`lq':rem make all", 43);
    EXPECT_TRUE(term.waitUntil([&] {
        return std::count(term.output().begin(), term.output().end(), '\a') ==
               static_cast<long>(bells + 1);
    })) << "no bell";
    // Ctrl+G: the line as it was before the search.
    expectAfter(term, CTRL_G, "> echo x", 8);
    // A cursor key ends the search and moves in the found line.
    expectAfter(term, CTRL_R + "ls", "> echo x(reverse-i-search)`ls':rem ls -l", 40);
    expectAfter(term, LEFT, "> rem ls -l", 7);
}

TEST_F(EditorSession, AfterAFailedLongerSearchTheCursorStandsAfterTheLastMatch) {
    TerminalScreen &term = start(fileClipboard());
    enter(term, {"rem abcdef"});
    const std::string found = "> (reverse-i-search)`b':rem abcdef";
    expectAfter(term, CTRL_R + "b", found, static_cast<int>(found.size()));
    // Longer than the rest of the line after the match, and found nowhere.
    const std::string longer = "> (reverse-i-search)`bzzzzzzzz':rem abcdef";
    expectAfter(term, "zzzzzzzz", longer, static_cast<int>(longer.size()));
    // The cursor after the b that was found.
    expectAfter(term, ENTER, "> rem abcdef", 8);
}

TEST_F(EditorSession, CopyCutKillAndPasteGoThroughTheClipboard) {
    TerminalScreen &term = start(fileClipboard());
    // Ctrl+K puts what it removes on the clipboard; Ctrl+Y brings it back.
    expectAfter(term, "echo hello world" + LEFT + LEFT + LEFT + LEFT + LEFT + CTRL_K,
                "> echo hello", 13);
    expectClipboard(term, "world");
    expectAfter(term, CTRL_A + CTRL_Y, "> worldecho hello", 7);
    // No region: the mark stands at the cursor.
    expectAfter(term, CTRL_SPACE + ALT_W, "> worldecho hello", 7);
    expectClipboard(term, "world");
    expectAfter(term, CTRL_E + ALT_W, "> worldecho hello", 18);
    expectClipboard(term, "echo hello ");
    // A control character in caret form reaches the clipboard as its byte;
    // cut with the mark left of the cursor leaves the cursor at the mark.
    expectAfter(term, CTRL_SPACE + "\x16\x01z", "> worldecho hello ^Az", 21);
    expectAfter(term, CTRL_W, "> worldecho hello", 18);
    expectClipboard(term, "\x01z");
    // Two lines come in as one, their line end in caret form.
    writeClipboard("one\r\ntwo");
    expectAfter(term, "\x15" + CTRL_Y, "> one^M^Jtwo", 12);
    // paste_test shows the text below the line, then the line again.
    writeClipboard("first\r\nsecond\x01");
    expectAfter(term, LEFT, "> one^M^Jtwo", 11);
    term.type(ALT_Y);
    EXPECT_TRUE(term.waitUntil([&] {
        return term.row(1) == "first" && term.row(2) == "second^A" &&
               term.row(3) == "> one^M^Jtwo" && term.shows("> one^M^Jtwo", 11);
    })) << term.dump();
    // A text ends at a NUL byte.
    writeClipboard(std::string("ab\0cd", 5));
    expectAfter(term, "\x15" + CTRL_Y, "> ab", 4);
    // Nothing on the clipboard: paste does nothing.
    ::unlink(clipboardFile().c_str());
    expectAfter(term, CTRL_Y + "!", "> ab!", 5);
}

TEST_F(EditorSession, TwoShellsShareTheClipboard) {
    TerminalScreen &one = start(fileClipboard());
    TerminalScreen &two = start(fileClipboard());
    expectAfter(one, "rem shared" + CTRL_A, "> rem shared", 2);
    expectAfter(one, CTRL_K, "> ", 2);
    expectAfter(two, CTRL_Y, "> rem shared", 12);
}

TEST_F(EditorSession, LargePasteStaysSound) {
    TerminalScreen &term = start(fileClipboard());
    // As much as the screen holds (the clipboard's megabytes are the host
    // side's test).
    std::string text(1700, 'a');
    for (std::size_t i = 0; i < text.size(); i += 100)
        text[i] = '\n';
    writeClipboard(text);
    std::string shown = "> ";
    for (char c : text)
        shown += c == '\n' ? std::string("^J") : std::string(1, c);
    std::string tail = shown.substr(shown.size() - shown.size() % 80);
    term.type(CTRL_Y + CTRL_E);
    // The pasted line ends on the row it should, the cursor after it.
    EXPECT_TRUE(term.waitUntil(
        [&] {
            return term.cursorRow() == static_cast<int>(shown.size() / 80) &&
                   term.shows(tail, static_cast<int>(tail.size()));
        },
        20000))
        << term.dump();
    expectAfter(term, "\x15" + std::string("echo after"), "> echo after", 12);
    EXPECT_EQ(term.row(0), "> echo after") << term.dump();
    expectPromptAfter(term, ENTER);
    EXPECT_TRUE(term.hasRow("after")) << term.dump();
}

TEST_F(EditorSession, HotKeyRunsItsLineAndShowsAFreshPrompt) {
    TerminalScreen &term = start(fileClipboard());
    enter(term, {"hotkey F5 \"echo hot key\""});
    expectPromptAfter(term, "partly typed" + F5);
    EXPECT_TRUE(term.hasRow("hot key")) << term.dump();
    EXPECT_FALSE(term.hasRow("> partly typed")) << term.dump();
    expectPromptAfter(term, "echo next" + ENTER);
    EXPECT_TRUE(term.hasRow("next")) << term.dump();
}

} // namespace
