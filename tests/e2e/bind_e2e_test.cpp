// bind, bindkey and hotkey as a user sees them: their listings, their
// messages and their results.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace trelk {
namespace {

class BindSession : public test::ShellSession {
  protected:
    // The shell's result and error output for one command given as its words.
    test::RunResult command(std::vector<std::string> words) {
        // Each word goes after -c as an argument of its own, so `dir /w` stays one word. `words`
        // is a copy, so the caller can still print its own list in a failure message.
        words.insert(words.begin(), "-c");
        return shell("", words);
    }
    // The lines of the output that contain `part`.
    static std::vector<std::string> linesWith(const std::string &out, const std::string &part) {
        std::vector<std::string> found;
        std::string::size_type start = 0;
        while (start < out.size()) {
            std::string::size_type end = out.find('\n', start);
            // A last line without a line feed runs to the end of the text, and `start` then lands
            // one past the size, which ends the loop. For `ab`, a line feed and `cd`, the lines
            // end at 2 and 5 and `start` goes 0, 3, 6.
            if (end == std::string::npos)
                end = out.size();
            std::string line = out.substr(start, end - start);
            if (line.find(part) != std::string::npos)
                found.push_back(line);
            start = end + 1;
        }
        return found;
    }
};

TEST_F(BindSession, BindListsTheFiveKeySets) {
    const char *listing = "trelk\t: like tcsh but ^P,^N like Vz.\n"
                          "emacs\t: key-bindings like emacs\n"
                          "tcsh\t: same as emacs\n"
                          "ws\t: key-bindings like wordstar\n"
                          "vz\t: same as ws\n";
    test::RunResult r = shell("bind\n");
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
    // Redirected like the output of any built-in.
    r = shell("bind > sets.txt\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::readFile(dir.file("sets.txt")), listing);
}

// For bindkey the status tells the errors apart: an unknown key gives 1, an unknown function 2.
// The key is checked first, so `bindkey NOKEY nosuch` reports the key and gives 1. Too few words
// for hotkey give 2 without a message. Names of sets, keys and functions match in either case.
TEST_F(BindSession, ResultsAndMessages) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char *err;
    } cases[] = {
        {{"bind", "EMACS"}, 0, ""},
        {{"bind", "Vz"}, 0, ""},
        {{"bind", "nosuch"}, 1, "nosuch: Invalid keys-set name.\n"},
        {{"bindkey", "CTRL_A", "beginning_of_line"}, 0, ""},
        {{"bindkey", "ctrl_a", "KILL_LINE"}, 0, ""},
        {{"bindkey", "CTRL_A", "complete_next"}, 0, ""},
        {{"bindkey", "ALT_Q", "Complete_Prev"}, 0, ""},
        {{"bindkey", "TAB", "complete_cancel"}, 0, ""},
        {{"bindkey", "TAB", "complete_fix"}, 0, ""},
        {{"bindkey", "TAB", "complete_default"}, 0, ""},
        {{"bindkey", "CTRL_A", "nosuch"}, 2, "nosuch: Invalid function name.\n"},
        {{"bindkey", "NOKEY", "accept_line"}, 1, "NOKEY: Invalid key name.\n"},
        {{"bindkey", "NOKEY", "complete_next"}, 1, "NOKEY: Invalid key name.\n"},
        {{"bindkey", "NOKEY", "nosuch"}, 1, "NOKEY: Invalid key name.\n"},
        {{"bindkey", "CTRL_A", "abort"}, 2, "abort: Invalid function name.\n"},
        {{"hotkey", "F5", "dir /w"}, 0, ""},
        {{"hotkey", "F5"}, 2, ""},
        {{"hotkey"}, 2, ""},
        {{"hotkey", "NOKEY", "dir"}, 1, "NOKEY: Invalid key name.\n"},
        {{"bind", ">", "/nonexistent/dir/out"}, 1, "trelk: Can't open output-redirect/pipe.\n"},
        {{"bindkey", ">", "/nonexistent/dir/out"}, 1, "trelk: Can't open output-redirect/pipe.\n"},
    };
    for (const Case &c : cases) {
        test::RunResult r = command(c.words);
        std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

TEST_F(BindSession, BindkeyListsEveryBindingWithItsSet) {
    test::RunResult r = shell("bindkey\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(linesWith(r.out, ": CTRL_A("),
              std::vector<std::string>{"beginning_of_line : CTRL_A(trelk)"});
    EXPECT_EQ(linesWith(r.out, ": CTRL_P("),
              std::vector<std::string>{"vz_prev_history : CTRL_P(trelk)"});
    // Labels are padded to eight columns, so `newline`, seven letters long, has two spaces before
    // the colon. This row is marked default even though the other keys checked here come from the
    // trelk set.
    EXPECT_EQ(linesWith(r.out, ": ENTER("), std::vector<std::string>{"newline  : ENTER(default)"});
    EXPECT_EQ(linesWith(r.out, ": CTRL_R("),
              std::vector<std::string>{"rev_i_search : CTRL_R(trelk)"});
    // Key code order: Ctrl+A (1) first, Ctrl+Tab (404) last.
    EXPECT_EQ(r.out.rfind("beginning_of_line : CTRL_A(trelk)\n", 0), 0u) << r.out;
    // Tests that the listing ends with this row: the distance from its last occurrence to the end
    // of the output must equal the row's own length, 30.
    EXPECT_EQ(r.out.size() - r.out.rfind("complete2 : CTRL_TAB(default)\n"),
              std::string("complete2 : CTRL_TAB(default)\n").size())
        << r.out;

    // Each set lists under its own name; the ws labels are longer than the
    // column and are not padded.
    r = shell("bind tcsh\nbindkey\n");
    EXPECT_EQ(linesWith(r.out, ": CTRL_P("),
              std::vector<std::string>{"previous_history : CTRL_P(tcsh)"});
    r = shell("bind ws\nbindkey\n");
    EXPECT_EQ(linesWith(r.out, ": CTRL_E("),
              std::vector<std::string>{"vz_prev_history (vz) : CTRL_E(ws)"});
    // The ws set has no binding for this key, and such a key gets no row at all.
    EXPECT_EQ(linesWith(r.out, ": CTRL_R("), std::vector<std::string>{});
}

TEST_F(BindSession, KeysBoundByNameListWithTheTablesSpelling) {
    // The bindings and the listing go to the shell in one input, so that bindkey lists what the
    // lines before it changed.
    test::RunResult r = shell("bindkey ctrl_a KILL_LINE\nbindkey return accept_line\n"
                              "hotkey f5 \"dir /w\"\nbindkey\n");
    EXPECT_EQ(r.err, "");
    // A binding made by name lists without a set in brackets. The search leaves the bracket out,
    // so a leftover `CTRL_A(trelk)` row would be found as well and fail the comparison.
    EXPECT_EQ(linesWith(r.out, "CTRL_A"), std::vector<std::string>{"kill_line : CTRL_A"});
    // ENTER, RETURN and CTRL_M are one key: the new binding replaces the
    // one of ENTER and lists by the name it was made with.
    EXPECT_EQ(linesWith(r.out, " : RETURN"), std::vector<std::string>{"accept_line : RETURN"});
    EXPECT_EQ(linesWith(r.out, "ENTER"), std::vector<std::string>{});
    // A hotkey row puts the key first, padded to eight columns like the labels of other rows, and
    // the stored command after it in quotes.
    EXPECT_EQ(linesWith(r.out, "F5 "),
              std::vector<std::string>{"F5       : hotkey to call \"dir /w\"."});
    // Installing a set drops every binding made by name.
    r = shell("hotkey F5 \"dir /w\"\nbindkey ctrl_a kill_line\nbind trelk\nbindkey\n");
    EXPECT_EQ(linesWith(r.out, "hotkey"), std::vector<std::string>{});
    // The set's name is back in brackets, so the key has the set's binding again and not the one
    // made by name.
    EXPECT_EQ(linesWith(r.out, ": CTRL_A"),
              std::vector<std::string>{"beginning_of_line : CTRL_A(trelk)"});
}

} // namespace
} // namespace trelk
