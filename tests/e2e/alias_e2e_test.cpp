// alias and unalias as a user sees them: lines piped into the shell.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace trelk {
namespace {

// The file check looks in the session's own directory, where relative names used by the shell's
// commands end up.
class AliasSession : public test::ShellSession {
  protected:
    bool exists(const std::string &name) { return access(dir.file(name).c_str(), F_OK) == 0; }
};

TEST_F(AliasSession, DefineListAndShow) {
    test::RunResult r = shell("alias\nalias ls=ls -F\nalias\nalias ls\nalias nosuch\n");
    // Only two of the four listings print: the first finds an empty table and the last an unknown
    // name, and neither counts as an error.
    EXPECT_EQ(r.out, "ls=\"ls -F\"\nls=\"ls -F\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(AliasSession, ReferencesAsTheUserSeesThem) {
    dir.write("a.c", "");
    dir.write("b.c", "");
    struct Case {
        const char *definition;
        const char *use;
        const char *expected;
    } cases[] = {
        {"alias ll=echo ll", "ll x  y", "ll x y\n"},
        {"alias e=\"echo [%1] [%2]\"", "e a", "[a] []\n"},
        {"alias z=\"echo %0 %2*\"", "z a b c", "z b c\n"},
        {"alias p=\"echo 100%%\"", "p", "100%\n"},
        {"alias c=\"echo %1%/sub\"", "c dir\\", "dir\\sub\n"},
        {"alias w=\"echo %+*\"", "w *.c", "a.c b.c\n"},
        {"alias q=\"echo %*\"", "q a^&b", "a&b\n"},
        // The alias's output is not expanded again: no loop.
        {"alias echo=echo X", "echo a", "X a\n"},
        {"alias ll=echo ll", "LL x", ""},
    };
    // In "z a b c", %0 gives z and %2* gives the words from the second on, hence "z b c". The
    // separator after %1% is not doubled when the argument already ends in one. Alias names are
    // case sensitive, so LL does not reach ll and prints nothing.
    for (const Case &c : cases) {
        test::RunResult r = shell(std::string(c.definition) + "\n" + c.use + "\n");
        EXPECT_EQ(test::trimLines(r.out), c.expected) << c.definition << " / " << c.use;
    }
}

// If an & inside an argument became active after it is put into the definition, touch would run
// and create PWNED. The output shows that the text survived, and the missing file shows that
// nothing ran.
TEST_F(AliasSession, HostileArgumentsStayText) {
    struct Case {
        const char *definition;
        const char *use;
        const char *expected;
    } cases[] = {
        {"alias e=\"echo [%1]\"", "e \"a&touch PWNED\"", "[a&touch PWNED]\n"},
        {"alias e=\"echo [%1]\"", "e a^&touch^ PWNED", "[a&touch PWNED]\n"},
        {"alias f=\"echo %2*\"", "f x \"y&touch PWNED\"", "y&touch PWNED\n"},
        {"alias g=\"echo %@\"", "g \"a&touch PWNED\"", "a&touch PWNED\n"},
        {"alias h=\"echo %1:t\"", "h \"a&touch PWNED\"", "a&touch PWNED\n"},
        {"alias n=\"echo %1@\"", "n a \"b&touch PWNED\"", "a b&touch PWNED\n"},
        {"alias c=\"echo %1%/sub\"", "c dir\\", "dir\\sub\n"},
    };
    for (const Case &c : cases) {
        test::RunResult r = shell(std::string(c.definition) + "\n" + c.use + "\n");
        EXPECT_EQ(test::trimLines(r.out), c.expected) << c.definition << " / " << c.use;
        EXPECT_EQ(r.err, "") << c.definition << " / " << c.use;
        EXPECT_FALSE(exists("PWNED")) << c.definition << " / " << c.use;
    }
}

TEST_F(AliasSession, Unalias) {
    test::RunResult r = shell(
        "alias q=echo Q\nq\nunalias q\nq\nunalias nosuch || echo failed\nunalias && echo ok\n");
    // The second q fails because its alias is gone. An unknown name makes unalias fail, so the ||
    // part runs; unalias without names succeeds, so the && part runs.
    EXPECT_EQ(test::trimLines(r.out), "Q\nfailed\nok\n");
    EXPECT_NE(r.err.find("q: command not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unalias: nosuch: No such alias.\n"), std::string::npos) << r.err;
    r = shell("alias LL=dir\nunalias ll\nalias\n");
    EXPECT_EQ(r.out, "LL=\"dir\"\n");
    EXPECT_EQ(r.err, "unalias: ll: No such alias.\n");
}

TEST_F(AliasSession, ListingIsPipedIntoTheRestOfTheLine) {
    // Table order is z before aa; the consumer sorts them.
    test::RunResult r = shell("alias z=1\nalias aa=2\nalias | sort\nalias\n");
    // The first two lines are the sorted ones and the last two the plain listing, so the shell
    // finishes the consumer before it reads the next line.
    EXPECT_EQ(r.out, "aa=\"2\"\nz=\"1\"\nz=\"1\"\naa=\"2\"\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(AliasSession, RedirectedAndPipedOutputIsRefused) {
    // The alias gives the listing something to print, so empty output means it was held back.
    test::RunResult r = shell("alias z=1\nalias >x | more\n");
    EXPECT_NE(r.err.find("Ambiguous Output Redirect\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists("x"));
}

TEST_F(AliasSession, SourceFormListingRecreatesTheAliases) {
    test::RunResult r = shell("alias q=say \"\"hi\"\" \"a  b\"\nalias -s >saved\n");
    ASSERT_EQ(r.err, "");
    std::string saved = test::readFile(dir.file("saved"));
    // Defining the alias drops the quotes around "a  b" but keeps both blanks, and each doubled
    // quote stands for one. The listing doubles those again inside its own outer quotes.
    EXPECT_EQ(saved, "alias q=\"say \"\"hi\"\" a  b\"\n");
    // This is a new run of the shell, so the alias can only come from the saved line.
    r = shell(saved + "alias\n");
    EXPECT_EQ(r.out, "q=\"say \"hi\" a  b\"\n");
}

TEST_F(AliasSession, NoclobberAppliesToAliasedCommands) {
    dir.write("f", "old\n");
    test::RunResult r = shell("alias say=echo hi\nsay >f\nsay >>f\nsay >new\n", {"--noclobber+"});
    EXPECT_NE(r.err.find("File exists.\n"), std::string::npos) << r.err;
    // The plain write was refused and left "old" in place; only the appended line was added.
    EXPECT_EQ(test::trimLines(test::readFile(dir.file("f"))), "old\nhi\n");
    EXPECT_EQ(test::trimLines(test::readFile(dir.file("new"))), "hi\n");
}

} // namespace
} // namespace trelk
