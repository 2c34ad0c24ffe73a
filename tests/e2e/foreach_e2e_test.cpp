// foreach: the body up to `end`, the loop variable with its modifiers,
// wildcard words, options, the loop's own output redirection, nesting.

#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace trelk::test {
namespace {

using Foreach = ShellSession;

TEST_F(Foreach, UsageWhenTheVariableOrTheListIsMissing) {
    // The usage text is due whenever no list word is left: options don't count as words, so
    // `foreach -n f` has a variable but nothing to loop over.
    for (const char *line : {"foreach\n", "foreach f\n", "foreach -v\n", "foreach -n f\n"}) {
        RunResult r = shell(line);
        EXPECT_EQ(r.err, "foreach [-ivn] var param1 param2 ... paramN\n") << line;
    }
}

TEST_F(Foreach, ALoopThatCannotRunStillTakesItsBody) {
    for (const char *start : {"foreach -n f\n", "foreach f\n", "foreach -i -v f\n"}) {
        // The last `alias` lists what is defined. If the refused loop left its body in the input,
        // that line would run and show up here as body="ran".
        RunResult r = shell(std::string(start) + "alias body=ran\nend\nalias\n");
        EXPECT_EQ(r.err, "foreach [-ivn] var param1 param2 ... paramN\n") << start;
        EXPECT_EQ(r.out, "") << start;
    }
}

TEST_F(Foreach, AnInnerLoopCountsHoweverItIsSpelled) {
    // Found case-blind, or through an alias, the inner foreach has an end
    // of its own, and the outer loop's body goes on after it.
    for (const std::string inner : {"FOREACH", "ForEach", "fe"}) {
        // With -n the lines are shown and not run, so the inner header and its end come out as
        // text, with $a already replaced. Had the inner loop gone uncounted, the first end would
        // have closed the outer one.
        RunResult shown = shell("alias fe foreach\nforeach -n a 1 2\n" + inner +
                                " b x\n$a-inner\nend\n$a-outer\nend\n");
        EXPECT_EQ(shown.out,
                  inner + " b x\n1-inner\nend\n1-outer\n" + inner + " b x\n2-inner\nend\n2-outer\n")
            << inner;
        RunResult ran = shell("alias fe foreach\nforeach a 1 2\n" + inner +
                              " b x y\necho $a$b\nend\necho $a-outer\nend\n");
        // Each outer round gives two inner lines and one outer line, six in total.
        EXPECT_EQ(ran.out, "1x\n1y\n1-outer\n2x\n2y\n2-outer\n") << inner;
        EXPECT_EQ(ran.err, "") << inner;
    }
}

TEST_F(Foreach, NestingDeeperThanTheLimitFailsOnceAndRunsNothingOfIt) {
    // Builds that many foreach lines, one alias at the centre, the matching ends and a final
    // listing. Every loop has a single word, so the alias line runs once whatever the depth.
    auto nest = [](int levels) {
        std::string script;
        for (int i = 0; i < levels; ++i)
            script += "foreach v" + std::to_string(i) + " x\n";
        script += "alias deepest=1\n";
        for (int i = 0; i < levels; ++i)
            script += "end\n";
        return script + "alias\n";
    };
    // One hundred levels have to work; the 12,000 below are far beyond the limit.
    RunResult fits = shell(nest(100));
    EXPECT_EQ(fits.out, "deepest=\"1\"\n");
    EXPECT_EQ(fits.err, "");
    RunResult deep = shell(nest(12000));
    EXPECT_EQ(deep.status, 0);
    // An empty listing shows that the innermost line did not run, and the single message on the
    // error stream shows that the remaining headers and ends were consumed quietly.
    EXPECT_EQ(deep.out, "");
    EXPECT_EQ(deep.err, "foreach: Too many nesting.\n");
}

TEST_F(Foreach, ReferencesAndModifiersAreReplacedBeforeEachLine) {
    // With -n the replaced line itself is the output. References may be bare, in braces or in
    // parentheses, modifiers work in either case, $$ gives one $, and a name other than the loop
    // variable is looked up in the environment.
    RunResult r = shell("foreach -n f c:/src/foo.c \"q r\" plain\n"
                        "[$f] [${f:r}.obj] [$f:h] [$f:t] [$f:e] [$(f:T)] $$ [${HOME}x]\n"
                        "end\n");
    EXPECT_EQ(r.err, "");
    const std::string home = dir.path();
    // For c:/src/foo.c, :r drops the extension, :h keeps the closing slash, :t is foo.c and :e
    // includes the dot. A word without directory or extension gives nothing for :h and :e, and the
    // quotes around `q r` stay.
    EXPECT_EQ(r.out, "[c:/src/foo.c] [c:/src/foo.obj] [c:/src/] [foo.c] [.c] [foo.c] $ [" + home +
                         "x]\n" + "[\"q r\"] [\"q r\".obj] [] [\"q r\"] [] [\"q r\"] $ [" + home +
                         "x]\n" + "[plain] [plain.obj] [] [plain] [] [plain] $ [" + home + "x]\n");
}

TEST_F(Foreach, BadReferencesStopTheLoopWithTheirMessage) {
    struct Case {
        const char *body;
        const char *message;
    } cases[] = {
        {"alias x=${f\n", "foreach: }: Missing.\n"},
        {"alias x=$(f\n", "foreach: ): Missing.\n"},
        {"alias x=$NO_SUCH_VARIABLE\n",
         "foreach: NO_SUCH_VARIABLE: No such environment variable.\n"},
        {"alias x=${f:xy}\n", "foreach: xy: Unknown Option.\n"},
        {"alias x=$f:q\n", "foreach: q: Unknown Option.\n"},
    };
    for (const Case &c : cases) {
        RunResult r = shell(std::string("foreach f a b\n") + c.body + "end\nalias\n");
        // The list has two words but the message appears once, so the loop ends at the first bad
        // reference.
        EXPECT_EQ(r.err, c.message) << c.body;
        // The line must not run with a partly replaced text either, so no alias x may exist
        // afterwards.
        EXPECT_EQ(r.out.find("x="), std::string::npos) << c.body << r.out;
    }
}

TEST_F(Foreach, WildcardWordsTakeTheMatchingNamesInOrder) {
    dir.write("b.c", "");
    dir.write("a.c", "");
    dir.write("z.h", "");
    // b.c is created before a.c, so the expected order comes from sorting. A pattern that matches
    // nothing is kept as typed.
    RunResult r = shell("foreach -n f *.c *.none\n$f\nend\n");
    EXPECT_EQ(r.out, "a.c\nb.c\n*.none\n");
}

TEST_F(Foreach, FailureStopsTheLoopUnlessIgnored) {
    // Removing an unknown alias fails in each round. Without -i the first failure ends the loop
    // and adds a message of its own; with -i both rounds run and just the two unalias messages
    // appear.
    RunResult stop = shell("foreach f a b\nunalias nothing\nend\n");
    EXPECT_EQ(stop.err, "unalias: nothing: No such alias.\nError occurs in foreach loop.\n");
    RunResult go = shell("foreach -i f a b\nunalias nothing\nend\n");
    EXPECT_EQ(go.err, "unalias: nothing: No such alias.\nunalias: nothing: No such alias.\n");
}

TEST_F(Foreach, VerboseShowsEachLineOnTheErrorStream) {
    RunResult r = shell("foreach -v f a b\nalias x$f=1\nend\n");
    // The lines are shown after replacement, which is why x$f reads xa and xb.
    EXPECT_EQ(r.err, "alias xa=1\nalias xb=1\n");
}

TEST_F(Foreach, TheVariableComesBackAsItWasAfterTheLoop) {
    // The first loop ends normally and f gets its old value back. The second stops at the unknown
    // $NOPE, and g, which had no value before, has to be gone after that error as well.
    RunResult r = shell("let f=old\nforeach f a b\nalias seen$f=1\nend\n"
                        "foreach g a\nalias x=$NOPE\nend\nlet\n");
    EXPECT_NE(r.out.find("F=old\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("G="), std::string::npos) << "g was never set: " << r.out;
}

TEST_F(Foreach, EndRedirectsTheOutputOfTheWholeLoop) {
    RunResult r = shell("foreach -n f one two\nline $f\nend > out.txt\nalias after=1\nalias\n");
    // Both rounds are in the file, so it is opened once for the loop; reopening it for each round
    // would leave only "line two".
    EXPECT_EQ(readFile(dir.file("out.txt")), "line one\nline two\n");
    EXPECT_EQ(r.out, "after=\"1\"\n") << "standard output comes back after the loop";
}

TEST_F(Foreach, EndPipesTheLoopThroughACommand) {
    // The script overwrites piped.txt on each start. Reversed order with three lines is thus
    // possible only if one run receives the whole loop's output; a run per line would leave just
    // "c".
    dir.write("rev.sh", "#!/bin/sh\nsort -r > piped.txt\n", 0755);
    RunResult r = shell("foreach -n f a b c\n$f\nend | " + dir.file("rev.sh") + "\n");
    EXPECT_EQ(readFile(dir.file("piped.txt")), "c\nb\na\n") << r.err;
}

TEST_F(Foreach, LoopsNestAndTheBodyMayChangeTheListVariable) {
    // References with $ are filled in before a line runs, while %a% is read when it runs and so
    // sees the value let has just stored. The outer loop still takes its next word, 2, from the
    // list it started with.
    RunResult r = shell("foreach a 1 2\n"
                        "foreach -n b x y\n"
                        "$a$b\n"
                        "end\n"
                        "let a=changed\n"
                        "alias last=%a%\n"
                        "end\n"
                        "alias\n");
    // The inner -n is the inner loop's own: the outer body still runs.
    EXPECT_EQ(r.out, "1x\n1y\n2x\n2y\nlast=\"changed\"\n");
}

TEST_F(Foreach, WithoutEndTheLinesReadSoFarRun) {
    // The end of input closes the loop in place of `end`.
    RunResult r = shell("foreach -n f a\nline $f\n");
    EXPECT_EQ(r.out, "line a\n");
}

TEST_F(Foreach, ManyWordsAndHostileVariableNames) {
    // One hundred thousand words make a single line of 688,890 characters. The first three and the
    // last are checked, to show that the list was not cut short.
    std::string words;
    for (int i = 0; i < 100000; ++i)
        words += " w" + std::to_string(i);
    RunResult many = shell("foreach -n f" + words + "\n$f\nend\n");
    EXPECT_EQ(many.out.substr(0, 9), "w0\nw1\nw2\n");
    EXPECT_NE(many.out.find("w99999\n"), std::string::npos);
    // The variable name is checked as typed, quotes included. Each refused loop still consumes its
    // body and its end, so there is one message per loop.
    RunResult bad = shell("foreach a=b x\nrem\nend\nforeach \"q\" x\nrem\nend\n");
    EXPECT_EQ(bad.err,
              "foreach: a=b: Invalid variable name.\nforeach: \"q\": Invalid variable name.\n");
}

TEST_F(Foreach, NotAvailableWithoutAnInputStream) {
    // With -c the command comes from the arguments, so there are no following lines from which a
    // body could be read.
    RunResult r = shell("", {"-c", "foreach", "f", "a"});
    EXPECT_EQ(r.err, "foreach: Not available in REXX Script\n");
}

} // namespace
} // namespace trelk::test

namespace trelk::test {
namespace {

// Names found on disk are data: whatever they hold, the body's commands get
// them as they are, through the lexer and the rewriting passes alike.
TEST_F(Foreach, FileNamesFromWildcardsReachCommandsAsTheyAre) {
    // The names are listed in the byte order in which the loop finds them, ending with ~t, so the
    // expected text can be built in a single pass.
    const std::vector<std::string> names = {"a&b", "c|d", "e<f>", "g^h",   "i\"j", "k%HOME%",
                                            "m!!", "p;q", "r s",  "u`v`w", "x'y",  "~t"};
    for (const std::string &name : names)
        dir.write("n/" + name, "");
    // Each argument gets a line of its own, so `r s` split at its blank would show as two lines.
    dir.write("args.sh", "#!/bin/sh\nfor a; do echo \"[$a]\"; done\n", 0755);
    // The history option is switched on so that the !! in `m!!` meets history expansion as well.
    RunResult r =
        shell("foreach f n/*\n" + dir.file("args.sh") + " $f\nend\n", {"--anywhere_history+"});
    std::string expected;
    for (const std::string &name : names) // sorted as the names sort
        expected += "[n/" + name + "]\n";
    EXPECT_EQ(r.out, expected) << r.err;
    EXPECT_EQ(r.err, "");
    // A second run turns on single quotes as a quoting character and uses n/x* to pick the one
    // name that holds such a quote.
    RunResult singleQuotes =
        shell("foreach f n/x*\n" + dir.file("args.sh") + " $f\nend\n", {"--single_quote+"});
    EXPECT_EQ(singleQuotes.out, "[n/x'y]\n") << singleQuotes.err;
}

// An unpacked archive may hold any name: none of them runs a command, through
// a loop or through a command file's arguments.
TEST_F(Foreach, ABackQuoteInAFoundNameRunsNothing) {
    // Two things called run are in reach: this one would define an alias, the program below would
    // write ran.txt. Whichever the text after the back-quote started, it would leave a trace.
    dir.write("run.cmd", "alias ran=1\n");
    dir.write("run", "#!/bin/sh\necho ran > ran.txt\n", 0755);
    dir.write("z`run", "");
    dir.write("s.cmd", "echo got %1\n");
    // Placed first on PATH so that `run` could really be found; otherwise the test would pass
    // without proving anything.
    options.env["PATH"] = dir.path() + ":" + options.env["PATH"];
    RunResult loop = shell("foreach f z*\necho found $f\nend\nalias\n");
    EXPECT_EQ(loop.out, "found z`run\n") << loop.err;
    // Here the name goes through an alias into a command file and comes back as %1. The `alias
    // ran` line at the end would print the alias if run.cmd had run.
    RunResult file = shell("alias e call s.cmd %+*\ne z*\nalias ran\n");
    EXPECT_EQ(file.out, "got z`run\n") << file.err;
    // access returns 0 when the file exists, so a nonzero result means that the program was not
    // started by either run.
    EXPECT_NE(::access(dir.file("ran.txt").c_str(), F_OK), 0) << "run ran";
}

} // namespace
} // namespace trelk::test
