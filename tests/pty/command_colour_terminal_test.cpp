// The command word of each command in colour as a user types it: one colour
// for a word that names something to run, another for one that names
// nothing.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

const std::string ENTER = "\r", LEFT = "\x1b[D";
constexpr int DEFAULT = -1, RED = 1, GREEN = 2, MAGENTA = 5, CYAN = 6;

class CommandColour : public trelk::test::ShellTerminal {
  protected:
    void SetUp() override {
        ShellTerminal::SetUp();
        cacheName = "/trelk-colour-test-" + std::to_string(getpid());
    }
    void TearDown() override {
        term.reset();
        shm_unlink(cacheName.c_str());
    }

    void start(std::map<std::string, std::string> env = {}) {
        ScreenOptions options;
        // Suggestions would show history beside the words.
        env.emplace("TRELKSUGGEST", "off");
        env.emplace("TRELKCACHE", cacheName);
        options.env = env;
        ShellTerminal::start(options);
    }

    // The colours of the cursor's row from column 2 on, one per cell of
    // `line` (after the prompt).
    std::string coloursOf(const std::string &line) {
        std::string seen;
        for (std::size_t i = 0; i < line.size(); ++i) {
            int fg = term->cellForeground(term->cursorRow(), static_cast<int>(i) + 2);
            seen += fg == DEFAULT   ? '.'
                    : fg == RED     ? 'r'
                    : fg == GREEN   ? 'g'
                    : fg == MAGENTA ? 'm'
                    : fg == CYAN    ? 'c'
                                    : '?';
        }
        return seen;
    }

    void clearLine() { expectAfter("\x15", "> ", 2); }

    std::string cacheName;
};

TEST_F(CommandColour, EachCommandWordShowsWhetherItNamesSomething) {
    std::ofstream(dir.path() + "/tool.cmd") << "@echo tool\n";
    start();
    run("alias ll ls -l");
    run("rehash"); // the command-name cache: /usr/bin and /bin are on PATH
    struct Case {
        std::string line, colours;
    } cases[] = {
        {"echo hi", "gggg..."},       // a built-in
        {"ll", "gg"},                 // an alias
        {"cat x", "ggg.."},           // a program along PATH
        {"tool", "gggg"},             // a program in the current directory
        {"./tool.cmd", "gggggggggg"}, // a path to one
        {"./nosuch", "rrrrrrrr"},     // a path to nothing
        {"gti status", "rrr......."}, // a name that names nothing
        {"echo a && gti | cat", "gggg......rrr...ggg"},
        {"echo gti", "gggg...."}, // a word after the first is no command
        {"%X% a", "....."},       // what the passes decide stays plain
        {"`gti` a", "......."},
        {"\"gti\"", "....."},
        // Groups: the words inside them, not the parentheses.
        {"(gti)", ".rrr."},
        {"(cat x) | gti", ".ggg......rrr"},
        {"(echo a & gti) > f", ".gggg.....rrr....."},
        {"( cat )", "..ggg.."},
        // A ; after a blank ends a command (option semicolon).
        {"cat x ; gti", "ggg.....rrr"},
        {"cat x;gti", "ggg......"},
        {"echo \"a ; gti\"", "gggg.........."},
    };
    for (const Case &c : cases) {
        expectAfter(c.line, "> " + c.line, 2 + static_cast<int>(c.line.size()));
        EXPECT_EQ(coloursOf(c.line), c.colours) << c.line << "\n" << term->dump();
        clearLine();
    }
}

TEST_F(CommandColour, ColourFollowsTheWordAsItIsTyped) {
    start();
    expectAfter("ech", "> ech", 5);
    EXPECT_EQ(coloursOf("ech"), "rrr");
    // The typed character comes in the word's colour, nothing more.
    std::string sent = expectAfter("x", "> echx", 6);
    EXPECT_EQ(sent, "\x1b[31mx\x1b[m") << ::testing::PrintToString(sent);
    expectAfter("\x08o", "> echo", 6);
    EXPECT_EQ(coloursOf("echo"), "gggg") << term->dump();
    expectAfter(" a", "> echo a", 8);
    EXPECT_EQ(coloursOf("echo a"), "gggg..");
    // In the middle of the first word.
    expectAfter(std::string(5, '\x02') + "\x1b[3~x", "> exho a", 4);
    EXPECT_EQ(coloursOf("exho a"), "rrrr..") << term->dump();
    expectAfter("\x7f" + std::string("c"), "> echo a", 4);
    EXPECT_EQ(coloursOf("echo a"), "gggg..") << term->dump();
    // Typing among the arguments writes no colour.
    expectAfter("\x05" + LEFT, "> echo a", 7);
    sent = expectAfter("b", "> echo ba", 8);
    EXPECT_EQ(sent.find("\x1b[3"), std::string::npos) << ::testing::PrintToString(sent);
    // What was coloured runs as typed.
    run("");
    EXPECT_TRUE(term->hasRow("ba")) << term->dump();
}

// A command word that wraps is no name anyone types: it stays plain, and a
// key in it redraws the tail without colour codes.
TEST_F(CommandColour, AWordWiderThanTheRowStaysPlain) {
    start();
    const std::string word(100, 'x'); // after "> ", 78 on the first row, 22 on the next
    expectAfter(word, std::string(22, 'x'), 22);
    const int last = term->cursorRow();
    for (int c = 2; c < 80; ++c)
        EXPECT_EQ(term->cellForeground(last - 1, c), DEFAULT) << c << "\n" << term->dump();
    for (int c = 0; c < 22; ++c)
        EXPECT_EQ(term->cellForeground(last, c), DEFAULT) << c << "\n" << term->dump();
    std::string sent = expectAfter(std::string(50, '\x02') + "y",
                                   "> " + std::string(50, 'x') + "y" + std::string(27, 'x'), 53);
    EXPECT_EQ(sent.find("\x1b[31m"), std::string::npos) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent.find("\x1b[m"), std::string::npos) << ::testing::PrintToString(sent);
}

TEST_F(CommandColour, ColoursFromTheSettingsAndOffBySetting) {
    start({{"TRELKCOMMANDCOLOR", "36"}, {"TRELKUNKNOWNCOLOR", "35"}});
    expectAfter("echo | gti", "> echo | gti", 12);
    EXPECT_EQ(coloursOf("echo | gti"), "cccc...mmm");
    for (const char *off : {"0", "off"}) {
        start({{"TRELKHIGHLIGHT", off}});
        std::string sent = expectAfter("echo | gti", "> echo | gti", 12);
        EXPECT_EQ(coloursOf("echo | gti"), "..........") << off;
        EXPECT_EQ(sent.find("\x1b[3"), std::string::npos) << ::testing::PrintToString(sent);
    }
    start({{"TERM", "dumb"}});
    expectAfter("gti", "> gti", 5);
    EXPECT_EQ(coloursOf("gti"), "...");
}

} // namespace
