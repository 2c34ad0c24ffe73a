#include "interpreter/backquote.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/alias.h"
#include "command/alias_table.h"
#include "command/lexer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/script_launch.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "state/variables.h"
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
    return test::takeText(substituteBackquotes(line.c_str()));
}

class Backquote : public ::testing::Test {
  protected:
    void SetUp() override {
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
        resetProcessState();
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
        // Quotes in the output are text: they neither group nor hide a
        // terminator from the caret.
        {"\"a&b\"\n", "echo `out f`", "echo ^\"a^&b^\" "},
        {"\"a b\" c", "echo `out f`", "echo ^\"a b^\" c"},
        // An escaped quote of the line opens nothing, so the output after it
        // is still outside quotes.
        {"x&y", "echo ^\"`out f`", "echo ^\"x^&y"},
        // A caret right before the back-quote takes the first character.
        {"&x&", "echo ^`out f`", "echo ^&x^&"},
        // In a file name carets mean nothing and only the first byte can end
        // it: a name that needs it is quoted instead.
        {"a&b c&d", "echo >`out f`", "echo >a&b c^&d"},
        {"&a b", "echo >`out f` x", "echo >\"&a\" b x"},
        {"q\"r", "echo >`out f`", "echo >\"q\"\"r\""},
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

// The pass's output and what it wrote on standard error.
struct Outcome {
    std::string text;
    bool failed;
    std::string errors;
};

Outcome substituteReporting(const std::string &line) {
    testing::internal::CaptureStderr();
    bool failed = false;
    char *text = substituteBackquotes(line.c_str(), &failed);
    Outcome o{text ? text : "<null>", failed, testing::internal::GetCapturedStderr()};
    std::free(text);
    return o;
}

TEST_F(Backquote, OutputThatDoesNotFitFailsTheLineAndTheCommandRunsToItsEnd) {
    // "echo " and 3996 characters fill the line exactly.
    Outcome fits = substituteReporting("echo `big 3996`");
    EXPECT_EQ(fits.text, "echo " + std::string(3996, 'x'));
    EXPECT_FALSE(fits.failed);
    EXPECT_EQ(fits.errors, "");

    Outcome cut = substituteReporting("echo `big 100000000` & del x");
    EXPECT_EQ(cut.text, "<null>");
    EXPECT_TRUE(cut.failed);
    EXPECT_EQ(
        cut.errors,
        "trelk: big 100000000: Too long output of back-quoted command; the line is not run.\n");
    EXPECT_TRUE(platform::fileExists(dir.file("done").c_str()));
    // Nothing after the cut runs either.
    EXPECT_EQ(record(), "big 3996 \nbig 100000000 \n");
}

TEST_F(Backquote, DoubleByteOutputStaysWhole) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    struct Row {
        const char *content;
        const char *line;
        const char *expected;
    } rows[] = {
        // 0x83 0x7C is one character whose second byte looks like a pipe.
        {"\x83\x7C|\n", "echo `out f`", "echo \x83\x7C^| "},
        // A lead byte that no trail byte follows is dropped: at the end it
        // would take the line's caret, before a & the caret written for it.
        {"x\x81", "echo `out f`^&touch P", "echo x^&touch P"},
        {"x\x81&y", "echo `out f`", "echo x^&y"},
        {"x\x81\n", "echo \"`out f`\"", "echo \"x\n\""},
        {"\x81\"a b\"", "echo `out f`", "echo ^\"a b^\""},
    };
    for (const Row &r : rows) {
        dir.write("f", r.content);
        EXPECT_EQ(substitute(r.line), r.expected) << r.line;
    }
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
    HeapText aliased(expandAliases("out f"));
    HeapText launched(launch_pass(aliased.get()));
    EXPECT_EQ(shown, std::string("--> `out f`\n--> `") + aliased.get() + "'\n--> `" +
                         launched.get() + "'\n");
}

TEST_F(Backquote, MegabyteLines) {
    dir.write("f", "v");
    std::string plain(1000000, 'a');
    EXPECT_EQ(substitute(plain), plain);
    // The line is past the limit already: the command runs, and the line,
    // which has no room for its output, fails.
    Outcome full = substituteReporting(plain + "`out f`");
    EXPECT_EQ(full.text, "<null>");
    EXPECT_TRUE(full.failed);
    EXPECT_NE(full.errors.find("Too long output"), std::string::npos);
    EXPECT_EQ(record().rfind("out f", 0), 0u);
    // One argument of a process is limited to 128 KiB on Linux.
    std::string command = "`out f" + std::string(100000, ' ');
    EXPECT_EQ(substitute(command), "v");
}

} // namespace
} // namespace trelk
