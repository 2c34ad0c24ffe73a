#include "interpreter/backquote.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/alias.h"
#include "command/alias_table.h"
#include "command/lexer.h"
#include "command/variables.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/script_launch.h"
#include "platform/platform.h"
#include "support/support.h"

namespace trelk {
namespace {

// A stand-in processor: it records every text it is given and knows two
// commands, `out FILE` (prints the file) and `big N` (prints N bytes, then
// leaves a mark that it ran to the end).
const char STAND_IN[] = R"(#!/bin/sh
[ "$1" = /C ] || exit 2
here=$(dirname "$0")
printf '%s\n' "$2" >> "$here/record"
set -- $2
case "$1" in
  out) cat "$here/$2" ;;
  big) head -c "$2" /dev/zero | tr '\000' x; : > "$here/done" ;;
esac
exit 0
)";

std::string substitute(const std::string &line) {
    char *text = substituteBackquotes(line.c_str());
    std::string result = text ? text : "<null>";
    std::free(text);
    return result;
}

class Backquote : public ::testing::Test {
  protected:
    void SetUp() override {
        resetOptions();
        resetAliases();
        resetCharTables();
        const char *old = platform::getEnv("COMSPEC");
        savedComspec = old ? old : "";
        hadComspec = old != nullptr;
        platform::setEnv("COMSPEC", dir.write("processor", STAND_IN, 0755).c_str());
    }
    void TearDown() override {
        if (hadComspec)
            platform::setEnv("COMSPEC", savedComspec.c_str());
        else
            platform::unsetEnv("COMSPEC");
        resetOptions();
        resetAliases();
        resetCharTables();
    }

    std::string record() const { return test::readFile(dir.file("record")); }

    test::TempDir dir;
    std::string savedComspec;
    bool hadComspec = false;
};

TEST_F(Backquote, OutputIsMadeSafeForTheLexer) {
    struct Row {
        const char *content;
        const char *line;
        const char *expected;
    } rows[] = {
        {"a b\n", "echo `out f`", "echo a b "},
        {"x & y | z\n", "echo `out f` & echo b", "echo x ^& y ^| z  & echo b"},
        {"a<b>c^d", "echo `out f`", "echo a^<b^>c^^d"},
        {"l1\n\n  \tl2\n", "echo `out f`!", "echo l1 l2 !"},
        {"l1\nl2 & x\n", "echo \"`out f`\"", "echo \"l1\nl2 & x\n\""},
        // A quote in the output must not close the line's quotes.
        {"a\" & b \"", "echo \"`out f`\"", "echo \"a\"\" & b \"\"\""},
        {"", "a `out f` b", "a  b"},
        {"tail\n", "echo `out f", "echo tail "},
    };
    for (const Row &r : rows) {
        dir.write("f", r.content);
        EXPECT_EQ(substitute(r.line), r.expected) << r.line << " with " << r.content;
    }
}

TEST_F(Backquote, NulInOutputIsDropped) {
    dir.write("f", std::string("a\0b\n", 4));
    EXPECT_EQ(substitute("echo `out f` c"), "echo ab  c");
}

TEST_F(Backquote, QuotingOfTheLineAndTheCommand) {
    struct Row {
        const char *line;
        const char *expected;
        int singleQuote;
    } rows[] = {
        {"echo ``x``", "echo `x`", 0},
        {"echo 'a \"b\"'", "echo 'a \"b\"'", 0},
        {"echo 'a \"b\"'", "echo \"a \\\"b\\\"\"", 1},
        {"echo '`x`'", "echo \"`x`\"", 1},
    };
    for (const Row &r : rows) {
        opt::single_quote = r.singleQuote;
        EXPECT_EQ(substitute(r.line), r.expected) << r.line;
    }
    EXPECT_EQ(record(), "") << "nothing may run";
}

TEST_F(Backquote, CommandGoesThroughAliasesAndTheLaunchPass) {
    dir.write("f", "v\n");
    Parameter def("alias o out");
    parse(def);
    ASSERT_EQ(aliasCommand(nullptr, def), 0);
    EXPECT_EQ(substitute("echo `o f`"), "echo v ");
    EXPECT_EQ(substitute("echo `x ``y`` |& z 'q'`"), "echo ");
    // The alias pass re-spaces the command; what matters is what reached it.
    std::string seen = record();
    EXPECT_EQ(seen.rfind("out f", 0), 0u) << seen;
    EXPECT_NE(seen.find("\nx `y` 2>&1 |"), std::string::npos) << seen;
    EXPECT_NE(seen.find("z \"q\""), std::string::npos) << seen;
}

TEST_F(Backquote, LongOutputIsCutButTheCommandRunsToItsEnd) {
    std::string got = substitute("echo `big 100000000` end");
    EXPECT_EQ(got, "echo " + std::string(3996, 'x') + " end");
    EXPECT_TRUE(platform::fileExists(dir.file("done").c_str()));
}

TEST_F(Backquote, DoubleByteOutputStaysWhole) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    // 0x83 0x7C is one character whose second byte looks like a pipe.
    dir.write("f", "\x83\x7C|\n");
    EXPECT_EQ(substitute("echo `out f`"), "echo \x83\x7C^| ");
}

TEST_F(Backquote, ProcessorThatCannotStartDropsTheCommand) {
    platform::setEnv("COMSPEC", dir.file("missing").c_str());
    EXPECT_EQ(substitute("a `out f` b"), "a  b");
}

TEST_F(Backquote, DebugShowsEachStage) {
    dir.write("f", "v");
    opt::debug = 1;
    testing::internal::CaptureStdout();
    std::string got = substitute("echo `out f`");
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, "echo v");
    char *aliased = expandAliases("out f");
    char *launched = launch_pass(aliased);
    EXPECT_EQ(shown, std::string("--> `out f`\n--> `") + aliased + "'\n--> `" + launched + "'\n");
    std::free(aliased);
    std::free(launched);
}

TEST_F(Backquote, MegabyteLines) {
    dir.write("f", "v");
    std::string plain(1000000, 'a');
    EXPECT_EQ(substitute(plain), plain);
    // The line is past the limit already: the command runs, its output is dropped.
    EXPECT_EQ(substitute(plain + "`out f`"), plain);
    EXPECT_EQ(record().rfind("out f", 0), 0u);
    // One argument of a process is limited to 128 KiB on Linux.
    std::string command = "`out f" + std::string(100000, ' ');
    EXPECT_EQ(substitute(command), "v");
}

} // namespace
} // namespace trelk
