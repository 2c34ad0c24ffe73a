// The built-in table: its names and order, how a command word finds its row,
// and when the walk over a line goes on after a built-in.

#include "interpreter/builtin_table.h"

#include "interpreter/lexer.h"
#include "session/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace trelk {
namespace {

// Covers the whole of a NUL-terminated text, with the NUL left out of the length. A test that
// needs a shorter slice builds its Word by hand.
Word slice(const char *text) {
    return Word{static_cast<int>(std::strlen(text)), text};
}

TEST(BuiltinTable, HoldsEveryNameInItsStoredOrder) {
    // The order is not plain alphabetical: chcp stands before bind, mode before mkdir and pwd
    // before popd. The two lists are compared element by element, so a row that is added, dropped
    // or moved fails until this list follows.
    const std::vector<std::string> expected = {
        "alias", "cache", "chcp",   "bind",  "bindkey", "call",    "cd",      "cds",   "chdir",
        "dirs",  "echo",  "exec",   "exit",  "foreach", "history", "hotkey",  "lecho", "let",
        "ls",    "md",    "mode",   "mkdir", "open",    "option",  "pwd",     "popd",  "pushd",
        "rem",   "rd",    "rehash", "rmdir", "set",     "source",  "unalias", "ver",   "which"};
    std::vector<std::string> names;
    // A null name closes the table, so the closing row is not asked for a handler.
    for (const Command *row = builtinTable(); row->name != nullptr; ++row) {
        names.push_back(row->name);
        EXPECT_NE(row->handler, nullptr) << row->name;
    }
    EXPECT_EQ(names, expected);
}

TEST(FindBuiltin, MatchesTheWordAsItStandsWithCaseFollowingTheOption) {
    struct Case {
        const char *word;
        bool ignoreCases;
        const char *found; // null: not a built-in
    } cases[] = {
        {"cd", true, "cd"},     {"CD", true, "cd"},         {"Cd", true, "cd"},
        {"CD", false, nullptr}, {"cd", false, "cd"},        {"\"cd\"", true, nullptr},
        {"c^d", true, nullptr}, {"cdx", true, nullptr},     {"c", true, nullptr},
        {"", true, nullptr},    {"OPTION", true, "option"}, {"which", true, "which"},
    };
    for (const Case &c : cases) {
        // The lookup depends on this global, so each row sets it anew: CD finds cd with 1 and
        // nothing with 0.
        opt::ignore_cases = c.ignoreCases ? 1 : 0;
        const Command *row = findBuiltin(slice(c.word));
        if (c.found == nullptr)
            EXPECT_EQ(row, nullptr) << c.word;
        else
            EXPECT_STREQ(row ? row->name : "(none)", c.found) << c.word;
    }
    // The loop leaves ignore_cases as its last row set it; the checks below need the defaults
    // back.
    resetOptions();
    // A slice is compared by its length, not up to a NUL.
    const char *line = "letter";
    // Three bytes of "letter" read let, a built-in; four read lett, which must not match on its
    // first part.
    EXPECT_STREQ(findBuiltin(Word{3, line})->name, "let");
    EXPECT_EQ(findBuiltin(Word{4, line}), nullptr);
}

TEST(WalkGoesOn, TerminatorAndResultDecide) {
    struct Case {
        int terminator;
        int result;
        bool goesOn;
    } cases[] = {
        {TERM_SEMICOLON, 1, true},
        {TERM_AMPERSAND, 1, true},
        {TERM_AND, 0, true},
        {TERM_AND, 1, false},
        {TERM_AND, -1, false},
        {TERM_OR, 1, true},
        {TERM_OR, -1, true},
        {TERM_OR, 0, false},
        {TERM_END, 0, false},
        {TERM_PIPE, 0, false},
        {TERM_PIPE_ALL, 0, false},
        {TERM_NONE, 0, false},
        {TERM_AMPERSAND, RESULT_LEAVE_SHELL, false},
        {TERM_OR, RESULT_INTERRUPTED, false},
        {TERM_SEMICOLON, RESULT_DECLINED, false},
    };
    // A reserved result such as RESULT_LEAVE_SHELL stops the walk even after & or ;, where an
    // ordinary 1 does not. After || a result of -1 counts as a failure, so the walk goes on; after
    // && it stops.
    for (const Case &c : cases) {
        Parameter param;
        param.terminator = c.terminator;
        EXPECT_EQ(walkGoesOn(param, c.result), c.goesOn) << c.terminator << " " << c.result;
    }
    Parameter broken; // a redirection without a name ends the line
    // With & and a result of 0 the walk would normally go on, so the false expected below comes
    // from the status alone.
    broken.terminator = TERM_AMPERSAND;
    broken.status = -1;
    EXPECT_FALSE(walkGoesOn(broken, 0));
}

} // namespace
} // namespace trelk
