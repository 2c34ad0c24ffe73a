// Pasting into the line editor on a terminal that marks pastes: the text is
// inserted as text, runs nothing by itself, and Enter runs its lines in turn.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

// Private mode 2004 makes a terminal put marks around pasted text; h turns it on and l off.
// Neither sequence shows on the screen, so the tests look for them in the raw output.
const std::string MODE_ON = "\x1b[?2004h", MODE_OFF = "\x1b[?2004l";

// Gives the text between the two marks that a terminal in this mode sends around a paste.
std::string pasted(const std::string &text) {
    return "\x1b[200~" + text + "\x1b[201~";
}

class Paste : public trelk::test::ShellTerminal {
  protected:
    // Hides the base class's start. The options come by value so that the prompt can be set here,
    // over whatever the caller gave, and the base then waits for "> ".
    TerminalScreen &start(ScreenOptions options = {}) {
        options.env["TRELKPROMPT"] = "$g ";
        return ShellTerminal::start(options);
    }

    // Whether the mode is on after everything written so far.
    bool modeOn() const {
        // The sequence written last decides. With neither in the output, or an off after the last
        // on, the mode counts as off.
        const std::string &out = term->output();
        std::size_t on = out.rfind(MODE_ON), off = out.rfind(MODE_OFF);
        return on != std::string::npos && (off == std::string::npos || off < on);
    }
};

TEST_F(Paste, TwoPastedLinesRunNothingUntilEnterThenRunInTurn) {
    start();
    EXPECT_TRUE(modeOn()) << "asked for while the line is read";
    term->type(pasted("echo aa\recho bb\r"));
    // Each pasted \r is held in the line as a line feed, shown as ^J. The column is 2 for the
    // prompt, 7 + 2 for each of the two lines: 20.
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> echo aa^Jecho bb^J", 20); }))
        << term->dump();
    // hasRow compares whole rows, so the "aa" inside the edited line does not count, just a row
    // the command printed.
    EXPECT_FALSE(term->hasRow("aa")) << term->dump();
    EXPECT_TRUE(modeOn()) << "no command has run";

    // Taken before Enter, so that the switches written for the first prompt are left out of the
    // search below.
    std::size_t before = term->output().size();
    term->type("\r");
    ASSERT_TRUE(term->waitUntil([&] {
        return term->row(0) == "> echo aa" && term->row(1) == "aa" && term->row(2) == "> echo bb" &&
               term->row(3) == "bb" && term->shows("> ", 2);
    })) << term->dump();
    // The mode goes off before each command runs.
    std::string after = term->output().substr(before);
    std::size_t firstOff = after.find(MODE_OFF), aa = after.find("aa\r\n");
    ASSERT_NE(firstOff, std::string::npos);
    EXPECT_LT(firstOff, aa);
    // The second line is read with the mode on again, so the off to look for is the one after that
    // on. A missing off gives npos, the largest value, and the comparison fails.
    EXPECT_LT(after.find(MODE_OFF, after.find(MODE_ON, firstOff)), after.find("bb\r\n"));

    // The paste must be in the history as two entries, not one, which makes this command the
    // third.
    term->type("history\r");
    ASSERT_TRUE(term->waitUntil([&] { return term->hasRow("   3 : history"); })) << term->dump();
    EXPECT_TRUE(term->hasRow("   1 : echo aa"));
    EXPECT_TRUE(term->hasRow("   2 : echo bb"));

    term->type("exit\r");
    EXPECT_EQ(term->waitForExit(), 0);
    EXPECT_FALSE(modeOn()) << "off when the shell ends";
}

TEST_F(Paste, CtrlCThatInterruptsAPastedLineDropsTheLinesAfterIt) {
    start();
    term->type(pasted("ls -R /usr\recho after-paste\r"));
    ASSERT_TRUE(term->waitUntil([&] {
        return term->shows("> ls -R /usr^Jecho after-paste^J", 32);
    })) << term->dump();
    std::size_t before = term->output().size();
    term->type("\r");
    // The edited line holds "/usr" with no slash after it, so "/usr/" can come just from the
    // listing: ls is running when Ctrl+C arrives.
    ASSERT_TRUE(term->waitUntil([&] {
        return term->output().find("/usr/", before) != std::string::npos;
    })) << term->dump();
    term->type("\x03");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); }, 20000)) << term->dump();
    term->type("echo end\r");
    ASSERT_TRUE(term->waitUntil([&] { return term->hasRow("end"); })) << term->dump();
    // The raw output is searched, not the screen, because the listing scrolls rows away. Neither
    // the line shown again nor its output may be there.
    EXPECT_EQ(term->output().find("after-paste", before), std::string::npos);
}

TEST_F(Paste, ControlCharactersAndKeySequencesArePastedAsText) {
    start();
    // Ctrl+A, Ctrl+K, the Up key and Ctrl+C would each edit or end the line.
    term->type(pasted("echo x\x01y\x0b\x1b[Az\x03"));
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("> echo x^Ay^K^[[Az^C", 20); }))
        << term->dump();
    // Typing goes on after the paste.
    term->type("!");
    // The character lands at the end, column 21. Had the pasted Ctrl+A moved the cursor, it would
    // have gone in elsewhere.
    EXPECT_TRUE(term->waitUntil([&] { return term->shows("> echo x^Ay^K^[[Az^C!", 21); }))
        << term->dump();
}

TEST_F(Paste, AMegabytePasteShowsWholeAndStaysFast) {
    start();
    // Whole alphabets until the size reaches 1048576: 40330 of them, 1048580 bytes, and END makes
    // 1048583.
    std::string text;
    while (text.size() < (1u << 20))
        text += "abcdefghijklmnopqrstuvwxyz";
    // The clock starts before typing because type also reads the shell's output while it writes,
    // and that time belongs to the paste.
    auto began = std::chrono::steady_clock::now();
    term->type(pasted(text + "END"));
    ASSERT_TRUE(term->waitUntil(
        [&] {
            // With the prompt the line takes 1048585 cells. At 80 columns the last row holds 25 of
            // them, so END is not split between rows.
            std::string row = term->row(term->cursorRow());
            return row.size() >= 3 && row.compare(row.size() - 3, 3, "END") == 0;
        },
        30000))
        << term->dump();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(seconds, 10.0);
    std::printf("a paste of %zu bytes showed after %.2f s\n", text.size() + 3, seconds);
    // The line is all there: the keys that end it act at once.
    term->type("\x15"); // Ctrl+U: the whole line goes
    term->type("echo done\r");
    EXPECT_TRUE(term->waitUntil([&] { return term->hasRow("done"); }, 30000)) << term->dump();
}

TEST_F(Paste, ATerminalThatDoesNotMarkPastesLosesNothing) {
    start();
    // Without the marks a paste is keys, typed ahead.
    term->type("echo one1\recho two2\r");
    EXPECT_TRUE(term->waitUntil([&] { return term->hasRow("one1") && term->hasRow("two2"); }))
        << term->dump();
}

TEST_F(Paste, TheMarksAreAskedForAgainAfterTheShellWasStopped) {
    start();
    // The first prompt has already turned the mode on; the search starts here so that just a new
    // request counts.
    std::size_t before = term->output().size();
    term->signal(SIGSTOP);
    term->signal(SIGCONT);
    EXPECT_TRUE(term->waitUntil([&] {
        return term->output().find(MODE_ON, before) != std::string::npos;
    })) << "another program may have turned them off meanwhile";
}

TEST_F(Paste, ADumbTerminalIsNotAskedToMarkPastes) {
    ScreenOptions options;
    // The screen sets the options' variables after its own defaults, so this replaces xterm.
    options.env["TERM"] = "dumb";
    start(options);
    EXPECT_EQ(term->output().find(MODE_ON), std::string::npos);
}

} // namespace
