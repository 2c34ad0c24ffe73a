/*
 * Runs alias and unalias command lines through their handlers and checks the result, the two
 * captured streams and the alias table behind them. Definitions go in through the alias command
 * itself and are read back either straight from the table or from a listing, so parsing and
 * printing can be told apart when a test fails. The table is shared by the whole process, so the
 * fixture empties it before and after a test. Redirection tests write into the fixture's temporary
 * directory.
 */
#include "builtins/alias.h"
#include "command/alias_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command/lexer.h"
#include "support/builtin_run.h"
#include "support/support.h"

namespace trelk {
namespace {

using test::Outcome;

class AliasCommands : public ::testing::Test {
  protected:
    void SetUp() override { resetAliases(); }
    void TearDown() override { resetAliases(); }

    // Runs one command line through a handler, capturing both streams.
    Outcome run(const std::string &line) {
        // rfind with position 0 can match only at the start of the line, so an alias line that
        // mentions unalias further on still goes to aliasCommand.
        return test::runBuiltinLine(line,
                                    line.rfind("unalias", 0) == 0 ? unaliasCommand : aliasCommand);
    }

    void define(const std::string &definition) {
        // A successful definition is silent; checking that here makes a refused one show up by its
        // text, not as a puzzling value later.
        Outcome o = run("alias " + definition);
        EXPECT_EQ(o.result, 0) << definition;
        EXPECT_EQ(o.out + o.err, "") << definition;
    }

    std::string value(const char *name) {
        // Asks the table directly, so the quoting a listing adds plays no part. The marker keeps a
        // missing alias apart from one with an empty value.
        const Alias *a = aliasTable().find(name);
        return a ? a->value : "<none>";
    }

    test::TempDir dir;
};

TEST_F(AliasCommands, EmptyTableListsNothing) {
    Outcome o = run("alias");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST_F(AliasCommands, DefinitionForms) {
    struct Case {
        const char *line;
        const char *name;
        const char *value;
    } cases[] = {
        {"alias ll ls -l", "ll", "ls -l"},
        {"alias ll=ls -l", "ll", "ls -l"},
        {"alias ll= ls -l", "ll", "ls -l"},
        {"alias ll = ls", "ll", "= ls"},
        // The canonical form of a command ends in a blank; it is no part
        // of the value, but a blank escaped with a caret is.
        {"alias ll=ls -l   ", "ll", "ls -l"},
        {"alias ll=a^ ", "ll", "a^ "},
        {"alias q=say \"\"hi\"\" \"x y\"", "q", "say \"hi\" x y"},
        {"alias t=\"a & b\"", "t", "a & b"},
        {"alias x=ls & echo b", "x", "ls"},
    };
    for (const Case &c : cases) {
        // Several cases define ll again; without this a value left by the case before could pass
        // for the new one.
        resetAliases();
        // Skips the six characters of "alias ", which define puts back.
        define(c.line + 6);
        EXPECT_EQ(value(c.name), c.value) << c.line;
    }
}

TEST_F(AliasCommands, DefiningOpensNoRedirectionFile) {
    // The value runs to the terminator, redirection included.
    std::string out = dir.file("out");
    define("x=ls > " + out);
    EXPECT_EQ(value("x"), "ls > " + out);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(AliasCommands, ListingShowsEveryAliasInTableOrder) {
    // "ab" and "ba" share a bucket; the later definition heads its chain.
    ASSERT_EQ(aliasTable().bucketOf("ab"), aliasTable().bucketOf("ba"));
    // The expected listing rests on these bucket positions, so a changed hash stops the test here.
    // With them, a comes first though defined last, and ba precedes ab.
    ASSERT_LT(aliasTable().bucketOf("a"), aliasTable().bucketOf("ab"));
    define("ab=first");
    define("ba=second");
    define("a=ls -F");
    Outcome o = run("alias");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "a=\"ls -F\"\nba=\"second\"\nab=\"first\"\n");
}

TEST_F(AliasCommands, RedefiningReplacesTheValue) {
    define("ll=ls");
    define("ll=ls -l");
    EXPECT_EQ(run("alias").out, "ll=\"ls -l\"\n");
}

TEST_F(AliasCommands, SourceFormReadsBackToTheSameValue) {
    define("q=say \"\"hi\"\" there\"\"");
    define("e=\"echo [%1]\"");
    // A further letter after s changes nothing in the listing.
    for (const char *option : {"-s", "-sx"}) {
        Outcome o = run(std::string("alias ") + option);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.out, "alias e=\"echo [%1]\"\nalias q=\"say \"\"hi\"\" there\"\"\"\n") << option;
    }
    std::string listing = run("alias -s").out;
    std::string before = value("q");
    resetAliases();
    // Feeds the listing back line by line. For `alias e="echo [%1]"` the newline is at 19, so 13
    // characters from position 6 on are defined again.
    for (size_t start = 0, stop; (stop = listing.find('\n', start)) != std::string::npos;
         start = stop + 1)
        define(listing.substr(start + 6, stop - start - 6));
    EXPECT_EQ(value("q"), before);
    EXPECT_EQ(value("e"), "echo [%1]");
}

TEST_F(AliasCommands, ShowingOneAlias) {
    define("ll=ls -l");
    // An equals sign with nothing but blanks after it shows the alias and does not empty it.
    for (const char *line : {"alias ll", "alias ll=", "alias ll = "}) {
        Outcome o = run(line);
        EXPECT_EQ(o.result, 0) << line;
        EXPECT_EQ(o.out, "ll=\"ls -l\"\n") << line;
    }
    // An unknown name is no error here, while unalias returns 1 for it. Names are matched by case,
    // so LL finds nothing either.
    Outcome o = run("alias nosuch");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(run("alias LL").out, "");
}

TEST_F(AliasCommands, Unalias) {
    define("ll=ls -l");
    define("LL=dir");
    struct Case {
        const char *line;
        int result;
        const char *err;
    } cases[] = {
        {"unalias", 0, ""},
        {"unalias nosuch", 1, "unalias: nosuch: No such alias.\n"},
        {"unalias \"ll\"", 1, "unalias: ll: No such alias.\n"},
        {"unalias ll extra", 0, ""},
        {"unalias ll", 1, "unalias: ll: No such alias.\n"},
    };
    // The cases share one table and depend on their order: `unalias ll extra` removes ll, its
    // second word being ignored, and the last case then finds it gone.
    for (const Case &c : cases) {
        Outcome o = run(c.line);
        EXPECT_EQ(o.result, c.result) << c.line;
        EXPECT_EQ(o.err, c.err) << c.line;
    }
    EXPECT_EQ(value("ll"), "<none>");
    EXPECT_EQ(value("LL"), "dir");
}

TEST_F(AliasCommands, ListingFollowsTheOutputRedirection) {
    define("ll=ls -l");
    Outcome o = run("alias >" + dir.file("out"));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(test::readFile(dir.file("out")), "ll=\"ls -l\"\n");
    o = run("alias -s >>" + dir.file("out"));
    EXPECT_EQ(test::readFile(dir.file("out")), "ll=\"ls -l\"\nalias ll=\"ls -l\"\n");
}

TEST_F(AliasCommands, OutputThatCannotBeOpenedFails) {
    define("ll=ls -l");
    for (const char *line : {"alias", "alias -s"}) {
        std::string text = std::string(line) + " >" + dir.file("no/such/out");
        Outcome o = run(text);
        EXPECT_EQ(o.result, 1) << line;
        EXPECT_EQ(o.err, "alias: Can't open output-redirect/pipe.\n") << line;
    }
    // A file and a pipe both claim the output. The line must be refused before the file is
    // created, which the access check confirms.
    Outcome o = run("alias >" + dir.file("x") + " | more");
    EXPECT_EQ(o.result, 1);
    EXPECT_NE(o.err.find("Ambiguous Output Redirect\n"), std::string::npos);
    EXPECT_NE(access(dir.file("x").c_str(), F_OK), 0);
}

} // namespace
} // namespace trelk
