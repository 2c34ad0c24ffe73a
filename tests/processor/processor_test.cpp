// trelk-cmd as a program: command lines through "/C", batch files, and the
// way it starts, waits for and signals programs.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <regex.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/support.h"

namespace {

using trelk::test::readFile;
using trelk::test::RunOptions;
using trelk::test::RunResult;
using trelk::test::TempDir;
using trelk::test::waitFor;

// Any failure of access counts as absent, including a directory on the way that cannot be
// searched. Several tests depend on the false answer to show that a command left no file behind.
bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory, but
// all rows within one test share it. A file left by one row is still there for the next, which is
// why tables use different file names or rewrite the file before each row.
class Processor : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies can use the program path
        // without checking it again.
        if (trelk::test::trelkCmdPath().empty())
            GTEST_SKIP() << "trelk-cmd is not part of this build";
    }

    // The working directory is the test's own, so plain names in a command line mean the files the
    // test wrote. LC_ALL=C matters to the expected texts: it fixes the order of sort and the
    // wording of system messages such as "No such file or directory", which are compared
    // literally.
    RunOptions options() const {
        RunOptions o;
        o.cwd = dir.path();
        o.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path()}, {"LC_ALL", "C"}};
        o.timeoutSeconds = 30;
        return o;
    }

    // The whole line is one element of the argument vector. Quotes, carets and pipes in it are
    // therefore read by trelk-cmd alone, and the tables need C++ escaping but no shell escaping.
    RunResult cmd(const std::string &text) const {
        return trelk::test::run({trelk::test::trelkCmdPath(), "/C", text}, options());
    }

    // Each argument is an element of its own, so one with blanks or a pipe sign arrives ready-made
    // and without quotes. Typing the same thing through cmd would need quotes, and some tests
    // compare the two ways.
    RunResult batch(const std::string &name, const std::vector<std::string> &args = {}) const {
        std::vector<std::string> argv{trelk::test::trelkCmdPath(), name};
        argv.insert(argv.end(), args.begin(), args.end());
        return trelk::test::run(argv, options());
    }

    TempDir dir;
};

struct LineCase {
    std::string text;
    std::string out;
    int status;
};

// Standard error is only printed to explain a failure, never compared, so rows whose command
// complains there can still pass. The checks are EXPECT and not ASSERT, so one wrong row does not
// hide those after it.
void expectLines(const std::vector<LineCase> &cases,
                 const std::function<RunResult(const std::string &)> &runText) {
    for (const LineCase &c : cases) {
        RunResult r = runText(c.text);
        EXPECT_EQ(r.out, c.out) << c.text << "\nstderr: " << r.err;
        EXPECT_EQ(r.status, c.status) << c.text << "\nstderr: " << r.err;
    }
}

// A skipped command leaves the last status alone: in "/bin/false && echo no || echo rescued" the 1
// from false skips the first echo and is still there for || to act on. The wc rows count lines to
// show what enters a pipe: 0 when the error message bypasses it, 1 with |& or 2>&1. SIGTERM is 15,
// hence 128 + 15 = 143.
TEST_F(Processor, TerminatorsAndPipelines) {
    dir.write("in", "b\na\nc\n");
    expectLines(
        {
            {"echo a & echo b", "a\nb\n", 0},
            {"echo a &; echo b", "a\nb\n", 0},
            {"echo a&&echo b", "a\nb\n", 0},
            {"/bin/false && echo no", "", 1},
            {"/bin/false || echo yes", "yes\n", 0},
            {"echo a || echo no", "a\n", 0},
            {"/bin/false && echo no || echo rescued", "rescued\n", 0},
            {"echo a ; echo b", "a ; echo b\n", 0}, // a lone ; is a word
            {"sort <in | tr a-z A-Z | cat -n", "     1\tA\n     2\tB\n     3\tC\n", 0},
            {"echo hello | tr a-z A-Z", "HELLO\n", 0},
            {"echo piped | type | cat", "piped\n", 0}, // an internal reader in the middle
            {"echo x | /bin/false", "", 1},            // the last command decides
            {"/bin/false | cat", "", 0},
            {"ls /nonexistent | wc -l", "0\n", 0},
            {"ls /nonexistent |& wc -l", "1\n", 0},
            {"ls /nonexistent 2>&1 | wc -l", "1\n", 0},
            {"echo a & ", "a\n", 0},
            // a signal gives 128 plus its number; only Ctrl+C ends the line
            {"/bin/sh -c \"kill -TERM $$\"", "", 143},
            {"/bin/sh -c \"kill -TERM $$\" || echo failed", "failed\n", 0},
        },
        [this](const std::string &t) { return cmd(t); });
}

TEST_F(Processor, Redirections) {
    dir.write("in", "b\na\n");
    dir.write("sub/keep", "");
    // A null file means that only the streams and the status are checked. Rows that leave out the
    // last value expect status 0. The rem row has a null file because its f11 must not exist at
    // all, which is checked after the loop, as an empty content would not tell a missing file from
    // an empty one.
    struct Case {
        const char *text;
        const char *file; // checked when not null
        const char *content;
        const char *out;
        const char *err;
        int status = 0;
    } cases[] = {
        {"echo a >f1", "f1", "a\n", "", ""},
        {"echo a > f2", "f2", "a\n", "", ""},
        {"echo a 1>f3", "f3", "a\n", "", ""},
        {"echo a >f4 & echo b >>f4", "f4", "a\nb\n", "", ""},
        {"echo a >f5 & echo b >f5", "f5", "b\n", "", ""},
        {"/bin/echo a >>f6 & /bin/echo b >>f6", "f6", "a\nb\n", "", ""},
        {"echo a >\"my file\"", "my file", "a\n", "", ""},
        {"echo out 1>&2", nullptr, nullptr, "", "out\n"},
        {"/bin/echo out 1>&2", nullptr, nullptr, "", "out\n"},
        {"sort <in", nullptr, nullptr, "a\nb\n", ""},
        {"type <in", nullptr, nullptr, "b\na\n", ""},
        {"nosuch 2>e1", "e1", "trelk-cmd: nosuch: command not found\n", "", "", 127},
        {"nosuch >f7 2>&1", "f7", "trelk-cmd: nosuch: command not found\n", "", "", 127},
        {"nosuch >&f8", "f8", "trelk-cmd: nosuch: command not found\n", "", "", 127},
        {"/bin/sh -c \"echo o; echo e >&2\" >&f9", "f9", "o\ne\n", "", ""},
        {"/bin/sh -c \"echo o; echo e >&2\" 2>e2", "e2", "e\n", "o\n", ""},
        {">f10", "f10", "", "", ""},
        {"rem >f11", nullptr, nullptr, "", ""},
        {"set TRELKR=1 & set TRELKR >f12", "f12", "TRELKR=1\n", "", ""},
        {"echo. >f13 & type in >>f13", "f13", "\nb\na\n", "", ""},
        // The resize request goes to terminals only, never into a file.
        {"mode co80,25 >f14 2>&1", "f14", "", "", ""},
        // A < or > ends a file name.
        {"sort <in>f16", "f16", "a\nb\n", "", ""},
        {"type in>f17 2>f18", "f17", "b\na\n", "", ""},
        {"type \"in\">\"f>19\"", "f>19", "b\na\n", "", ""},
        {"chcp 12345 2>f15", "f15", "trelk-cmd: CHCP: 12345: code page not known\n", "", "", 1},
    };
    for (auto &c : cases) {
        RunResult r = cmd(c.text);
        EXPECT_EQ(r.status, c.status) << c.text << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, c.out) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
        // In the rows with a null file the content is null too, and comparing a std::string with a
        // null character pointer is undefined, so the guard must cover both.
        if (c.file) {
            EXPECT_EQ(readFile(dir.file(c.file)), c.content) << c.text;
        }
    }
    EXPECT_FALSE(exists(dir.file("f11"))) << "a comment opens nothing";
}

TEST_F(Processor, WildcardsInArguments) {
    // The files are created out of order so that [a.txt][b.txt] shows sorting. The hidden file
    // must stay out of *.txt. The printf program repeats its format for each argument, so the
    // brackets show where one argument ends: a quoted or careted star, or a pattern without a
    // match, comes through as a single unchanged word.
    for (const char *f : {"b.txt", "a.txt", "c.log", ".hidden.txt", "sub/x.txt"})
        dir.write(f, "");
    expectLines(
        {
            {"printf [%s] *.txt", "[a.txt][b.txt]", 0},
            {"printf [%s] \"*.txt\"", "[*.txt]", 0},
            {"printf [%s] ^*.txt", "[*.txt]", 0},
            {"printf [%s] *.none", "[*.none]", 0},
            {"printf [%s] ?.log s*/*", "[c.log][sub/x.txt]", 0},
            {"echo *.txt", "*.txt\n", 0}, // ECHO prints what was written
            {"type *.log", "", 0},
        },
        [this](const std::string &t) { return cmd(t); });
}

TEST_F(Processor, InternalCommands) {
    dir.write("in", "text\n");
    dir.write("sub/keep", "");
    // The internal CD and the separate program /bin/pwd must both give this path, so CHDIR has to
    // change the directory that child programs inherit, not just what CD prints.
    std::string sub = dir.file("sub");
    // An IF that does not hold runs nothing and keeps the last status: after nosuch gives 127, "if
    // a==b echo no & echo no" still ends with 127. With that same 127, errorlevel 127 holds and
    // errorlevel 128 does not. REM takes the rest of its line, so the & in "rem a & echo no"
    // starts no second command.
    expectLines(
        {
            {"ECHO", "ECHO is on.\n", 0},
            {"echo.", "\n", 0},
            {"Echo  \"a  b\"  c", "\"a  b\"  c\n", 0},
            {"echo a^&b", "a&b\n", 0},
            {"echo off & echo", "ECHO is off.\n", 0},
            {"set TRELKX=1 & set TRELKX", "TRELKX=1\n", 0},
            {"set TRELKX=a b & printenv TRELKX", "a b\n", 0},
            {"set TRELKX=1 & set TRELKX= & printenv TRELKX", "", 1},
            {"set TRELKNONE", "", 1},
            {"set TRELKA=1 & set TRELKA1=2 & set TRELKA", "TRELKA=1\nTRELKA1=2\n", 0}, // by name
            {"cd sub & cd", sub + "\n", 0},
            {"chdir sub & /bin/pwd", sub + "\n", 0},
            {"cd nosuch & cd", dir.path() + "\n", 0},
            {"exit 3 & echo no", "", 3},
            {"exit", "", 0},
            {"rem a & echo no", "", 0},
            {"REM", "", 0},
            {"cls", "\033[2J\033[H", 0},
            {"type in in", "text\ntext\n", 0},
            {"type nosuch in", "text\n", 1},
            {"mode co100,40", "", 0},
            {"mode con", "", 0},
            {"chcp 932", "", 0},
            {"chcp 12345", "", 1},
            {"goto somewhere", "", 1},
            {"call", "", 1},
            {"call echo called", "called\n", 0},
            {"if exist in echo yes", "yes\n", 0},
            {"if not exist nosuch echo absent", "absent\n", 0},
            {"if exist i* echo pattern", "pattern\n", 0},
            {"if a==a echo eq", "eq\n", 0},
            {"if \"a b\"==\"a b\" echo quoted", "quoted\n", 0},
            {"if a == b echo no", "", 0},
            {"if not a == b echo ne", "ne\n", 0},
            // the rest of the line is the command of an IF
            {"if a==b echo no & echo no || echo no", "", 0},
            {"if a==a echo yes & echo too", "yes\ntoo\n", 0},
            {"nosuch 2>err & if a==b echo no & echo no", "", 127},
            {"nosuch 2>err & if errorlevel 127 echo el", "el\n", 0},
            {"nosuch 2>err & if errorlevel 128 echo no", "", 127},
            {"if errorlevel x echo", "", 1},
            {"if exist in", "", 1},
        },
        [this](const std::string &t) { return cmd(t); });
}

TEST_F(Processor, ProgramSearch) {
    // Each script prints a word of its own, so the output tells which of several files with
    // similar names was chosen.
    auto script = [this](const std::string &name, const std::string &says) {
        dir.write(name, "#!/bin/sh\necho " + says + "\n", 0755);
    };
    script("tool.exe", "exe");
    dir.write("tool.cmd", "@echo cmd\r\n");
    script("other", "bare");
    dir.write("other.cmd", "@echo other-cmd\r\n");
    script("bin/onpath", "path");
    script("bin/both", "path");
    script("both", "cwd");
    // This file can be reached only as bin/sub/deep. Since bin is on PATH, a search that joined
    // sub/deep to the PATH entries would find it, and the expected 127 shows that none does.
    script("bin/sub/deep", "deep");
    // the table order whatever the spelling of the extension
    script("p3.Exe", "p3-exe");
    dir.write("p3.cmd", "@echo p3-cmd\r\n");
    script("p5.Exe", "p5-exe");
    script("p5", "p5-bare");
    RunOptions o = options();
    // The helper cmd builds its own options, so this test changes a copy and calls run directly.
    // The system directories stay on PATH after bin.
    o.env["PATH"] = dir.file("bin") + ":/usr/bin:/bin";
    struct Case {
        const char *text;
        const char *out;
        int status;
    } cases[] = {
        {"tool", "exe\n", 0},        // .EXE comes before .CMD
        {"tool.cmd", "cmd\n", 0},    // a name with its extension is taken as it is
        {"other", "other-cmd\n", 0}, // .CMD comes before the bare name
        {"onpath", "path\n", 0},     {"both", "cwd\n", 0}, // the current directory first
        {"sub/deep", "", 127}, // a path part is never looked for along PATH
        {"p3", "p3-exe\n", 0},       {"p5", "p5-exe\n", 0},
    };
    for (auto &c : cases) {
        RunResult r = trelk::test::run({trelk::test::trelkCmdPath(), "/C", c.text}, o);
        EXPECT_EQ(r.out, c.out) << c.text << "\nstderr: " << r.err;
        EXPECT_EQ(r.status, c.status) << c.text;
    }
}

// The whole text against a POSIX extended expression.
bool matchesWhole(const std::string &text, const char *pattern) {
    // A match may lie anywhere in the text as far as regexec is concerned: it is the ^ and $ in
    // the callers' patterns that make it cover the whole. Without REG_NEWLINE those two match only
    // at the ends of the text, so an extra line of output makes the match fail.
    regex_t expression;
    // A pattern that does not compile gives false, so a typing mistake in one fails the test
    // instead of passing it. There is nothing to free on this path.
    if (regcomp(&expression, pattern, REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    bool matched = regexec(&expression, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&expression);
    return matched;
}

TEST_F(Processor, InternalCommandsThatDescribeThemselves) {
    RunResult ver = cmd("ver");
    EXPECT_EQ(ver.status, 0);
    EXPECT_TRUE(matchesWhole(ver.out, "^trelk-cmd [0-9.]+ \\([^ ]+.*\\)\n$")) << ver.out;
    RunResult chcp = cmd("chcp");
    EXPECT_EQ(chcp.status, 0);
    EXPECT_TRUE(matchesWhole(chcp.out, "^Active code page: [0-9]+\n$")) << chcp.out;
    RunResult cd = cmd("cd nosuch");
    EXPECT_EQ(cd.status, 1);
    EXPECT_NE(cd.err.find("nosuch"), std::string::npos) << cd.err;
    RunResult detach = cmd("detach /bin/true");
    EXPECT_EQ(detach.status, 0) << detach.err;
    // The number must start with 1 to 9, so a process number of 0 would fail here.
    EXPECT_TRUE(matchesWhole(detach.out, "^The Process Identification Number is [1-9][0-9]*\\.\n$"))
        << detach.out;
}

// Arguments reach programs as they were written: nothing reads them again.
TEST_F(Processor, ArgumentsReachProgramsLiterally) {
    dir.write("a.txt", "");
    // In the last word the first quote opens a quoted stretch, the next two make one quote, then
    // comes q, two more make another quote and the last one closes, which leaves "q" with its
    // quotes. If anything read the line a second time, one of the touch commands would create the
    // file pwned.
    RunResult r = cmd("printf [%s] $(touch${IFS}pwned) \"`touch pwned`\" a;b \"a|b\" \"*\" "
                      "\"a && b\" $HOME 'x' a^|b \"\"\"q\"\"\"");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "[$(touch${IFS}pwned)][`touch pwned`][a;b][a|b][*][a && b][$HOME]['x'][a|b][\"q\"]");
    EXPECT_FALSE(exists(dir.file("pwned")));
    // An empty pair of quotes is an empty argument; a doubled quote in a
    // quoted stretch is one quote.
    RunResult empty = cmd("printf [%s] \"\" x \"\" a\"\"b \"a\"\"b\"");
    EXPECT_EQ(empty.out, "[][x][][ab][a\"b]") << empty.err;
}

TEST_F(Processor, BatchFileWithArgumentsGotoIfAndExit) {
    // The lines end in CR LF while the expected output has bare newlines, so a carriage return
    // kept by the reader would show up. %% stands for one percent sign. After SHIFT the old %2 is
    // %1, so the second echo prints [two].
    dir.write("run.cmd", "@echo off\r\n"
                         "echo [%0] [%1] [%2] [%*] 100%%\r\n"
                         "shift\r\n"
                         "echo [%1]\r\n"
                         "goto skip\r\n"
                         "echo skipped\r\n"
                         ":skip\r\n"
                         "if \"%1\"==\"two\" echo second is two\r\n"
                         "if not \"%1\"==\"two\" echo wrong\r\n"
                         "echo %TRELKV%\r\n"
                         "exit 3\r\n"
                         "echo not reached\r\n");
    RunOptions o = options();
    o.env["TRELKV"] = "val";
    RunResult r = trelk::test::run({trelk::test::trelkCmdPath(), "run.cmd", "one", "two"}, o);
    EXPECT_EQ(r.out, "[run.cmd] [one] [two] [one two] 100%\n[two]\nsecond is two\nval\n") << r.err;
    EXPECT_EQ(r.status, 3);
    // From a command line, a batch file is found like a program and returns.
    RunResult viaLine =
        trelk::test::run({trelk::test::trelkCmdPath(), "/C", "run one two & echo after"}, o);
    // %0 is the name as it was typed, so it is now run and not run.cmd. EXIT 3 ends only the batch
    // file here: the line goes on to "echo after", whose 0 becomes the final status.
    EXPECT_EQ(viaLine.out, "[run] [one] [two] [one two] 100%\n[two]\nsecond is two\nval\nafter\n");
    EXPECT_EQ(viaLine.status, 0);
}

TEST_F(Processor, GotoFindsItsLabelInAnyCaseAfterBlanks) {
    // In the backward row the arguments a and b give [a], then SHIFT and a jump, then [b], then an
    // empty %1 that leaves through :eof. The name eof ends the file even where a label :eof
    // exists. An unknown label ends the file with status 1, but a GOTO without a name only
    // complains and the next line runs, so its status is that of the echo.
    struct Case {
        const char *lines; // of the batch file, after "@echo off"
        std::vector<std::string> args;
        const char *out;
        int status;
        const char *error; // part of standard error, "" for none
    } cases[] = {
        {"goto skip\r\necho skipped\r\n:skip\r\necho landed\r\n", {}, "landed\n", 0, ""},
        {"goto SKIP\r\necho skipped\r\n:skip\r\necho landed\r\n", {}, "landed\n", 0, ""},
        {"goto Skip\r\necho skipped\r\n:sKIP\r\necho landed\r\n", {}, "landed\n", 0, ""},
        {"goto :skip\r\necho skipped\r\n:skip\r\necho landed\r\n", {}, "landed\n", 0, ""},
        {"goto skip\r\necho skipped\r\n   :skip\r\necho landed\r\n", {}, "landed\n", 0, ""},
        {"goto skip\r\necho skipped\r\n\t :skip\r\necho landed\r\n", {}, "landed\n", 0, ""},
        {"goto skip\r\necho skipped\r\n:skip and a remark\r\necho landed\r\n",
         {},
         "landed\n",
         0,
         ""},
        // The whole name: a longer or a shorter label is another one.
        {"goto skip\r\n:skipper\r\necho one\r\n:ski\r\necho two\r\n:skip\r\necho three\r\n",
         {},
         "three\n",
         0,
         ""},
        {"goto twice\r\n:twice\r\necho first\r\nexit 0\r\n:twice\r\necho second\r\n",
         {},
         "first\n",
         0,
         ""},
        // Backwards, over the arguments.
        {":top\r\nif \"%1\"==\"\" goto :eof\r\necho [%1]\r\nshift\r\ngoto TOP\r\n",
         {"a", "b"},
         "[a]\n[b]\n",
         0,
         ""},
        {"echo before\r\ngoto :EOF\r\necho after\r\n", {}, "before\n", 0, ""},
        {"echo before\r\ngoto eof\r\necho after\r\n:eof\r\necho label\r\n", {}, "before\n", 0, ""},
        {"echo before\r\ngoto nowhere\r\necho after\r\n:elsewhere\r\n",
         {},
         "before\n",
         1,
         "nowhere: label not found"},
        {"goto\r\necho after\r\n", {}, "after\n", 0, "GOTO: missing label"},
    };
    for (const Case &c : cases) {
        dir.write("jump.cmd", std::string("@echo off\r\n") + c.lines);
        RunResult r = batch("jump.cmd", c.args);
        EXPECT_EQ(r.out, c.out) << c.lines << "\nstderr: " << r.err;
        EXPECT_EQ(r.status, c.status) << c.lines;
        // An empty expected error is a check of its own: nothing at all may be written to standard
        // error. The search in the other branch would accept anything for an empty string.
        if (*c.error == '\0')
            EXPECT_EQ(r.err, "") << c.lines;
        else
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.lines << "\nstderr: " << r.err;
    }
}

TEST_F(Processor, BatchFileEchoAndCall) {
    // With echo on, a line is printed before it runs, unless it starts with @. Blank lines and
    // labels are not printed. The rem line is shown although it does nothing.
    dir.write("shown.cmd", "echo hi\r\n@echo hidden\r\n\r\n:label\r\nrem quiet\r\n");
    RunResult shown = batch("shown.cmd");
    EXPECT_EQ(shown.out, "echo hi\nhi\nhidden\nrem quiet\n");
    EXPECT_EQ(shown.status, 0);

    dir.write("main.cmd", "@echo off\r\n"
                          "call sub.cmd a \"b c\"\r\n"
                          "if errorlevel 4 echo sub gave 4\r\n"
                          "echo back\r\n");
    // EXIT ends only the called file, and its 4 is what the caller's errorlevel sees. The quotes
    // around b c stay part of %2 when ECHO prints it.
    dir.write("sub.cmd", "@echo sub [%1] [%2]\r\n@exit 4\r\n@echo not reached\r\n");
    RunResult called = batch("main.cmd");
    EXPECT_EQ(called.out, "sub [a] [\"b c\"]\nsub gave 4\nback\n") << called.err;
    EXPECT_EQ(called.status, 0);
}

// Arguments from the processor's own command line keep their meaning
// inside the batch file's lines.
TEST_F(Processor, BatchArgumentsStayLiteral) {
    dir.write("show.cmd", "@printf [%%s] %1 %2 %3\r\n");
    dir.write("a.txt", "");
    RunResult r = batch("show.cmd", {"x|y & touch pwned", "$(touch pwned)", "*"});
    EXPECT_EQ(r.out, "[x|y & touch pwned][$(touch pwned)][*]") << r.err;
    EXPECT_FALSE(exists(dir.file("pwned")));
    // Inside quotes, after a caret, in a file name.
    dir.write("places.cmd", "@printf [%%s] \"%1\" ^%2 x\"%3\"y >\"%4\" & type \"%4\"\r\n");
    // The printf output goes into the file named by %4 and TYPE prints that file, so the expected
    // text also shows that both places agree on the odd name. The first argument holds quotes of
    // its own, which must not close the quotes written around %1 in the batch line.
    r = batch("places.cmd", {"a\" & touch pwned & \"", "&touch pwned", "b|c", "o & touch pwned"});
    EXPECT_EQ(r.out, "[a\" & touch pwned & \"][&touch pwned][xb|cy]") << r.err;
    EXPECT_FALSE(exists(dir.file("pwned")));
    EXPECT_TRUE(exists(dir.file("o & touch pwned")));
}

// Blanks in arguments: "%1" and %1=="..." work whether the argument came
// ready-made or quoted on a command line.
TEST_F(Processor, BatchArgumentsWithBlanksKeepTheQuotingIdiom) {
    dir.write("idiom.cmd", "@echo off\r\n"
                           "if \"%1\"==\"a b\" echo quoted test holds\r\n"
                           "if %1==\"a b\" echo plain test holds\r\n"
                           "if \"%2\"==\"\" echo second is empty\r\n"
                           "printf [%%s] %1 \"%1\" x\"%1\"y\r\n");
    // One string serves both ways of passing the argument. Typed with quotes, it must not end up
    // with doubled ones inside "%1"; given without quotes, a bare %1 must still count as one word
    // with its blank.
    const std::string expected =
        "quoted test holds\nplain test holds\nsecond is empty\n[a b][a b][xa by]";
    RunResult given = batch("idiom.cmd", {"a b"});
    EXPECT_EQ(given.out, expected) << given.err;
    RunResult typed = cmd("idiom.cmd \"a b\"");
    EXPECT_EQ(typed.out, expected) << typed.err;
}

TEST_F(Processor, BadInputGivesAMessageAndFailure) {
    dir.write("sub/keep", "");
    dir.write("nolabel.cmd", "@goto nowhere\r\n@echo after\r\n");
    // The file calls itself without end, so only the limit on nesting can stop it. The second call
    // matters: if each level merely returned and went on to its next line, the number of calls
    // would double with each level and the run would hit its time limit.
    dir.write("self.cmd", "@call self.cmd\r\n@call self.cmd\r\n");
    // The word is 1048576 bytes long, more than Linux accepts as a single argument to exec, so
    // starting /bin/echo fails and gives 126, the status for a program that was found but could
    // not be run.
    dir.write("huge.cmd", "@/bin/echo " + std::string(1 << 20, 'x') + "\r\n");
    dir.write("plain", "not a program\n", 0644);
    // Writing a file below it makes folder.cmd a directory with the name of a batch file.
    dir.write("folder.cmd/keep", "");
    struct Case {
        std::vector<std::string> args; // after the program name
        const char *message;           // part of standard error
        int status;
    } cases[] = {
        {{"/C", "echo \"abc"}, "closing double quote", 1},
        {{"/C", "echo x >missing/f"}, "missing/f: No such file or directory", 1},
        {{"/C", "echo x >sub"}, "sub: Is a directory", 1},
        {{"/C", "/bin/echo x >sub"}, "sub: Is a directory", 1},
        {{"/C", "dir >"}, "redirection without a file name", 1},
        // a pipe with no command on one side would lose the output
        {{"/C", "echo x |"}, "pipe without a command", 1},
        {{"/C", "| echo x"}, "pipe without a command", 1},
        {{"/C", "echo x | | sort"}, "pipe without a command", 1},
        {{"/C", "echo x |& >f"}, "pipe without a command", 1},
        {{"/C", "echo x 2>&7"}, "bad file descriptor", 1},
        {{"/C", "nosuch arg"}, "trelk-cmd: nosuch: command not found", 127},
        {{"/C", "./plain"}, "plain: Permission denied", 126},
        {{"/C", "if exist"}, "IF", 1},
        {{"nolabel.cmd"}, "nowhere", 1},
        {{"self.cmd"}, "nested", 1},
        {{"huge.cmd"}, "Argument list too long", 126},
        {{"missing.cmd"}, "missing.cmd", 1},
        {{"folder.cmd"}, "folder.cmd: cannot read batch file: Is a directory", 1},
        // output that cannot be written is a failure of the command
        {{"/C", "echo x >/dev/full"}, "echo: cannot write: No space left on device", 1},
        {{"/C", "ver >/dev/full"}, "No space left on device", 1},
        {{"/C", "type plain >/dev/full"}, "TYPE: cannot write: No space left on device", 1},
        {{}, "usage", 1},
        {{"/C"}, "usage", 1},
        {{"/T", "x"}, "x: not a descriptor number", 1},
        {{"/T", "1"}, "1: not a descriptor number", 1},
        {{"/T", "9"}, "9: cannot read the command text: Bad file descriptor", 1},
        {{"something"}, "usage", 1},
    };
    for (auto &c : cases) {
        std::vector<std::string> argv{trelk::test::trelkCmdPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = trelk::test::run(argv, options());
        // The label is cut to 40 characters to keep failure messages short, and an empty list
        // needs its own text because back() on an empty vector is undefined.
        std::string label = c.args.empty() ? "(none)" : c.args.back().substr(0, 40);
        EXPECT_FALSE(r.timedOut) << label;
        EXPECT_EQ(r.status, c.status) << label << "\nstderr: " << r.err.substr(0, 300);
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << label << "\nstderr: " << r.err.substr(0, 300);
        // The word after is echoed by the line behind the failed GOTO in nolabel.cmd, so finding
        // it would mean that the batch file went on.
        EXPECT_EQ(r.out.find("after"), std::string::npos) << label;
    }
}

TEST_F(Processor, TextOnADescriptorRunsAsALineAndIsClosedForItsPrograms) {
    // How a text too long to be an argument arrives.
    dir.write("bin/fd3",
              "#!/bin/sh\nif (: >&3) 2>/dev/null; then echo open; else echo closed; fi\n", 0755);
    // At 1048576 bytes the word cannot be passed through /C, so the line has to come from a
    // descriptor. The fd3 script tries to write to descriptor 3 in a subshell, because a failed
    // redirection on the special builtin : would end the whole script before it could print
    // closed.
    std::string word(1 << 20, 'z');
    dir.write("text", "echo " + word + " & fd3 && exit 4");
    RunOptions o = options();
    o.env["PATH"] = dir.file("bin") + ":/usr/bin:/bin";
    // The outer sh opens the text as descriptor 3 and then becomes trelk-cmd through exec, which
    // keeps that descriptor open. The path after the script is what sh sees as $0.
    RunResult r = trelk::test::run(
        {"/bin/sh", "-c", "exec \"$0\" /T 3 3<text", trelk::test::trelkCmdPath()}, o);
    EXPECT_EQ(r.err, "");
    // EXPECT_TRUE is used because EXPECT_EQ would print both megabyte strings on a failure. Only
    // the last 20 characters are shown, where the open or closed answer stands.
    EXPECT_TRUE(r.out == word + "\nclosed\n")
        << r.out.substr(r.out.size() > 20 ? r.out.size() - 20 : 0);
    EXPECT_EQ(r.status, 4);
}

TEST_F(Processor, ClosedStandardStreamsAreNotTakenOverByFiles) {
    // The system hands out the lowest free descriptor, so with standard output closed, opening f
    // for 2>f could give it number 1 and the echoed text would land in f. The first two rows
    // therefore expect f to stay empty.
    struct Case {
        const char *script; // run by sh with trelk-cmd as $0
        const char *file;   // what the file f holds afterwards
    } cases[] = {
        {"exec \"$0\" /C \"echo hi 2>f\" >&-", ""},
        {"exec \"$0\" /C \"echo hi 2>f\" 2>&- >&-", ""},
        {"exec \"$0\" /C \"echo hi >f\" >&-", "hi\n"},
        {"exec \"$0\" /C \"type f2 >f\" <&-", "from f2\n"},
    };
    dir.write("f2", "from f2\n");
    for (const Case &c : cases) {
        // All rows use the same f, so it is emptied first to keep one row's text from passing for
        // the next one's.
        dir.write("f", "");
        RunResult r =
            trelk::test::run({"/bin/sh", "-c", c.script, trelk::test::trelkCmdPath()}, options());
        EXPECT_EQ(r.status, 0) << c.script;
        EXPECT_EQ(r.err, "") << c.script;
        EXPECT_EQ(readFile(dir.file("f")), c.file) << c.script;
    }
}

TEST_F(Processor, MegabyteLineForAnInternalCommand) {
    // The limit on the size of an argument applies to starting programs. The internal ECHO starts
    // none, so a line of the length that fails with /bin/echo must come out whole here.
    std::string word(1 << 20, 'y');
    dir.write("long.cmd", "@echo " + word + "\r\n");
    RunResult r = batch("long.cmd");
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_EQ(r.out, word + "\n");
}

// A child started in its own process group, as a terminal's foreground job.
class Job {
  public:
    Job(const std::vector<std::string> &argv, const std::string &cwd, const std::string &out) {
        pid = fork();
        if (pid == 0) {
            // The child and the parent both set the group, because either may run first after
            // fork. The program must be in its group before it starts, and the parent must be able
            // to signal that group as soon as the constructor returns.
            setpgid(0, 0);
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            // _exit leaves without running the exit handlers or flushing the buffers that the
            // child copied from the test program.
            _exit(127);
        }
        setpgid(pid, pid);
    }
    // The negative number addresses the whole group, so programs the job left in it are ended too,
    // also when an ASSERT leaves the test early. The wait is skipped once finish has collected the
    // child.
    ~Job() {
        kill(-pid, SIGKILL);
        if (!reaped)
            waitpid(pid, nullptr, 0);
    }
    // The wait status, or -1 when the job has not ended within the time.
    int finish(int seconds = 10) {
        // The result is the raw wait status, to be read with WIFEXITED and WEXITSTATUS. WNOHANG
        // lets the wait be polled until the time is up. Call it no more after it has succeeded:
        // the child is gone by then, so another call would use up its time and return -1.
        int status = -1;
        bool done = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        reaped = done;
        return done ? status : -1;
    }
    pid_t pid;

  private:
    bool reaped = false;
};

TEST_F(Processor, InterruptReachesTheProgramAndStopsTheLine) {
    // The shell ends itself with SIGINT, which is 2, hence 128 + 2 = 130. Unlike SIGTERM, this one
    // also drops the rest of the line, so the echo must not run.
    RunResult self = cmd("/bin/sh -c \"kill -INT $$\" & echo after");
    EXPECT_EQ(self.status, 130);
    EXPECT_EQ(self.out, "");

    // The file ready shows that the program has started. Without waiting for it, the signal could
    // arrive while trelk-cmd is still on its way there. Through exec the sleep replaces the shell,
    // so the signal meets the sleep itself.
    dir.write("waiter", "#!/bin/sh\n: > ready\nexec sleep 30\n", 0755);
    Job job({trelk::test::trelkCmdPath(), "/C", "./waiter & echo after"}, dir.path(),
            dir.file("out"));
    ASSERT_TRUE(waitFor([&] { return exists(dir.file("ready")); }));
    // A terminal sends Ctrl+C to the whole foreground group, so both trelk-cmd and the program get
    // the signal. The processor must outlive it and exit with 130 by its own choice, which is why
    // the next checks tell an exit from a death by signal.
    kill(-job.pid, SIGINT);
    int status = job.finish();
    ASSERT_NE(status, -1) << "trelk-cmd did not end after Ctrl+C";
    ASSERT_TRUE(WIFEXITED(status)) << "trelk-cmd itself was killed";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(readFile(dir.file("out")), "");
}

TEST_F(Processor, StartReturnsWhileTheProgramGoesOn) {
    // Waits for the file "go", then writes "done".
    dir.write("later",
              "#!/bin/sh\nn=0\nwhile [ ! -e go ] && [ $n -lt 300 ]; do sleep 0.05; "
              "n=$((n+1)); done\necho finished > done\n",
              0755);
    // Without the file go, the script loops 300 times for 0.05 seconds, at least 15 seconds in
    // all. That is longer than the 10 seconds finish allows, so a START that waited would be
    // noticed, and the script still ends by itself if the test fails.
    Job job({trelk::test::trelkCmdPath(), "/C", "start ./later & echo started"}, dir.path(),
            dir.file("out"));
    int status = job.finish();
    ASSERT_NE(status, -1) << "START waited for the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(dir.file("out")), "started\n");
    // This has to come before go is written: it shows that the program was still at work when
    // trelk-cmd had already ended.
    EXPECT_FALSE(exists(dir.file("done")));
    dir.write("go", "");
    // The content is polled and not just the existence of the file, because the script's shell
    // creates done before echo writes into it.
    EXPECT_TRUE(waitFor([&] { return readFile(dir.file("done")) == "finished\n"; }));
}

} // namespace
