// The built-in registry: how a command word finds its row, and when the walk
// over a line goes on after a built-in.

#include "command/builtin_table.h"

#include "command/lexer.h"
#include "foundation/messages.h"
#include "foundation/options.h"
#include "platform/terminal_settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

// Checks how a command word finds its row in the built-in table, and whether the rest of a line
// runs after a built-in. The table is shared by the whole process: registerBuiltins replaces it,
// builtinTable returns the current one and findBuiltin searches it. Tests that register rows of
// their own therefore keep the shell's rows first and register them again at the end. Those that
// change ignore_cases call resetOptions afterwards. Words are passed as a length and a text,
// mostly built by slice.
Word slice(const char *text) {
    return Word{static_cast<int>(std::strlen(text)), text};
}

// The two handlers return different numbers, so the result tells which row was found.
int handlerA(FILE *, Parameter &) {
    return 11;
}
int handlerB(FILE *, Parameter &) {
    return 22;
}

TEST(BuiltinRegistry, RegisteredRowsReplaceTheEarlierOnesAndKeepTheirOrder) {
    const Command *shellRows = builtinTable();
    // The row of null pointers ends the table. The rows are static because the registry goes on
    // using them after the call.
    static const Command rows[] = {{"zeta", handlerA}, {"alpha", handlerB}, {nullptr, nullptr}};
    registerBuiltins(rows);
    ASSERT_NE(findBuiltin(slice("zeta")), nullptr);
    Parameter param;
    EXPECT_EQ(findBuiltin(slice("zeta"))->handler(nullptr, param), 11);
    EXPECT_EQ(findBuiltin(slice("alpha"))->handler(nullptr, param), 22);
    EXPECT_EQ(findBuiltin(slice("cd")), nullptr) << "the earlier rows are gone";
    // The rows are registered out of alphabetical order, so sorting them would show here.
    EXPECT_STREQ(builtinTable()[0].name, "zeta");
    EXPECT_STREQ(builtinTable()[1].name, "alpha");
    EXPECT_EQ(builtinTable()[2].name, nullptr);
    registerBuiltins(shellRows);
    EXPECT_NE(findBuiltin(slice("cd")), nullptr);
    EXPECT_EQ(findBuiltin(slice("zeta")), nullptr);
}

// Handlers whose output cannot be written, and what they do after that: ls
// asks whether standard error is a terminal before it reports a directory
// it cannot read.
void writeSome() {
    std::fputs("some output\n", stdout);
    std::fflush(stdout);
}
int writes(FILE *, Parameter &) {
    writeSome();
    return 0;
}
int writesThenAsks(FILE *, Parameter &) {
    writeSome();
    platform::isTerminal(stderr);
    return 0;
}
int writesThenReports(FILE *, Parameter &) {
    writeSome();
    platform::isTerminal(stderr);
    reportText("No such directory.", "ls", "gone");
    return 1;
}

TEST(BuiltinOutput, AReaderThatWentAwayEndsTheOutputQuietly) {
    const Command *shellRows = builtinTable();
    static const Command rows[] = {{"writes", writes},
                                   {"asks", writesThenAsks},
                                   {"reports", writesThenReports},
                                   {nullptr, nullptr}};
    registerBuiltins(rows);
    struct Case {
        const char *line;
        const char *err;
        int result;
    } cases[] = {
        {"writes", "", 0},
        {"asks", "", 0},
        {"reports", "ls: gone: No such directory.\n", 1},
    };
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    for (const Case &c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]); // the reader is gone
        std::fflush(stdout);
        int saved = dup(1);
        dup2(fds[1], 1);
        close(fds[1]);
        testing::internal::CaptureStderr();
        Parameter param(c.line);
        parse(param);
        int result = runBuiltin(nullptr, param, *findBuiltin(param.words[0]));
        std::string err = testing::internal::GetCapturedStderr();
        std::fflush(stdout);
        std::clearerr(stdout);
        dup2(saved, 1);
        close(saved);
        EXPECT_EQ(err, c.err) << c.line;
        EXPECT_EQ(result, c.result) << c.line;
    }
    std::signal(SIGPIPE, previous);
    registerBuiltins(shellRows);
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
        opt::ignore_cases = c.ignoreCases ? 1 : 0;
        // Quotes and a caret count as part of the word, so a quoted cd matches no row; nor does a
        // longer or shorter word such as cdx or c.
        const Command *row = findBuiltin(slice(c.word));
        if (c.found == nullptr)
            EXPECT_EQ(row, nullptr) << c.word;
        else
            EXPECT_STREQ(row ? row->name : "(none)", c.found) << c.word;
    }
    resetOptions();
    // A slice is compared by its length, not up to a NUL.
    const char *line = "letter";
    // The first three letters of letter are let, a built-in; four give lett, which is none.
    EXPECT_STREQ(findBuiltin(Word{3, line})->name, "let");
    EXPECT_EQ(findBuiltin(Word{4, line}), nullptr);
}

TEST(FindBuiltin, ANameLookedUpAgainFindsWhatTheTableHoldsNow) {
    const Command *shellRows = builtinTable();
    static const Command before[] = {{"alpha", handlerA}, {nullptr, nullptr}};
    static const Command after[] = {{"zeta", handlerB}, {"alpha", handlerB}, {nullptr, nullptr}};
    registerBuiltins(before);
    Parameter param;
    // Looks up a missing name and a present one, then the missing one again, so that anything
    // remembered from these calls is out of date once the next table is registered.
    EXPECT_EQ(findBuiltin(slice("zeta")), nullptr);
    EXPECT_EQ(findBuiltin(slice("alpha"))->handler(nullptr, param), 11);
    EXPECT_EQ(findBuiltin(slice("zeta")), nullptr);
    // The new table adds zeta and moves alpha from the first row to the second with another
    // handler. A remembered miss, position or row would give a wrong answer below.
    registerBuiltins(after);
    ASSERT_NE(findBuiltin(slice("zeta")), nullptr);
    EXPECT_EQ(findBuiltin(slice("zeta"))->handler(nullptr, param), 22);
    EXPECT_EQ(findBuiltin(slice("alpha"))->handler(nullptr, param), 22);
    // The same letters in another case, with the option turned between.
    opt::ignore_cases = 1;
    EXPECT_NE(findBuiltin(slice("ZETA")), nullptr);
    opt::ignore_cases = 0;
    EXPECT_EQ(findBuiltin(slice("ZETA")), nullptr);
    opt::ignore_cases = 1;
    EXPECT_NE(findBuiltin(slice("ZETA")), nullptr);
    resetOptions();
    // Names longer than any remembered one, and prefixes of them.
    EXPECT_EQ(findBuiltin(slice("zetazetazetazetazeta")), nullptr);
    EXPECT_NE(findBuiltin(slice("zeta")), nullptr);
    EXPECT_EQ(findBuiltin(Word{3, "zeta"}), nullptr);
    registerBuiltins(shellRows);
}

// A semicolon or an ampersand goes on after success or failure, TERM_AND after 0, TERM_OR after
// anything else, -1 included. The last three rows pair special results with terminators that would
// go on after an ordinary failure: leaving the shell, an interrupt and a declined command stop the
// walk regardless.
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
    for (const Case &c : cases) {
        Parameter param;
        param.terminator = c.terminator;
        EXPECT_EQ(walkGoesOn(param, c.result), c.goesOn) << c.terminator << " " << c.result;
    }
    Parameter broken; // a redirection without a name ends the line
    // An ampersand with result 0 would normally go on, so the false below comes from the status of
    // -1.
    broken.terminator = TERM_AMPERSAND;
    broken.status = -1;
    EXPECT_FALSE(walkGoesOn(broken, 0));
}

} // namespace
} // namespace trelk
