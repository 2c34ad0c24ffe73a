// The passes that may hand on the text they got: whatever they hand on is
// exactly what the pass itself produces, and a line the pass leaves alone
// goes on without a copy.

#include "interpreter/backquote.h"
#include "interpreter/history_expansion.h"
#include "interpreter/script_launch.h"
#include "interpreter/variable_expansion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command/builtin_table.h"
#include "command/history_list.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "state/variables.h"

namespace trelk {
namespace {

struct Result {
    bool null = true;
    std::string text;
    bool same = false; // the line itself was handed on
    std::string history;
    std::string out;
};

std::string newestHistory() {
    const char *newest = history_from_newest(0);
    return newest ? newest : "(none)";
}

Result fromPass(char *(*pass)(const char *), const std::string &line) {
    Result r;
    testing::internal::CaptureStdout();
    char *text = pass(line.c_str());
    r.out = testing::internal::GetCapturedStdout();
    if (text != nullptr) {
        r.null = false;
        r.text = text;
        std::free(text);
    }
    r.history = newestHistory();
    return r;
}

Result fromHandOn(const char *(*handOn)(const char *, char **), const std::string &line) {
    Result r;
    char *owned = nullptr;
    testing::internal::CaptureStdout();
    const char *text = handOn(line.c_str(), &owned);
    r.out = testing::internal::GetCapturedStdout();
    if (text != nullptr) {
        r.null = false;
        r.text = text;
        r.same = text == line.c_str();
    }
    // A text of its own is held for the caller, the line itself never.
    EXPECT_EQ(owned != nullptr, text != nullptr && !r.same) << line;
    EXPECT_TRUE(owned == nullptr || owned == text) << line;
    std::free(owned);
    r.history = newestHistory();
    return r;
}

class HandOn : public ::testing::Test {
  protected:
    void SetUp() override {
        setVariable("V", "value");
        setVariable("HOME", "/home/user");
    }
    void TearDown() override {
        resetProcessState();
        opt::single_quote = true;
    }

    // The same history before each run, so that both see the same events.
    void freshHistory() {
        history_clear();
        history_add("echo earlier words");
    }
};

// Lines with and without what each pass acts on; `unchanged` lists for
// each pass whether the line must go on as it is.
struct Case {
    const char *line;
    bool history, variables, backquotes; // handed on unchanged
};

const Case cases[] = {
    {"rem x 1", true, true, true},
    {"echo a.b c..d", true, true, true},
    {"echo \"quoted words\" >out", true, true, true},
    {"!!", false, true, true},
    {"echo !$ and more", false, true, true},
    {"echo a!b", false, true, true},
    {"cd..", false, true, true},
    {"dir/w", false, true, true},
    {"echo %V% %%", true, false, true},
    {"@echo off", true, false, true},
    {"echo a;b ; c", true, false, true},
    {"cd ...", true, false, true},
    {"cd ~/x", true, false, true},
    {"echo `echo hi`", true, true, false},
    {"echo 'single \"inner\"'", true, true, false},
    {"echo ``", true, true, false},
};

TEST_F(HandOn, HandsOnExactlyWhatThePassProduces) {
    for (const Case &c : cases) {
        freshHistory();
        Result pass = fromPass(expand_history, c.line);
        freshHistory();
        Result handed = fromHandOn(handOnHistory, c.line);
        EXPECT_EQ(handed.null, pass.null) << c.line;
        EXPECT_EQ(handed.text, pass.text) << c.line;
        EXPECT_EQ(handed.out, pass.out) << c.line;
        EXPECT_EQ(handed.history, pass.history) << c.line;
        EXPECT_EQ(handed.same, c.history) << c.line;

        pass = fromPass(expand_variables, c.line);
        handed = fromHandOn(handOnVariables, c.line);
        EXPECT_EQ(handed.null, pass.null) << c.line;
        EXPECT_EQ(handed.text, pass.text) << c.line;
        EXPECT_EQ(handed.same, c.variables) << c.line;

        if (c.backquotes) { // the others run a command
            pass = fromPass(substituteBackquotes, c.line);
            handed = fromHandOn(handOnBackquotes, c.line);
            EXPECT_EQ(handed.null, pass.null) << c.line;
            EXPECT_EQ(handed.text, pass.text) << c.line;
            EXPECT_TRUE(handed.same) << c.line;
        }
    }
}

TEST_F(HandOn, SingleQuotesCountOnlyWhenTheyQuote) {
    const std::string line = "echo 'it \"is\"'";
    opt::single_quote = false;
    char *owned = nullptr;
    EXPECT_EQ(handOnBackquotes(line.c_str(), &owned), line.c_str());
    EXPECT_EQ(owned, nullptr);
    char *pass = substituteBackquotes(line.c_str());
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(std::string(pass), line);
    std::free(pass);
    opt::single_quote = true;
    const char *text = handOnBackquotes(line.c_str(), &owned);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(std::string(text), "echo \"it \\\"is\\\"\"");
    std::free(owned);
}

TEST_F(HandOn, TrailBytesThatLookLikeMarksCostOnlyACopy) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    // 0x81 0x25 ends in '%', 0x81 0x21 in '!', 0x81 0x60 in '`'.
    for (const char *line : {"echo \x81\x25 x", "echo \x81\x21 x", "echo \x81\x60 x"}) {
        freshHistory();
        Result pass = fromPass(expand_history, line);
        freshHistory();
        Result handed = fromHandOn(handOnHistory, line);
        EXPECT_EQ(handed.text, pass.text);
        EXPECT_EQ(handed.history, pass.history);
        EXPECT_EQ(fromHandOn(handOnVariables, line).text, fromPass(expand_variables, line).text);
        EXPECT_EQ(fromHandOn(handOnBackquotes, line).text,
                  fromPass(substituteBackquotes, line).text);
    }
}

int builtinStub(FILE *, Parameter &) {
    return 0;
}

// The launch pass leaves alone a lone built-in with nothing to convert in
// its word; every line it may change still goes through it.
TEST_F(HandOn, LaunchHandsOnOnlyLoneBuiltinsWithNothingToConvert) {
    const Command *shellRows = builtinTable();
    static const Command rows[] = {
        {"rem", builtinStub}, {"echo", builtinStub}, {"let", builtinStub}, {nullptr, nullptr}};
    registerBuiltins(rows);
    struct LaunchCase {
        const char *line;
        bool same;
    } launchCases[] = {
        {"rem x 1 ", true},
        {"  let A=1 ", true},
        {"echo a\\b c/d \"e f\" ", true}, // separators after the first word stay
        {"rem", true},
        {"rem x | rem y", false},
        {"rem x |& rem y", false},
        {"rem x &; rem y", false},
        {"rem x & ", false},
        {"rem x && rem y", false},
        {"rem \"a & b\"", false},
        {"program x", false},
        {"\"rem\" x", false},
        {"r^em x", false},
        {"rem\\x y", false},
        {"rem/x y", false},
        {"   ", false},
    };
    for (int background : {0, 1}) {
        opt::amp_start = background;
        for (const LaunchCase &c : launchCases) {
            Result pass = fromPass(launch_pass, c.line);
            Result handed = fromHandOn(handOnLaunch, c.line);
            EXPECT_EQ(handed.null, pass.null) << c.line;
            EXPECT_EQ(handed.text, pass.text) << c.line;
            EXPECT_EQ(handed.same, c.same) << c.line;
        }
    }
    resetOptions();
    opt::single_quote = true;
    registerBuiltins(shellRows);
}

TEST_F(HandOn, EmptyLinesGiveNothingToRun) {
    char *owned = nullptr;
    EXPECT_EQ(handOnHistory("", &owned), nullptr);
    EXPECT_EQ(handOnVariables("", &owned), nullptr);
    EXPECT_EQ(handOnBackquotes("", &owned), nullptr);
    EXPECT_EQ(handOnLaunch("", &owned), nullptr);
    EXPECT_EQ(owned, nullptr);
    // A line the pass empties: as the pass, nothing.
    EXPECT_EQ(handOnVariables("@", &owned), nullptr);
    EXPECT_EQ(owned, nullptr);
}

} // namespace
} // namespace trelk
