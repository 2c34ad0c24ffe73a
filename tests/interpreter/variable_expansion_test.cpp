#include "interpreter/variable_expansion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "platform/environment.h"
#include "state/variables.h"
#include "support/support.h"

namespace trelk {
namespace {

// A null result reads as "<null>" here, which keeps it apart from an empty string;
// EmptyResultIsNull relies on that.
std::string expand(const std::string &line) {
    return test::takeText(expand_variables(line.c_str()));
}

using Options = std::vector<std::pair<int *, int>>;

struct Case {
    const char *line;
    const char *expected;
    Options options = {};
};

class VariableExpansion : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() { resetProcessState(); }

    // Shell variables come before the environment, so they control every
    // lookup the pass makes.
    static void standardVariables() {
        setVariable("HOME", "/home/u");
        setVariable("F", "c:\\dir\\name.txt");
        // The colon is part of this name. x is no modifier letter, so %F:x% finds this variable,
        // while %F:hx%, neither a modifier nor a set name, expands to nothing.
        setVariable("F:X", "literal");
        setVariable("V", "val");
        setVariable("SYSTEM_INI", "c:\\os2\\system.ini");
    }

    static void expectAll(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            resetOptions();
            for (auto &[option, value] : c.options)
                *option = value;
            EXPECT_EQ(expand(c.line), c.expected) << "line: " << c.line;
        }
    }
};

TEST_F(VariableExpansion, PercentNamesAndModifiers) {
    standardVariables();
    // Names match in any case. Double quotes keep %V% as it is; single quotes do not, and with the
    // option on a double quote inside them is plain text, so it does not stop the expansion.
    expectAll({
        {"@echo hi", "echo hi"},
        {"echo %v% %V%", "echo val val"},
        {"echo 100%%", "echo 100%"},
        {"echo %TRELK_TEST_UNSET%", "echo "},
        {"echo %F:h%", "echo c:\\dir\\"},
        {"echo %F:t%", "echo name.txt"},
        {"echo %F:r%", "echo c:\\dir\\name"},
        {"echo %F:e%", "echo .txt"},
        {"echo %f:T%", "echo name.txt"},
        {"echo %F:x%", "echo literal"},
        {"echo %F:hx%", "echo "},
        {"echo %TRELK_TEST_UNSET:h%", "echo "},
        {"echo \"%V%\" %V%", "echo \"%V%\" val"},
        {"echo '%V%'", "echo 'val'"},
        {"echo '%V%'", "echo 'val'", {{&opt::single_quote, 1}}},
        {"echo '\"%V%'", "echo '\"val'", {{&opt::single_quote, 1}}},
        // An unclosed name runs to the end of the line.
        {"echo a %V", "echo a val"},
        {"echo %F:t", "echo name.txt"},
        {"echo 5%", "echo 5%"},
        {"echo %V%...", "echo val..."},
    });
}

TEST_F(VariableExpansion, UnclosedPercentNeverSwallowsBlanksOrTerminators) {
    standardVariables();
    // A name with no closing percent is taken only if it reaches the end of the line with no
    // blank, quote or terminator on the way. In %V%% the second percent closes V, and the third
    // stands before a blank, so it stays: val%.
    expectAll({
        {"echo 50% off & echo next", "echo 50% off & echo next"},
        {"echo 50%&del x", "echo 50%&del x"},
        {"echo %V|more", "echo %V|more"},
        {"echo %V>f", "echo %V>f"},
        {"echo %V ; b", "echo %V &; b"},
        {"echo a%\"b c\"", "echo a%\"b c\""},
        {"cd %F:", "cd %F:"},
        // A closed name is looked up as before, blanks and all.
        {"echo %V%% off", "echo val% off"},
    });
}

TEST_F(VariableExpansion, SemicolonAfterBlankBecomesSequentialTerminator) {
    // A ; counts when a blank precedes it outside double quotes, and one right after it counts
    // too, so a ;; b gives two &;.
    expectAll({
        {"a ; b", "a &; b"},
        {"a;b", "a;b"},
        {"a ;; b", "a &;&; b"},
        {"echo \"a ; b\"", "echo \"a ; b\""},
        {"a ; b", "a ; b", {{&opt::semicolon, 0}}},
    });
}

TEST_F(VariableExpansion, DotsAtWordStartBecomeParentChains) {
    // At the start of a word n dots give n - 1 parents: three become ../.., four ../../.. and two
    // stay as they are.
    expectAll({
        {"cd ...", "cd ../.."},
        {"cd ....", "cd ../../.."},
        {"cd ... ..", "cd ../.. .."},
        {"cd x...", "cd x..."},
        {"cd \"...\"", "cd \"...\""},
        {"cd ..", "cd .."},
        {"cd ...", "cd ...", {{&opt::dots, 0}}},
    });
}

TEST_F(VariableExpansion, TildeForms) {
    standardVariables();
    // With this option off a tilde needs a slash or backslash after it. With it on, a bare ~ is
    // the home directory and ~bob a sibling of it, /home/u/../bob.
    const Options bare = {{&opt::tilda_without_root, 1}};
    expectAll({
        {"cd ~/src", "cd /home/u/src"},
        {"cd ~\\src\\a", "cd /home/u/src/a"},
        {"cd ~", "cd ~"},
        {"cd ~bob", "cd ~bob"},
        {"cd a~b", "cd a~b"},
        {"cd \"~/x\"", "cd \"~/x\""},
        {"cd ~", "cd /home/u", bare},
        {"cd ~bob", "cd /home/u/../bob", bare},
        {"cd ~:/os2", "cd c:/os2", bare},
        {"cd ~/a ; b", "cd /home/u/a &; b"},
        {"cd ~/a\\b %V%", "cd /home/u/a\\b val", {{&opt::slash_to_backslash_after_tilda, 0}}},
        {"cd ~/%V%", "cd /home/u/%V%"},
        // The copy after the tilde follows the quotes of its word: a ; in
        // them stays, and the next word still starts outside quotes.
        {"echo ~/\"a ;b\" ~/c", "echo /home/u/\"a ;b\" /home/u/c"},
        {"echo ~/\"a\"b c ; d", "echo /home/u/\"a\"b c &; d"},
        {"echo ~/a^\" ~/c", "echo /home/u/a^\" /home/u/c"},
        {"echo ~/'a b' ~/c", "echo /home/u/'a b' /home/u/c", {{&opt::single_quote, 1}}},
        {"echo ~/\"a b", "echo /home/u/\"a b"},
        {"cd ~/src", "cd ~/src", {{&opt::tilda_home, 0}}},
    });
    // A null value drops the shell variable; the environment has to lose the name as well, since
    // lookups fall back to it.
    setVariable("SYSTEM_INI", nullptr);
    setVariable("HOME", nullptr);
    platform::unsetEnv("SYSTEM_INI");
    // Copied before unsetEnv, which may end the life of the string getEnv returned.
    std::string home = platform::getEnv("HOME") ? platform::getEnv("HOME") : "";
    platform::unsetEnv("HOME");
    expectAll({
        {"cd ~:/os2", "cd ?:/os2", bare},
        {"cd ~/x", "cd /x"},
    });
    if (!home.empty())
        platform::setEnv("HOME", home.c_str());
}

// A value goes into the line as text: each character the lexer or a later
// pass would act on is escaped, quoted or doubled; only its blanks separate
// words and its wildcards stay wild. `%` in it is never looked up again.
TEST_F(VariableExpansion, ValuesAreWrittenAsText) {
    standardVariables();
    setVariable("A", "a&b|c<d>e");
    setVariable("Q", "a\"b^c");
    setVariable("G", "(x) `y`");
    setVariable("W", "ls -l *.c");
    setVariable("N", "x!%V%");
    setVariable("E", "");
    const Options backquote = {{&opt::backquote, 1}};
    const Options singles = {{&opt::backquote, 1}, {&opt::single_quote, 1}};
    expectAll({
        {"echo %A%", "echo a^&b^|c^<d^>e"},
        {"echo %Q%", "echo a^\"b^^c"},
        {"echo %G%", "echo ^(x^) ``y``", backquote},
        {"echo %G%", "echo ^(x^) `y`", {{&opt::backquote, 0}}},
        {"%W%", "ls -l *.c"},
        {"echo %N%", "echo x!%V%"},
        {"echo [%E%] %E% x", "echo []  x"},
        // Next to the line's own quotes and carets.
        {"echo \"q\"%A%\"r\"", "echo \"q\"a^&b^|c^<d^>e\"r\""},
        {"echo ^%A%", "echo a^&b^|c^<d^>e"},
        {"echo %A%2>x", "echo a^&b^|c^<d^>e2>x"},
        // In a redirection's file name, where a caret is text.
        {"echo x >%A%", "echo x >a&b|c<d>e"},
        {"echo x > %Q%", "echo x > \"a\"\"b^c\""},
        // let reads carets as text: its values go in quotes.
        {"let L=%A%", "let L=\"a&b|c<d>e\""},
        {"echo x & LET L=%Q% %V%", "echo x & LET L=\"a\"\"b^c\" val"},
        {"echo let=%A%", "echo let=a^&b^|c^<d^>e"},
        // In single quotes, which the back-quote pass makes double ones.
        {"echo '%N%' '%G%'", "echo 'x!%V%' '(x) ``y``'", singles},
        {"echo '%V%'", "echo 'val'", singles},
    });
    setVariable("X", "a'b");
    expectAll({
        {"echo '%X%'", "echo 'a'^''b'", singles},
        {"echo %X%", "echo a^'b", singles},
    });
    setVariable("HOME", "/h&o me");
    expectAll({
        {"cd ~/a", "cd /h^&o^ me/a"},
        {"cd ~bob", "cd /h^&o^ me/../bob", {{&opt::tilda_without_root, 1}}},
    });
}

TEST_F(VariableExpansion, DoubleByteCharactersStayWhole) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    setVariable("HOME", "/home/u");
    // 0x95 0x5C is one character whose second byte looks like a backslash.
    expectAll({
        {"cd ~/\x95\x5C/x", "cd /home/u/\x95\x5C/x"},
        {"cd ~\x95\x5C", "cd /home/u/../\x95\x5C", {{&opt::tilda_without_root, 1}}},
    });
}

TEST_F(VariableExpansion, ValueEndingInALoneLeadByteNeverPairsWithTheLine) {
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    // The lone 0x81 is dropped from the value: %L%x gives xx, not a pair made of 0x81 and x.
    setVariable("L", "x\x81");
    setVariable("P", "x\x83\x5C");
    setVariable("HOME", "/h\x81");
    // ^ is a valid trail byte: a lead byte left at the end of the value
    // would take it and leave the & a terminator.
    expectAll({
        {"echo %L%^&touch P", "echo x^&touch P"},
        {"echo %L%x", "echo xx"},
        {"echo %P%^&y", "echo x\x83\x5C^&y"},
        {"cd ~/^&x", "cd /h/^&x"},
    });
}

TEST_F(VariableExpansion, EmptyResultIsNull) {
    setVariable("E", "");
    EXPECT_EQ(expand(""), "<null>");
    EXPECT_EQ(expand("@"), "<null>");
    EXPECT_EQ(expand("%E%"), "<null>");
}

TEST_F(VariableExpansion, MegabyteLines) {
    standardVariables();
    std::string words, expected;
    while (words.size() < 1000000) {
        words += "%V% ... ~/a ; ";
        expected += "val ../.. /home/u/a &; ";
    }
    EXPECT_EQ(expand(words), expected);

    std::string unclosed = "echo %" + std::string(1000000, 'n');
    EXPECT_EQ(expand(unclosed), "echo ");
    std::string dots = "cd " + std::string(1000000, '.');
    // After "cd ", the first two dots stay as they are and every later one adds the three
    // characters /.. to them; four dots would give 2 + 2 * 3 = 8.
    EXPECT_EQ(expand(dots).size(), 3 + 2 + (1000000 - 2) * 3);
}

TEST(PathModifier, Letters) {
    // Only the last dot of the last component starts an extension: /a.b/c has none, and c.tar.gz
    // loses just .gz. A known letter with nothing to return gives an empty string, an unknown one
    // null.
    struct Row {
        const char *value;
        char letter;
        const char *expected; // null: not a modifier
    } rows[] = {
        {"c:\\dir\\name.txt", 'h', "c:\\dir\\"},
        {"c:\\dir\\name.txt", 'T', "name.txt"},
        {"/a.b/c", 'r', "/a.b/c"},
        {"/a.b/c.tar.gz", 'r', "/a.b/c.tar"},
        {"/a.b/c.tar.gz", 'e', ".gz"},
        {"name", 'e', ""},
        {"name", 'h', ""},
        {"dir/", 't', ""},
        {"c:name.txt", 'h', "c:"},
        {"x", 'q', nullptr},
    };
    for (const Row &r : rows) {
        // path_modifier takes a writable buffer, so it gets a copy, which has to outlive the
        // comparison in case the result points into it.
        std::string copy = r.value;
        const char *got = path_modifier(&copy[0], r.letter);
        if (r.expected == nullptr)
            EXPECT_EQ(got, nullptr) << r.value << ':' << r.letter;
        else
            EXPECT_STREQ(got, r.expected) << r.value << ':' << r.letter;
    }
}

} // namespace
} // namespace trelk
