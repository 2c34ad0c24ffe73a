// foreach typed at the terminal: the body is read with the line editor at
// the secondary prompt.

#include "pty/shell_terminal.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using trelk::test::ScreenOptions;
using trelk::test::TempDir;
using trelk::test::TerminalScreen;

class ForeachAtTheTerminal : public trelk::test::ShellTerminal {
  protected:
    bool waitFor(const std::string &row) {
        return term->waitUntil([&] { return term->hasRow(row); });
    }
};

TEST_F(ForeachAtTheTerminal, BodyLinesAreReadAtTheSecondaryPromptUpToEnd) {
    start();
    term->type("foreach f one two\r");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("? ", 2); })) << term->dump();
    term->type("echo [$f]\r");
    ASSERT_TRUE(waitFor("? echo [$f]")) << term->dump();
    term->type("end\r");
    // The body runs once per word: f is "one", then "two".
    EXPECT_TRUE(waitFor("[one]")) << term->dump();
    EXPECT_TRUE(waitFor("[two]")) << term->dump();
    EXPECT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
}

TEST_F(ForeachAtTheTerminal, TheSecondaryPromptIsExpandedAndCtrlCRunsNothing) {
    ScreenOptions options;
    options.env["TRELKPROMPT2"] = "loop$g ";
    start(options);
    term->type("foreach f one\r");
    ASSERT_TRUE(term->waitUntil([&] { return term->shows("loop> ", 6); })) << term->dump();
    term->type("echo ran $f\r");
    ASSERT_TRUE(waitFor("loop> echo ran $f")) << term->dump();
    // Ctrl+C goes to the editor once it shows the next secondary prompt,
    // not to the terminal driver between two lines.
    ASSERT_TRUE(term->waitUntil([&] { return term->cursorRow() == 2 && term->shows("loop> ", 6); }))
        << term->dump();
    term->type("\x03");
    EXPECT_TRUE(waitFor("^C")) << term->dump();
    EXPECT_TRUE(term->waitUntil([&] { return term->shows("> ", 2); })) << term->dump();
    EXPECT_FALSE(term->hasRow("ran one")) << term->dump();
}

// Lines typed ahead in one burst, before the cursor question of each prompt,
// while its answer is on the way and after an answer that came too late, are
// all taken: none is lost or run twice.
TEST_F(ForeachAtTheTerminal, BodyLinesAndEndTypedAheadInOneBurstAreAllTaken) {
    struct Case {
        const char *name;
        int answerDelayMs;
        bool firstLineAlone; // the burst comes once the secondary prompt shows
        const char *keys;
        std::vector<std::string> rows; // shown in this order
    };
    const std::vector<Case> cases = {
        {"everything at once",
         0,
         false,
         "foreach f a b\recho 1$f\recho 2$f\rend\r",
         {"? echo 1$f", "? echo 2$f", "? end", "1a", "2a", "1b", "2b"}},
        {"after the first body prompt",
         0,
         true,
         "echo 1$f\recho 2$f\rend\r",
         {"? echo 1$f", "? echo 2$f", "? end", "1a", "2a", "1b", "2b"}},
        {"answers on the way",
         120,
         true,
         "echo 1$f\recho 2$f\rend\r",
         {"? echo 1$f", "? echo 2$f", "? end", "1a", "2a", "1b", "2b"}},
        {"answers too late",
         600,
         false,
         "foreach f a b\recho 1$f\recho 2$f\rend\r",
         {"? echo 1$f", "? echo 2$f", "? end", "1a", "2a", "1b", "2b"}},
        {"a loop within the loop",
         0,
         false,
         "foreach f a b\rforeach g x y\recho $f$g\rend\recho [$f]\rend\r",
         {"? foreach g x y", "? echo $f$g", "? end", "? echo [$f]", "? end", "ax", "ay", "[a]",
          "bx", "by", "[b]"}},
        {"a loop within the loop, answers too late",
         600,
         false,
         "foreach f a b\rforeach g x y\recho $f$g\rend\recho [$f]\rend\r",
         {"? foreach g x y", "? echo $f$g", "? end", "? echo [$f]", "? end", "ax", "ay", "[a]",
          "bx", "by", "[b]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenOptions options;
        options.rows = 30;
        options.answerDelayMs = c.answerDelayMs;
        start(options);
        if (c.firstLineAlone) {
            term->type("foreach f a b\r");
            ASSERT_TRUE(term->waitUntil([&] { return term->shows("? ", 2); })) << term->dump();
        }
        term->type(c.keys);
        std::size_t found = 0;
        int from = 0;
        EXPECT_TRUE(term->waitUntil([&] {
            found = 0;
            from = 0;
            for (int r = 0; r < 30 && found < c.rows.size(); ++r) {
                if (term->row(r) == c.rows[found]) {
                    ++found;
                    from = r;
                }
            }
            return found == c.rows.size() && term->shows("> ", 2) && term->cursorRow() > from;
        })) << term->dump();
        EXPECT_EQ(found, c.rows.size()) << term->dump();
        term.reset();
    }
}

} // namespace
