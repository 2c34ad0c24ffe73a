// The executor in this process: results of whole lines, the walk over their
// commands, the reserved results and the errors that end a line.

#include "interpreter/executor.h"

#include "builtins/commands.h"
#include "command/builtin_table.h"
#include "command/lexer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "state/variables.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace trelk {
namespace {

class Executor : public ::testing::Test {
  protected:
    test::TempDir tmp;
    void SetUp() override {
        opt::amp_start = 0; // a lone & runs the next command here, not a background start
    }
    void TearDown() override { resetProcessState(); }
    // The line with `out` standing for a file in the temporary directory.
    int run(std::string line) {
        for (size_t at; (at = line.find("OUT")) != std::string::npos;)
            line.replace(at, 3, tmp.file("out"));
        return execute(nullptr, line.c_str());
    }
    const char *var(const char *name) { return getShellVariable(name); }
};

TEST_F(Executor, LineResults) {
    struct Case {
        const char *line;
        int result;
    } cases[] = {
        {"", 0},
        {"   \t ", 0},
        {"# option bogus", 0},
        {"  #", 0},
        {"rem anything >nodir/x", 0},
        {"option bogus >OUT", 1},
        {"option bogus >OUT & let a=1", 0},
        {"let a=1 & option bogus >OUT", 1},
        {"option bogus >OUT &", 0},
        {"let a=1 >", 1},
        {">", 1},
        {"let >nodir/f", 1},
        {"exit", RESULT_LEAVE_SHELL},
        {"EXIT now", RESULT_LEAVE_SHELL},
        {"let a=1 && exit || let b=1", RESULT_LEAVE_SHELL},
    };
    testing::internal::CaptureStderr();
    for (const Case &c : cases)
        EXPECT_EQ(run(c.line), c.result) << c.line;
    testing::internal::GetCapturedStderr();
}

TEST_F(Executor, ExitStopsTheWalkAtOnce) {
    EXPECT_EQ(run("let a=1 & exit & let b=1"), RESULT_LEAVE_SHELL);
    EXPECT_STREQ(var("a"), "1");
    EXPECT_EQ(var("b"), nullptr);
}

TEST_F(Executor, ConditionalTerminatorThatDoesNotHoldSkipsToTheNextThatMayRun) {
    // The skipped command leaves the result of the one before it, which the
    // next || or && tests.
    EXPECT_EQ(run("option bogus >OUT && let a=1 || let b=1"), 0);
    EXPECT_EQ(run("let c=1 || let d=1 && let e=1"), 0);
    EXPECT_EQ(run("option bogus >>OUT && let f=1"), 1);
    EXPECT_EQ(var("a"), nullptr);
    EXPECT_STREQ(var("b"), "1");
    EXPECT_STREQ(var("c"), "1");
    EXPECT_EQ(var("d"), nullptr);
    EXPECT_STREQ(var("e"), "1");
    EXPECT_EQ(var("f"), nullptr);
    EXPECT_EQ(test::readFile(tmp.file("out")),
              "bogus : no such option.\nbogus : no such option.\n");
}

TEST_F(Executor, SkippedGroupIsSkippedWhole) {
    // A group is one command: what it holds, its & and | among them, is
    // passed over with it, and so are its redirections.
    EXPECT_EQ(run("option bogus >OUT && (let g=1 & let h=1) || let i=1"), 0);
    EXPECT_EQ(run("let j=1 || (let k=1 & let l=1) & let m=1"), 0);
    EXPECT_EQ(run("let n=1 || ((let o=1) | let p=1) >OUT && let q=1"), 0);
    for (const char *name : {"g", "h", "k", "l", "o", "p"})
        EXPECT_EQ(var(name), nullptr) << name;
    for (const char *name : {"i", "j", "m", "n", "q"})
        EXPECT_STREQ(var(name), "1") << name;
    EXPECT_EQ(test::readFile(tmp.file("out")), "bogus : no such option.\n");
}

TEST_F(Executor, NoclobberEndsTheLineWithMinusOne) {
    tmp.write("out", "keep\n");
    opt::noclobber = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("let a=1 & let >OUT"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "File exists.\n");
    EXPECT_EQ(var("a"), nullptr); // refused before anything ran
    EXPECT_EQ(test::readFile(tmp.file("out")), "keep\n");
}

int throwsCantExpand(FILE *, Parameter &) {
    throw ChrBuffer::CantExpand();
}
int throwsBadAlloc(FILE *, Parameter &) {
    throw std::bad_alloc();
}
int throwsOther(FILE *, Parameter &) {
    throw 42;
}
int throwsLogic(FILE *, Parameter &) {
    throw std::logic_error("a broken promise");
}

// The internal error, after what was caught in a debug build.
std::string internalError(const std::string &caught) {
#ifndef NDEBUG
    return "trelk: caught: " + caught + "\nTrelk's internal error.\n";
#else
    (void)caught;
    return "Trelk's internal error.\n";
#endif
}
int setsRan(FILE *, Parameter &) {
    setVariable("RAN", "yes");
    return 0;
}

TEST_F(Executor, RunningOutOfMemoryEndsTheLineWithTheMemoryMessage) {
    static const Command failing[] = {{"full", throwsCantExpand}, {"nomem", throwsBadAlloc},
                                      {"odd", throwsOther},       {"logic", throwsLogic},
                                      {"ran", setsRan},           {nullptr, nullptr}};
    registerBuiltins(failing);
    struct Case {
        const char *line;
        std::string err;
    } cases[] = {
        {"full & ran", "Memory allocation error.\n"},
        {"nomem & ran", "Memory allocation error.\n"},
        {"odd & ran", internalError("an exception of no standard type")},
        {"logic & ran",
         internalError(std::string(typeid(std::logic_error).name()) + ": a broken promise")},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(c.line), -1) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.line;
        EXPECT_EQ(var("RAN"), nullptr) << c.line;
    }
    registerBuiltinCommands();
}

std::string nestLog;

std::string argument(const Parameter &param, int index) {
    StrBuffer out;
    copyArgument(param, index, out, 0);
    return out.text();
}

// nest K WORD: runs the line "nest K-1 wK-1 & record K-1" when K > 0, then
// looks whether its own words still read as they did.
int nests(FILE *, Parameter &param) {
    std::string level = argument(param, 1), word = argument(param, 2);
    int k = std::atoi(level.c_str());
    if (k > 0) {
        std::string inner = "nest " + std::to_string(k - 1) + " w" + std::to_string(k - 1) +
                            " & record " + std::to_string(k - 1);
        execute(nullptr, inner.c_str());
    }
    if (argument(param, 1) != level || argument(param, 2) != word)
        nestLog += "changed" + level + " ";
    return 0;
}
int records(FILE *, Parameter &param) {
    nestLog += argument(param, 1) + " ";
    return 0;
}

TEST_F(Executor, LinesRunFromInsideALineLeaveItsTextAsItWas) {
    static const Command rows[] = {{"nest", nests}, {"record", records}, {nullptr, nullptr}};
    registerBuiltins(rows);
    for (int depth : {0, 1, 7, 8, 9, 12}) {
        nestLog.clear();
        std::string line = "nest " + std::to_string(depth) + " w" + std::to_string(depth) +
                           " & record " + std::to_string(depth);
        EXPECT_EQ(run(line), 0);
        std::string expected;
        for (int k = 0; k <= depth; ++k)
            expected += std::to_string(k) + " ";
        EXPECT_EQ(nestLog, expected) << depth;
    }
    // A line after them, longer than any before, in the same kept storage.
    nestLog.clear();
    EXPECT_EQ(run("record " + std::string(200000, 'x')), 0);
    EXPECT_EQ(nestLog, std::string(200000, 'x') + " ");
    nestLog.clear();
    EXPECT_EQ(run("record short"), 0);
    EXPECT_EQ(nestLog, "short ");
    registerBuiltinCommands();
}

TEST_F(Executor, InterruptFlagIsClearedForEachLine) {
    signalInterrupt();
    EXPECT_TRUE(interruptSignalled());
    EXPECT_EQ(run("rem"), 0);
    EXPECT_FALSE(interruptSignalled());
}

TEST_F(Executor, VariableNamesKeepDoubleByteCharactersWhole) {
    // The second bytes here are 'b' and 'a': upper-casing them would name
    // other characters.
    const unsigned char shiftJis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(shiftJis);
    setenv("\x83\x61X", "from-env", 1);
    EXPECT_EQ(run("let \x83\x62x=1 & let \x83\x62X >OUT"), 0);
    EXPECT_EQ(test::readFile(tmp.file("out")), "\x83\x62X=1\n");
    EXPECT_STREQ(getVariable("\x83\x61x"), "from-env");
    unsetenv("\x83\x61X");
    resetCharTables();
}

TEST_F(Executor, DeclinedBuiltinWithoutProcessorFails) {
    // ver declines; with no processor to hand the line to, the line fails.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("ver"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Trelk Shell is 1.62++\ncompiled on Aug 20 2000\n");
}

} // namespace
} // namespace trelk
