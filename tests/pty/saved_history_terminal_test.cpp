// The history kept across sessions, seen from the terminal: Up and the
// incremental search find the lines of earlier sessions, and shells that
// append to one file at once leave it whole even when one is killed.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>

namespace {

using trelk::test::readFile;
using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

class SavedHistoryTerminal : public trelk::test::ShellTerminal {
  protected:
    void SetUp() override {
        ShellTerminal::SetUp();
        file = dir.file("history");
    }

    std::unique_ptr<TerminalScreen> start() {
        ScreenOptions options;
        options.env["TRELKHISTFILE"] = file;
        return startShell(options);
    }

    std::string file;
};

TEST_F(SavedHistoryTerminal, UpAndTheSearchFindLinesOfAnEarlierSession) {
    dir.write("history", "   1 : echo older\n   2 : echo newest\n", 0600);
    auto term = start();
    term->type("\x1b[A");
    EXPECT_TRUE(term->waitUntil([&] { return term->shows("> echo newest", 13); })) << term->dump();
    term->type("\x03\x12old"); // Ctrl+C, then Ctrl+R and the text
    EXPECT_TRUE(term->waitUntil([&] {
        return term->row(term->cursorRow()).find("`old':echo older") != std::string::npos;
    })) << term->dump();
}

// Every line of the file is whole, and each shell's lines are there in the
// order it ran them: the survivor's all, the killed one's up to its end.
TEST_F(SavedHistoryTerminal, TwoShellsAppendingAtOnceOneKilledInTheMiddle) {
    std::string a, b;
    for (int i = 0; i < 200000; ++i)
        a += "rem A " + std::to_string(i) + "\n";
    for (int i = 0; i < 3000; ++i)
        b += "rem B " + std::to_string(i) + "\n";
    dir.write("a.cmd", a);
    dir.write("b.cmd", b);
    auto first = start(), second = start();
    first->type("source a.cmd\r");
    second->type("source b.cmd\r");
    ASSERT_TRUE(trelk::test::waitFor([&] {
        std::string text = readFile(file);
        std::size_t at = text.rfind(" : rem A ");
        return at != std::string::npos && std::atoi(text.c_str() + at + 9) >= 300;
    })) << readFile(file).size();
    first->signal(SIGKILL);
    EXPECT_EQ(first->waitForExit(), 128 + SIGKILL);
    ASSERT_TRUE(trelk::test::waitFor(
        [&] { return readFile(file).find(" : rem B 2999\n") != std::string::npos; }));

    std::istringstream in(readFile(file));
    int nextA = 0, nextB = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        int number, index;
        std::string colon, command, who;
        words >> number >> colon >> command;
        ASSERT_TRUE(words && colon == ":") << line;
        if (command == "source")
            continue;
        words >> who >> index;
        ASSERT_TRUE(words && command == "rem" && (who == "A" || who == "B")) << line;
        int &next = who == "A" ? nextA : nextB;
        ASSERT_EQ(index, next) << line;
        ++next;
    }
    EXPECT_GE(nextA, 300);
    EXPECT_LT(nextA, 200000) << "killed before its end";
    EXPECT_EQ(nextB, 3000);
}

} // namespace
