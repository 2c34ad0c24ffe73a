// The expansion passes as a user meets them: lines piped into the built
// shell, external commands run by the real command processor.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "support/support.h"

namespace trelk {
namespace {

// Shell session whose environment also names a scripts directory under the test directory and a
// variable V with the value val. Both are added after the base set-up, and a test may replace them
// before it calls shell(), as the one with odd script paths does.
class ExpansionE2E : public test::ShellSession {
  protected:
    void SetUp() override {
        ShellSession::SetUp();
        options.env["SCRIPTPATH"] = dir.path() + "/scripts";
        options.env["V"] = "val";
    }
};

// Returns the lines that begin with prefix, without their newlines and in order. For
// "PASS-0:{a}\nb" and "PASS-" the first newline is at 10, so the first line is kept; the next
// search starts at 11 and yields "b", which is dropped.
std::vector<std::string> linesStartingWith(const std::string &text, const std::string &prefix) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text after the last newline still counts as a line. start then becomes text.size() + 1,
        // which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // rfind with position 0 can match only at the very start, so this is a starts-with test.
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

TEST_F(ExpansionE2E, DebugShowsSixPassesOfOneLine) {
    auto r = shell("option +debug\necho %V% ~/x ... a ; echo b\n");
    ASSERT_FALSE(r.timedOut);
    auto passes = linesStartingWith(r.out, "PASS-");
    // This has to be an ASSERT: the checks below index passes up to 5 and would read past the end
    // of a shorter vector.
    ASSERT_EQ(passes.size(), 6u) << r.out;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(passes[i].rfind("PASS-" + std::to_string(i) + ":{", 0), 0u) << passes[i];
    EXPECT_EQ(passes[0], "PASS-0:{echo %V% ~/x ... a ; echo b}");
    // By this pass %V% has become val, ~ the home directory, `...` has become `../..`, and the
    // bare ; is written as the separator `&;`.
    EXPECT_EQ(passes[2], "PASS-2:{echo val " + dir.path() + "/x ../.. a &; echo b}");
    // The `&;` form is still there in pass 4 and gone after pass 5, so these two lines pin down
    // which pass takes it out.
    EXPECT_NE(passes[4].find("&;"), std::string::npos) << passes[4];
    EXPECT_EQ(passes[5].find("&;"), std::string::npos) << passes[5];
    // The newline at the front ties the match to the start of an output line, so the same text
    // inside a PASS- line can't satisfy it.
    EXPECT_NE(r.out.find("\nval " + dir.path() + "/x ../.. a\nb\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(ExpansionE2E, InterpreterScriptRunsAndIsCached) {
    dir.write("scripts/tool", "#!/bin/sh\necho \"tool ran: $*\"\n", 0755);
    // The first call gives the cache its entry and the second is the one that should hit. Debug
    // output is on just around that second call, and `cache` then lists the script with its
    // interpreter.
    auto r = shell("tool a b\noption +debug\ntool c\noption -debug\ncache\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.out.find("tool ran: a b\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tool ran: c\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntool = /bin/sh\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Script cache hit\n"), std::string::npos) << r.err;
}

TEST_F(ExpansionE2E, BackquoteOutputNeverSplitsTheLine) {
    dir.write("f.txt", "a & b | c\nline2\n");
    auto r = shell("echo `type f.txt`!\necho \"`type f.txt`\"\n");
    ASSERT_FALSE(r.timedOut);
    // Unquoted, each newline of the output becomes a blank, and the file's last one gives the
    // blank before the exclamation mark. In quotes the newlines stay, so the file's last newline
    // and echo's own leave an empty line at the end.
    EXPECT_EQ(r.out, "a & b | c line2 !\na & b | c\nline2\n\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ExpansionE2E, QuoteInBackquoteOutputCannotEndTheLineQuotes) {
    dir.write("g.txt", "x\" & echo INJECTED & \"\n");
    auto r = shell("echo \"`type g.txt`\"\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(linesStartingWith(r.out, "INJECTED").size(), 0u) << r.out;
    // The text has to show up as data. Without this check, output that was simply lost would pass
    // the one above.
    EXPECT_NE(r.out.find("& echo INJECTED &"), std::string::npos) << r.out;
}

TEST_F(ExpansionE2E, ScriptPathsInterpreterLinesAndShellArgumentsStayText) {
    // The directory name holds quotes and a command, so a path pasted into a line unprotected
    // would end its quoting and run touch.
    const std::string odd = dir.path() + "/d\"&touch P&\"e";
    dir.write("d\"&touch P&\"e/tool", "#!/bin/echo\n", 0755);
    // With echo as the interpreter, the output shows what the interpreter received: the rest of
    // the #! line, the script's path, then the arguments. Here `>P` has to arrive as a word and
    // not redirect anything.
    dir.write("scripts/redir", "#!/bin/echo >P\n", 0755);
    dir.write("scripts/amp", "#!/bin/echo &x\n", 0755);
    // Replaces the fixture's value. The odd directory comes first, and tool exists only there.
    options.env["SCRIPTPATH"] = odd + ":" + dir.path() + "/scripts";
    auto r = shell("tool a\nredir b\namp c\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, odd + "/tool a\n>P " + dir.path() + "/scripts/redir b\n&x " + dir.path() +
                         "/scripts/amp c\n");
    EXPECT_EQ(r.err, "");
    // launch takes the arguments as a list, so the quotes and & reach trelk as part of one
    // argument. printf has to receive them as one argument too, which the single pair of brackets
    // shows.
    auto c = launch({test::trelkPath(), "-f", "-c", "printf", "[%s]", "a\" & touch P & \"b c"}, "");
    EXPECT_EQ(c.out, "[a\" & touch P & \"b c]");
    EXPECT_EQ(c.status, 0);
    // Both the touch commands and the `>P` redirection would have left a file P.
    EXPECT_FALSE(platform::fileExists(dir.file("P").c_str()));
}

TEST_F(ExpansionE2E, QuotesInBackquoteOutputAreText) {
    dir.write("q.txt", "\"a&b\" \"c d\"\n");
    // The doubled % stands for one, so printf gets the format `[%s]`, which it repeats for each
    // argument. Three pairs of brackets mean three words: `"c d"` splits at its blank because
    // quotes from the output don't group.
    auto r = shell("printf [%%s] `type q.txt`\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "[\"a&b\"][\"c][d\"]");
    EXPECT_EQ(r.err, "");
}

TEST_F(ExpansionE2E, BackquoteOutputTooLongForTheLineIsReportedAndNothingRuns) {
    // Each word takes 9 characters with its blank, as 1000 + i keeps four digits up to 1599, so
    // the output is 5,400 characters long.
    std::string words;
    for (int i = 0; i < 600; ++i)
        words += "word" + std::to_string(1000 + i) + " ";
    dir.write("long.txt", words + "\n");
    auto r = shell("echo `type long.txt` & echo ran\necho after\n");
    ASSERT_FALSE(r.timedOut);
    // The failure drops the whole line, including `echo ran` behind the &, but the next input line
    // runs as usual.
    EXPECT_EQ(r.out, "after\n");
    EXPECT_EQ(r.err, "trelk: type long.txt: Too long output of back-quoted command; the line is "
                     "not run.\n");
    // The line fails.
    auto c = launch({test::trelkPath(), "-f", "-c", "echo `type long.txt`"}, "");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "");
}

TEST_F(ExpansionE2E, PercentWithoutItsPartnerAndTildeWithQuotes) {
    auto r = shell("echo 50% off & echo next\necho %V\necho ~/\"a ;b\" ~/c\n");
    ASSERT_FALSE(r.timedOut);
    // `50% off` keeps its percent sign, whereas `%V` at the end of a line expands even without a
    // closing one. The quoted part after ~/ joins the expanded path, and its ; does not split the
    // line.
    EXPECT_EQ(r.out, "50% off\nnext\nval\n" + dir.path() + "/a ;b " + dir.path() + "/c\n");
    EXPECT_EQ(r.err, "");
}

// A lead byte left alone at the end of back-quote output or of a value must
// not take the caret after it for its trail byte, in a Shift_JIS locale.
TEST_F(ExpansionE2E, LoneLeadByteAtTheEndOfSubstitutedTextPairsWithNothing) {
    if (!test::haveLocale("ja_JP.sjis"))
        GTEST_SKIP() << "no Shift_JIS locale on this host";
    options.env["LC_ALL"] = "ja_JP.sjis";
    options.env["L"] = "x\x81";
    dir.write("lead.txt", "x\x81");
    // The caret has to keep making the & text. If the byte before it took the caret as its second
    // half, the & would end the command and touch would run. The first line tests this with
    // back-quote output, the second with a variable.
    auto r = shell("echo `type lead.txt`^&touch PWNED\necho %L%^&touch PWNED\n");
    ASSERT_FALSE(r.timedOut);
    // The lone byte itself does not appear in the expected output; only the x before it does.
    EXPECT_EQ(r.out, "x&touch PWNED\nx&touch PWNED\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(platform::fileExists(dir.file("PWNED").c_str()));
}

// A value is text wherever it goes in: through echo, through set (which reads
// its raw text), to a program, in a redirection's file name, and as the file
// name foreach finds. Only its blanks separate words.
TEST_F(ExpansionE2E, ValuesArriveAsTextAndNeverRunAnything) {
    // Prints each argument in brackets, so word boundaries show up in the output.
    dir.write("args.sh", "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done; echo\n", 0755);
    struct Case {
        const char *value;
        const char *words; // as the program records them
    };
    // The test writes `[%X%]` and args.sh adds brackets per word, hence the doubling: `a&touch
    // PWNED` makes the words `[a&touch` and `PWNED]`, printed as `[[a&touch][PWNED]]`.
    const Case cases[] = {
        {"a&touch PWNED", "[[a&touch][PWNED]]"},
        {"a&&touch PWNED", "[[a&&touch][PWNED]]"},
        {"a|touch PWNED", "[[a|touch][PWNED]]"},
        {"a<b", "[[a<b]]"},
        {"a>PWNED", "[[a>PWNED]]"},
        {"2>PWNED", "[[2>PWNED]]"},
        {"a^&b^", "[[a^&b^]]"},
        {"a\"b", "[[a\"b]]"},
        {"\"a&b\"", "[[\"a&b\"]]"},
        {"a%V%b", "[[a%V%b]]"},
        {"(a)", "[[(a)]]"},
        {"a)&touch PWNED", "[[a)&touch][PWNED]]"},
        {"`touch PWNED`", "[[`touch][PWNED`]]"},
        {"a ;touch PWNED", "[[a][;touch][PWNED]]"},
        {"a!b", "[[a!b]]"},
        {"a  b", "[[a][b]]"},
    };
    for (const Case &c : cases) {
        options.env["X"] = c.value;
        auto r = shell("echo [%X%]\nset Y=%X%\necho [%Y%]\n" + dir.file("args.sh") + " [%X%]\n");
        ASSERT_FALSE(r.timedOut);
        std::string echoed = c.value;
        // Searching again from the start after each erase shrinks longer runs of blanks to one as
        // well; "a  b" becomes "a b". Only the echo lines need this, since the program's words are
        // listed per case.
        for (size_t at = echoed.find("  "); at != std::string::npos; at = echoed.find("  "))
            echoed.erase(at, 1); // echo writes one blank between words
        EXPECT_EQ(r.out, "[" + echoed + "]\n[" + echoed + "]\n" + c.words + "\n") << c.value;
        EXPECT_EQ(r.err, "") << c.value;
        // Checked on every round, because a command that ran could leave the printed text
        // unchanged.
        EXPECT_FALSE(platform::fileExists(dir.file("PWNED").c_str())) << c.value;
    }
    // A value without blanks, through let (which reads its words as file
    // names are read), as a redirection's file name and as a name that
    // foreach finds.
    for (const char *name :
         {"a&b", "a|b", "a<b", "a>b", "a^b", "a\"b", "a%V%b", "(a)", "a`x`b", "a;b", "!a", "a)"}) {
        // The empty file gives foreach its name to find. It is the only one in n/, as the .out
        // files below are written outside that directory.
        dir.write("n/" + std::string(name), "");
        options.env["X"] = name;
        auto r = shell("let L=[%X%]\necho %L%\necho hi > %X%.out\ntype %X%.out\nforeach f n/*\n"
                       "echo [%f:t%]\n" +
                       dir.file("args.sh") + " %f:t%\nend\n");
        ASSERT_FALSE(r.timedOut);
        // For a&b this reads `[a&b]` from let and echo, `hi` from the redirected file, then
        // `[a&b]` twice: once from echo in the loop and once from args.sh. `%f:t%` leaves out the
        // n/ part.
        EXPECT_EQ(r.out, std::string("[") + name + "]\nhi\n[" + name + "]\n[" + name + "]\n")
            << name;
        EXPECT_EQ(r.err, "") << name;
        std::remove(dir.file("n/" + std::string(name)).c_str());
    }
}

// The deliberate exceptions: a value's blanks separate words and its
// wildcards match, so a command kept in a variable runs with its arguments.
TEST_F(ExpansionE2E, ValueBlanksSeparateWordsAndWildcardsMatch) {
    dir.write("args.sh", "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done; echo\n", 0755);
    dir.write("w/one.txt", "");
    dir.write("w/two.txt", "");
    // The two blanks before x must not produce an empty argument, so just `[-l][x]` is expected.
    options.env["LL"] = dir.file("args.sh") + " -l  x";
    options.env["P"] = dir.file("w");
    auto r = shell("%LL%\n" + dir.file("args.sh") + " %P%/*.txt\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "[-l][x]\n[" + dir.file("w/one.txt") + "][" + dir.file("w/two.txt") + "]\n");
    EXPECT_EQ(r.err, "");
}

// Double-byte characters whose trail byte is | or ^ stay whole; the single
// bytes around them are text as everywhere.
TEST_F(ExpansionE2E, DoubleByteValuesArriveWhole) {
    // The test depends on how this locale pairs bytes, so it is skipped where the locale is not
    // installed.
    if (!test::haveLocale("ja_JP.sjis"))
        GTEST_SKIP() << "no Shift_JIS locale on this host";
    options.env["LC_ALL"] = "ja_JP.sjis";
    dir.write("args.sh", "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done; echo\n", 0755);
    for (const char *value : {"\x83\x7C&touch\x83\x5E", "\x83\x5E|touch", "\"\x83\x7C\"&x"}) {
        options.env["X"] = value;
        auto r = shell("echo [%X%]\n" + dir.file("args.sh") + " %X%\n");
        ASSERT_FALSE(r.timedOut);
        // None of the values contains a blank, so the program gets each as one word and both
        // output lines look the same.
        EXPECT_EQ(r.out, std::string("[") + value + "]\n[" + value + "]\n") << value;
        EXPECT_EQ(r.err, "") << value;
        EXPECT_FALSE(platform::fileExists(dir.file("touch").c_str())) << value;
    }
}

} // namespace
} // namespace trelk
