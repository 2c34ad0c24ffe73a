// The built shell run as a user runs it: lines on standard input, a fresh
// directory, a controlled environment. A small recording processor stands
// first on PATH where a test must see exactly what the shell hands over.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using trelk::test::RunResult;
using trelk::test::TempDir;

// Writes its text argument (after /C) to $TRELK_RECORD, one call per line,
// then NAME=value of the variable named by $TRELK_SHOW when that is set;
// writes each argument after /C in brackets to $TRELK_ARGS when set; copies
// its standard input to $TRELK_STDIN when set; exits with $TRELK_STATUS.
const char *const recorder = R"(#!/bin/sh
shift
printf '%s\n' "$*" >> "$TRELK_RECORD"
if [ -n "$TRELK_ARGS" ]; then printf '[%s]' "$@" >> "$TRELK_ARGS"; echo >> "$TRELK_ARGS"; fi
if [ -n "$TRELK_SHOW" ]; then
    eval "value=\${$TRELK_SHOW}"
    printf '%s=%s\n' "$TRELK_SHOW" "$value" >> "$TRELK_RECORD"
fi
if [ -n "$TRELK_STDIN" ]; then /bin/cat >> "$TRELK_STDIN"; fi
exit ${TRELK_STATUS:-0}
)";

// Blanks around terminators dropped and runs of blanks made one: what the
// rewriting passes do with spacing is theirs.
std::string spacing(const std::string &text) {
    // Blanks inside quotes are treated like those outside, so an expected text with quoted
    // terminators must go through here too before it is compared. "prog a && prog b" becomes "prog
    // a&&prog b".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') {
            // Looks back at what was kept and ahead at the source: the blank before "&&" goes
            // because of the next character, the one after it because of the last one kept.
            bool nextToTerminator =
                (!out.empty() && (out.back() == '&' || out.back() == '|')) ||
                (i + 1 < text.size() && (text[i + 1] == '&' || text[i + 1] == '|'));
            if (nextToTerminator || out.empty() || out.back() == ' ')
                continue;
        }
        out += c;
    }
    // The loop cannot tell that a blank is the last character, so "a " still ends in one here.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Takes off blanks and tabs at the end alone; indentation in front stays and takes part in
// comparisons.
std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// A last line without a newline still counts, and empty text gives an empty list. Tests rely on
// that when they expect that nothing was handed over.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(trimRight(line));
    return lines;
}

// Set-up lays out three directories: bin with the recorder as the processor, work to start in, and
// home. A test changes options, runs shell(), then compares the result with handedOver(), which
// reads back what the recorder wrote. A test that needs another program file or other arguments
// calls launch() instead.
class Shell : public trelk::test::ShellSession {
  protected:
    std::string work;

    void SetUp() override {
        ShellSession::SetUp();
        // A skip in the base set-up returns from that function alone, so it has to be asked for
        // here before anything is built on it.
        if (IsSkipped())
            return;
        dir.write("bin/trelk-cmd", recorder, 0755);
        work = dir.path() + "/work";
        // The file is there for its directory: a test can start in work, or use home as HOME,
        // without finding a start-up file in either.
        dir.write("work/.keep", "");
        dir.write("home/.keep", "");
        // The map is replaced, not added to, so variables the base class put there do not reach
        // the shell. PATH holds the recorder's directory and nothing else.
        options.env = {{"PATH", dir.path() + "/bin"},
                       {"HOME", dir.path() + "/home"},
                       {"TRELK_RECORD", dir.file("record")}};
        options.timeoutSeconds = 30;
        // Without this the shell writes a prompt for each piped line, and comparisons of the whole
        // output would fail.
        arguments = {"--prompt_even_piped-"};
    }

    // The shell with -f and no piped prompt unless `args` says otherwise.
    RunResult shell(const std::string &input, const std::vector<std::string> &args = {"-f"},
                    const std::string &cwd = "") {
        // Set again on each call, so a directory given for one run does not last into the next.
        // Tests that use launch() do not pass here and set options.cwd themselves.
        options.cwd = cwd.empty() ? work : cwd;
        return ShellSession::shell(input, args);
    }

    // What the processor received, one line per call, in spacing().
    std::vector<std::string> handedOver() {
        // The path is taken from the environment of the run, so a test that points TRELK_RECORD at
        // another file gets that file's lines. The recorder appends: calls of several runs add up
        // until the test removes the record or names a new one.
        std::vector<std::string> lines =
            linesOf(trelk::test::readFile(options.env["TRELK_RECORD"]));
        for (std::string &line : lines)
            line = spacing(line);
        return lines;
    }
};

// ------------------------------------------------------------ arguments

TEST_F(Shell, OneWordAfterDashCReachesTheProcessorAsTyped) {
    // What callers of `$SHELL -c` send: groups with their redirections.
    for (const char *line :
         {"(echo read by vim)>TMPFILE 2>&1", "(sort) < in > out 2>&1", "(a || b) && c",
          "(cd sub & dir) > f", "(prog \"a (b)\" ^) x)|sort", "prog a ^& \"b | c\""}) {
        // Each run must start with no record, or the line of the run before would be compared as
        // well.
        std::remove(options.env["TRELK_RECORD"].c_str());
        shell("", {"-f", "-c", line});
        EXPECT_EQ(handedOver(), std::vector<std::string>{spacing(line)}) << line;
        // The same line typed.
        std::remove(options.env["TRELK_RECORD"].c_str());
        shell(std::string(line) + "\n");
        EXPECT_EQ(handedOver(), std::vector<std::string>{spacing(line)}) << line;
    }
}

// Several words after -c are joined into one line, unlike the single word of the test above, which
// is passed as it is. Only "prog" and "plain" stay bare here; the other three words would be split
// or changed when the line is read again.
TEST_F(Shell, CommandWordsAreJoinedAndQuotedWhereABlankCaretOrBangWouldBreakThem) {
    options.env["TRELK_STATUS"] = "3";
    RunResult r = shell("", {"-f", "-c", "prog", "a b", "c^d", "e!f", "plain"});
    // The recorder exits with TRELK_STATUS, so 3 here means the processor's result became the
    // shell's own.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(handedOver(), std::vector<std::string>{"prog \"a b\" \"c^d\" \"e!f\" plain"});
}

// The terminator passed as a word of its own still works as one: "let a=1 && let a" prints A=1.
TEST_F(Shell, CommandOptionsRunTheLineAndExitWithItsResult) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"-c", "option", "bogus"}, 1, "bogus : no such option.\n"},
        {{"-C", "let", "a=1", "&&", "let", "a"}, 0, "A=1\n"},
        {{"-e", "rem", "x"}, 0, ""},
        {{"-c", "exit"}, 0, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-f"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The piped lines are bait. If the shell read its input after the command, "let never"
        // would add a line to the output and the exact comparison would fail.
        RunResult r = shell("let never=run\nlet never\n", args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
}

TEST_F(Shell, CommandOptionWithoutWordsStartsTheShellNormally) {
    // With -c as the last argument there is no line to run, so the two piped lines are read as
    // usual.
    RunResult r = shell("let a=1\nlet a\n", {"-f", "-c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A=1\n");
}

TEST_F(Shell, KeepOptionRunsTheLineAndThenReadsInput) {
    // The line after -k runs in the same shell that reads the input afterwards, so the variable it
    // set is still there.
    RunResult r = shell("let a\n", {"-f", "-k", "let", "a=1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A=1\n");
}

// Widths 80 and 200 pass while 79 and 201 fail with status 1; 100 rows pass while 19 and 101 fail
// with status 2. A size without rows counts as a bad width, and -g with nothing after it is
// reported but ends with 0. The size may follow directly, and its x may be a capital.
TEST_F(Shell, ScreenModeChecksWidthAndRowsAndRunsMode) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-g", "80x25"}, 0, ""},
        {{"-g200X100"}, 0, ""},
        {{"-g", "79x25"}, 1, "trelk -g: 79x25: Bad parameter\n"},
        {{"-g", "201x25"}, 1, "trelk -g: 201x25: Bad parameter\n"},
        {{"-g", "80"}, 1, "trelk -g: 80: Bad parameter\n"},
        {{"-g", "80x19"}, 2, "trelk -g: 80x19: Bad parameter\n"},
        {{"-g", "80x101"}, 2, "trelk -g: 80x101: Bad parameter\n"},
        {{"-g"}, 0, "trelk -g: Too few arguments.\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-f"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = shell("", args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    // COLUMNS follows once the mode has been set.
    options.env["TRELK_RECORD"] = dir.file("mode-record");
    // A new record is named because the accepted sizes above already left calls in the old one.
    // With TRELK_SHOW set each call writes two lines: the command, then the variable as that call
    // saw it.
    options.env["TRELK_SHOW"] = "COLUMNS";
    options.env["TRELK_ARGS"] = dir.file("mode-args");
    // COLUMNS is still empty while the mode command runs and is 132 for the program after it.
    shell("prog\n", {"-f", "-g", "132x43"});
    EXPECT_EQ(handedOver(),
              (std::vector<std::string>{"MODE co132,43", "COLUMNS=", "prog", "COLUMNS=132"}));
    // MODE and its size are two arguments; a command line is one.
    std::vector<std::string> args = linesOf(trelk::test::readFile(dir.file("mode-args")));
    // The recorder writes one bracketed line per call, so two lines are the mode call and prog.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "[MODE][co132,43]");
    // Compared by its start, since blanks may follow the name inside the brackets; the next check
    // makes sure there was just one argument.
    EXPECT_EQ(args[1].rfind("[prog", 0), 0u) << args[1];
    EXPECT_EQ(args[1].find("]["), std::string::npos) << args[1];
}

// A trailing + or no sign turns an option on, a trailing - turns it off. Unknown arguments are
// reported and passed over: the shell still starts, reads its input and ends with 0.
TEST_F(Shell, OptionArgumentsSetOptionsAndUnknownOnesAreReported) {
    RunResult r = shell("option\n", {"-f", "--noclobber", "--ignore_cases-", "--debug+", "--vio-",
                                     "--bogus", "-x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "trelk: bogus: Unknown Option.\n-x: Unknown Option.\n");
    // The list holds the other options as well, so the four expected lines are looked for one by
    // one.
    std::vector<std::string> out = linesOf(r.out);
    for (const char *expected : {"+noclobber", "-ignore_cases", "+debug", "-vio"})
        EXPECT_NE(std::find(out.begin(), out.end(), expected), out.end()) << expected;
}

// An argument that is no option names the directory to start in.
TEST_F(Shell, StartDirectoryIsEnteredOrEndsTheShell) {
    dir.write("work/sub/.keep", "");
    RunResult r = shell("let cwd\n", {"-f", dir.path() + "/work/sub"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "CWD=" + dir.path() + "/work/sub\n");

    // A relative name is taken from the directory the shell was started in, here work.
    r = shell("let cwd\n", {"-f", "sub"});
    EXPECT_EQ(r.out, "CWD=" + work + "/sub\n");

    r = shell("let cwd\n", {"-f", dir.path() + "/missing"});
    // The shell gives up before it reads input: the "let cwd" line leaves no output.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, trelk::test::trelkPath() + ": " + dir.path() + "/missing: Bad parameter\n");
}

TEST_F(Shell, HomeOptionSetsHomeForTheStartupFile) {
    dir.write("other/.trelk", "let from=other\n");
    // There is no -f here, since the start-up file is the point. HOME in the environment names a
    // directory without one, so FROM=other can come only through -h.
    RunResult r = shell("let from\n", {"-h", dir.path() + "/other"});
    EXPECT_EQ(r.out, "FROM=other\n");
}

TEST_F(Shell, ProcessorIsFoundOnPathAndReplacesComspec) {
    // A value from outside must not survive: the processor has to see its own path in COMSPEC.
    options.env["COMSPEC"] = "/somewhere/else";
    options.env["TRELK_SHOW"] = "COMSPEC";
    shell("prog\n");
    EXPECT_EQ(handedOver(),
              (std::vector<std::string>{"prog", "COMSPEC=" + dir.path() + "/bin/trelk-cmd"}));
}

TEST_F(Shell, ProcessorIsLookedUpAlongThePathTheShellStartedWith) {
    // Changes of PATH and of directory after the start change nothing, for
    // a PATH of absolute directories and for one with a relative entry.
    options.env["TRELK_SHOW"] = "COMSPEC";
    // The expected path of the relative entry keeps its "..": it is the first directory and the
    // entry put together, not a shortened form.
    struct Case {
        std::string path;
        std::string processor;
    } cases[] = {
        {dir.path() + "/bin", dir.path() + "/bin/trelk-cmd"},
        {"../bin", work + "/../bin/trelk-cmd"}, // against the first directory
    };
    for (const Case &c : cases) {
        options.env["PATH"] = c.path;
        std::remove(options.env["TRELK_RECORD"].c_str());
        // Both changes would mislead a later search: home holds no processor, and after cd .. the
        // entry "../bin" would point outside the test's directory.
        RunResult r = shell("set PATH=" + dir.path() + "/home\ncd ..\nprog\n");
        EXPECT_EQ(r.err, "") << c.path;
        EXPECT_EQ(handedOver(), (std::vector<std::string>{"prog", "COMSPEC=" + c.processor}))
            << c.path;
    }
}

// The built shell has a processor beside it, and bin has the recorder. Whichever directory comes
// first in PATH wins, a directory without a processor is passed over, and the one beside the shell
// is used when PATH has none.
TEST_F(Shell, ProcessorIsTheFirstAlongPathWhereverTheShellLies) {
    std::string own = trelk::test::trelkPath();
    // Cuts the file name off, slash included, which leaves the directory the shell was built in.
    own.erase(own.rfind('/'));
    const std::string bin = dir.path() + "/bin";
    const std::string home = dir.path() + "/home";
    struct Case {
        std::string path;
        std::string processor;
    } cases[] = {
        {bin + ":" + own, bin},
        {own + ":" + bin, own},
        {home + ":" + own + ":" + bin, own},
        {home, own}, // beside the shell
    };
    for (const Case &c : cases) {
        options.env["PATH"] = c.path;
        // The shell answers this line itself, so COMSPEC can be read from its output whichever
        // processor was found.
        RunResult r = shell("echo [%COMSPEC%]\n");
        EXPECT_EQ(r.out, "[" + c.processor + "/trelk-cmd]\n") << c.path;
    }
}

TEST_F(Shell, MissingProcessorEndsTheShell) {
    // A copy of the shell with no processor beside it.
    dir.write("alone/trelk", trelk::test::readFile(trelk::test::trelkPath()), 0755);
    // home holds no processor, so neither PATH nor the copy's own directory offers one.
    options.env["PATH"] = dir.path() + "/home";
    options.cwd = work;
    // launch() takes the program to start, which lets the copy run in place of the built shell.
    // The missing processor ends it before the piped line is run.
    RunResult r = launch({dir.path() + "/alone/trelk", "-f"}, "let a=1\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "trelk: Not found CMD.EXE\n");
}

TEST_F(Shell, ProcessorBesideTheShellIsBesideTheFileALinkNames) {
    // No processor along PATH: the one beside the shell's own file counts,
    // whether the shell is started by its path, by a link to it, or by a
    // relative path.
    std::string shell =
        dir.write("inst/trelk", trelk::test::readFile(trelk::test::trelkPath()), 0755);
    // links gets no processor, so a search beside the link's own name, not beside the file it
    // leads to, would find nothing.
    dir.write("inst/trelk-cmd", trelk::test::readFile(trelk::test::trelkCmdPath()), 0755);
    dir.write("links/.keep", "");
    ASSERT_EQ(symlink(shell.c_str(), (dir.path() + "/links/trelk").c_str()), 0);
    options.env["PATH"] = dir.path() + "/home";
    // The two relative names in the loop are resolved from here.
    options.cwd = dir.path();
    for (std::string started : {shell, dir.path() + "/links/trelk", std::string("inst/trelk"),
                                std::string("links/trelk")}) {
        RunResult r = launch({started, "-f"}, "echo [%COMSPEC%]\n");
        EXPECT_EQ(r.err, "") << started;
        // Searched for, not compared whole: this launch leaves the piped prompt on, so prompts
        // surround the line.
        EXPECT_NE(r.out.find("[" + dir.path() + "/inst/trelk-cmd]"), std::string::npos)
            << started << ": " << r.out;
    }
}

TEST_F(Shell, ProcessorRunsWhateverDriveIsCurrent) {
    // The processor lies outside every drive: its path must not be read
    // against the root of the drive that is current.
    dir.write("d/.keep", "");
    dir.write("e/.keep", "");
    // TRELKDRIVES holds NAME=directory entries with colons between them. The three tables have D
    // alone, D beside a C at the root, and D beside another drive.
    for (std::string drives : {"D=" + dir.path() + "/d", "C=/:D=" + dir.path() + "/d",
                               "D=" + dir.path() + "/d:E=" + dir.path() + "/e"}) {
        options.env["TRELKDRIVES"] = drives;
        options.env["TRELK_SHOW"] = "COMSPEC";
        std::remove(options.env["TRELK_RECORD"].c_str());
        // The first line makes D current; the processor path, which lies outside D's directory,
        // must still work for the second.
        RunResult r = shell("d:\nprog one\n");
        EXPECT_EQ(r.err, "") << drives;
        EXPECT_EQ(handedOver(), (std::vector<std::string>{"prog one", "COMSPEC=" + dir.path() +
                                                                          "/bin/trelk-cmd"}))
            << drives;
    }
}

TEST_F(Shell, ProcessorThatCannotStartIsReportedAndFails) {
    // A processor that removes itself: -g runs it once, and the line after
    // -c finds it gone.
    dir.write("bin/trelk-cmd", "#!/bin/sh\n/bin/rm -f \"$0\"\n", 0755);
    // The mode command for -g is the one successful run, during which the script deletes itself.
    // The line after -c then cannot start it, and the shell ends with 255.
    RunResult r = shell("", {"-f", "-g", "80x25", "-c", "prog"});
    EXPECT_EQ(r.err, "trelk: " + dir.path() + "/bin/trelk-cmd: No such file or directory\n");
    EXPECT_EQ(r.status, 255);
    // Written again because the run above removed it. This time "first" uses it up and "second"
    // brings the single message.
    dir.write("bin/trelk-cmd", "#!/bin/sh\n/bin/rm -f \"$0\"\n", 0755);
    r = shell("first\nsecond\n");
    EXPECT_EQ(r.err, "trelk: " + dir.path() + "/bin/trelk-cmd: No such file or directory\n");
}

TEST_F(Shell, FailedWritesOfBuiltinsAreReportedOnceAndFailTheCommand) {
    // Every write to this device fails with "No space left on device", which is what the expected
    // messages name.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    struct Case {
        std::string line;
        std::string err;
    } cases[] = {
        {"history >/dev/full", "history: No space left on device\n"},
        {"alias >/dev/full", "alias: No space left on device\n"},
        {"alias >>/dev/full", "alias: No space left on device\n"},
        {"option >/dev/full", "option: No space left on device\n"},
        {"let >/dev/full", "let: No space left on device\n"},
    };
    for (const Case &c : cases) {
        // Enough output to fill more than one buffer.
        std::string setup = "alias a=b\nlet big=" + std::string(10000, 'x') + "\n";
        // The alias and the long variable give the listings something to write. The part after ||
        // runs only when the built-in failed, so FAILED=yes shows its result, and the exact error
        // text shows a single message.
        RunResult r = shell(setup + c.line + " || let failed=yes\nlet failed\n");
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_EQ(r.out, "FAILED=yes\n") << c.line;
    }
    // The shell's own standard output full; ls writes it in blocks through a
    // stream of its own.
    options.cwd = work;
    RunResult r;
    for (const std::string name : {"history", "ls"}) {
        std::string line = name == "ls" ? "ls " + dir.path() : name;
        // Here sh opens /dev/full as standard output and is then replaced by the shell, whose
        // status is therefore the one seen. The shell's path arrives as $0 and the line as $1,
        // which avoids quoting either inside the script.
        r = launch({"/bin/sh", "-c", "exec \"$0\" -f -c \"$1\" >/dev/full",
                    trelk::test::trelkPath(), line},
                   "");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.err, name + ": No space left on device\n") << line;
    }
    // A consumer that reads nothing and quits, with more output waiting than
    // a pipe holds, ends the output quietly; the command does not fail.
    std::string value(40000, 'x');
    // The recorder does not read its input unless TRELK_STDIN is set, so it quits with the listing
    // of over 120,000 characters still waiting. The failed write that follows must not count as an
    // error.
    r = shell(
        "", {"-f", "-c", "let", "a=" + value, "b=" + value, "c=" + value, "&", "let", "|", "prog"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(handedOver(), std::vector<std::string>{"prog"});
}

// ---------------------------------------------------------- start-up file

TEST_F(Shell, StartupFileIsTheFirstOneFoundInTheDirectoryThenInHome) {
    struct Case {
        std::vector<std::string> files;
        std::string from;
    } cases[] = {
        {{"work/.trelk", "home/.trelk"}, "work/.trelk"},
        {{"work/trelk.rc", "home/.trelk"}, "work/trelk.rc"},
        {{"work/_trelk", "work/trelk.rc"}, "work/_trelk"},
        {{"home/trelk.rc", "home/_trelk"}, "home/_trelk"},
        {{"home/trelk.rc"}, "home/trelk.rc"},
        {{}, ""},
    };
    for (const Case &c : cases) {
        // A new directory for each case, so files of the case before cannot be found.
        TempDir other;
        other.write("work/.keep", "");
        for (const std::string &f : c.files)
            other.write(f, "let from=" + f + "\n");
        options.env["HOME"] = other.path() + "/home";
        // The empty argument list takes the place of the default -f, which would skip the start-up
        // file.
        RunResult r = shell("let from\n", {}, other.path() + "/work");
        // Each file stores its own name, so the value tells which one ran. A variable that was
        // never set is shown under the name as typed, a set one in capitals: "from=" means that no
        // file ran.
        EXPECT_EQ(r.out, c.from.empty() ? "from=\n" : "FROM=" + c.from + "\n") << c.from;
    }
}

TEST_F(Shell, StartupFileRunsUntilExitAndIsSkippedWithFOrWhenItIsRexx) {
    // exit ends the file and not the shell: a is set, b is not, and the piped line is still read.
    dir.write("work/.trelk", "let a=1\nexit\nlet b=2\n");
    EXPECT_EQ(shell("let a b\n", {}).out, "A=1\nb=\n");
    EXPECT_EQ(shell("let a b\n", {"-f"}).out, "a=\nb=\n");
    // The file opens with a REXX comment. It is passed over without a message, and its let line
    // has no effect.
    dir.write("work/.trelk", "/* a REXX program */\nlet a=1\n");
    RunResult r = shell("let a\n", {});
    EXPECT_EQ(r.out, "a=\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Shell, StartupFileThatOthersCouldHaveWrittenIsSkipped) {
    struct Case {
        mode_t mode;
        bool otherOwner;
        std::string err;
    } cases[] = {
        {0644, false, ""},
        {0600, false, ""},
        {0664, false, "trelk: .trelk: not run: group or others may write to it\n"},
        {0646, false, "trelk: .trelk: not run: group or others may write to it\n"},
        {0777, false, "trelk: .trelk: not run: group or others may write to it\n"},
        {0644, true, "trelk: .trelk: not run: it belongs to another user\n"},
    };
    for (const Case &c : cases) {
        // The other cases need no rights, so they still run for an ordinary user.
        if (c.otherOwner && geteuid() != 0)
            continue; // only root can give a file away
        TempDir other;
        std::string local = other.write("work/.trelk", "let from=work\n");
        other.write("home/.trelk", "let from=home\n");
        // chmod sets exactly these bits, whatever the umask; the cases depend on the write bits
        // for group and others.
        ASSERT_EQ(chmod(local.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(chown(local.c_str(), 65534, 65534), 0);
        }
        options.env["HOME"] = other.path() + "/home";
        RunResult r = shell("let from\n", {}, other.path() + "/work");
        // The search goes on to the next file.
        EXPECT_EQ(r.out, c.err.empty() ? "FROM=work\n" : "FROM=home\n") << std::oct << c.mode;
        EXPECT_EQ(r.err, c.err) << std::oct << c.mode;
    }
    // The same for a file in HOME.
    options.env["HOME"] = dir.path() + "/home";
    dir.write("home/_trelk", "let from=home\n");
    // This is the last place searched, so a refusal here leaves from unset. The message gives the
    // full path, whereas a file in the working directory is named without one.
    ASSERT_EQ(chmod((dir.path() + "/home/_trelk").c_str(), 0660), 0);
    RunResult r = shell("let from\n", {});
    EXPECT_EQ(r.out, "from=\n");
    EXPECT_EQ(r.err,
              "trelk: " + dir.path() + "/home/_trelk: not run: group or others may write to it\n");
}

// The variable is set by the first line, so a shell that ran the unfinished second one would print
// A=1.
TEST_F(Shell, LastPipedLineWithoutNewlineIsNotRun) {
    EXPECT_EQ(shell("let a=1\nlet a").out, "");
}

TEST_F(Shell, PipedPromptShowsTheDirectory) {
    std::vector<std::string> argv = {trelk::test::trelkPath(), "-f"};
    options.cwd = work;
    // Two prompts for one line: one before it is read and one before the end of the input is met.
    // launch() is used because shell() passes the fixture's arguments, which turn this prompt off.
    EXPECT_EQ(launch(argv, "let a=1\n").out, work + ">" + work + ">");
    options.env["TRELKPROMPT"] = "[$P]$g ";
    EXPECT_EQ(launch(argv, "let a=1\n").out, "[" + work + "]> [" + work + "]> ");
}

// --------------------------------------------------------------- option

TEST_F(Shell, OptionListsEveryOptionInTableOrder) {
    std::vector<std::string> out = linesOf(shell("option\n").out);
    // The count and the fixed places pin the table: an option added or moved has to be followed
    // here. The signs checked are the settings a shell starts with.
    ASSERT_EQ(out.size(), 35u);
    EXPECT_EQ(out[0], "-amp_detach");
    EXPECT_EQ(out[1], "+amp_start");
    EXPECT_EQ(out[34], "+vio");
}

// Names are applied from left to right, so the last mention of an option wins. In "option echo
// bogus debug", echo is already on when bogus stops the command, and debug stays off.
TEST_F(Shell, OptionSetsNamesWithoutRegardToCaseAndStopsAtAnUnknownOne) {
    struct Case {
        std::string line;
        std::vector<std::string> shown;
    } cases[] = {
        {"option NoClobber", {"+noclobber"}},
        {"option noclobber & option -noclobber", {"-noclobber"}},
        {"option -noclobber & option +noclobber", {"+noclobber"}},
        {"option complete_tail_slash", {"+complete_tail_slash"}},
        {"option complete_tail_slash -complete_tail_slash", {"-complete_tail_slash"}},
        {"option echo bogus debug", {"+echo", "-debug"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> out =
            linesOf(shell(c.line + "\noption\n", {"-f", "--amp_start-"}).out);
        for (const std::string &s : c.shown)
            EXPECT_NE(std::find(out.begin(), out.end(), s), out.end()) << c.line << " " << s;
    }
    // What was set before the unknown name stays set, yet the command counts as failed, so the
    // part after || runs. The message goes to standard output, not to the error stream.
    RunResult r = shell("option echo bogus debug || let failed=yes\nlet failed\n");
    EXPECT_EQ(r.out, "bogus : no such option.\nFAILED=yes\n");
}

// ---------------------------------------------------- streams of built-ins

TEST_F(Shell, BuiltinOutputFollowsRedirections) {
    // The file out is made by the first command and added to by the second. Quotes around a file
    // name are taken off and the blank inside is kept.
    RunResult r = shell("let a=1 b=2\nlet a >out\nlet b >>out\nlet a >\"quoted name\"\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(trelk::test::readFile(dir.file("work/out")), "A=1\nB=2\n");
    EXPECT_EQ(trelk::test::readFile(dir.file("work/quoted name")), "A=1\n");
}

TEST_F(Shell, BuiltinOutputPipedIntoTheRestOfTheLine) {
    // Makes the recorder save its standard input, which is where the built-in's output has to
    // arrive.
    options.env["TRELK_STDIN"] = dir.file("piped");
    RunResult r = shell("let z=1\nlet | sort -r\n");
    EXPECT_EQ(r.out, "");
    // Only what follows the bar is handed over; the built-in before it runs in the shell.
    EXPECT_EQ(handedOver(), std::vector<std::string>{"sort -r"});
    std::string piped = trelk::test::readFile(dir.file("piped"));
    // The recorder stands in for sort, so the lines come in the order let wrote them and are
    // searched for singly.
    EXPECT_NE(piped.find("Z=1\n"), std::string::npos);
    EXPECT_NE(piped.find("CWD=" + work + "\n"), std::string::npos);
}

TEST_F(Shell, BadRedirectionsOfBuiltinsFailTheCommand) {
    // A redirection without a name ends the whole line; a stream that cannot
    // be opened fails only the command.
    struct Case {
        std::string line;
        std::string err;
        std::string out;
    } cases[] = {
        {"let a=1 >", "Too near terminate charactor.\n", "a=\nfailed=\n"},
        {"let a=1 > && let b=1", "Too near terminate charactor.\n", "a=\nfailed=\n"},
        {"let a=1 >nodir/f", "let: Can't open output-redirect/pipe.\n", "a=\nFAILED=yes\n"},
        {"option >nodir/f", "option: Can't open output-redirect/pipe.\n", "a=\nFAILED=yes\n"},
        {"let a=1 >x | sort", "Ambiguous Output Redirect\nlet: Can't open output-redirect/pipe.\n",
         "a=\nfailed=\n"},
    };
    for (const Case &c : cases) {
        // The added || part tells the two kinds of failure apart: FAILED=yes means only the
        // command failed and the walk went on, "failed=" means that the part was not run. In
        // either case a stays unset, so let did nothing without its stream.
        RunResult r = shell(c.line + " || let failed=yes\nlet a failed\n");
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
    // Not even "sort" was passed on: a built-in that cannot open its output does not start the
    // rest of its pipe.
    EXPECT_TRUE(handedOver().empty());
    // A bar with no command after it has nothing to pipe into.
    for (const char *bar : {"|", "|&"}) {
        RunResult r = shell("", {"-f", "-c", "option", bar});
        EXPECT_EQ(r.status, 1) << bar;
        EXPECT_EQ(r.err, "option: Can't open output-redirect/pipe.\n") << bar;
        EXPECT_EQ(r.out, "") << bar;
    }
}

TEST_F(Shell, NoclobberRefusesToOverwriteButAppendsAndForces) {
    // An existing file for > to be refused on; new does not exist, so > may create it under the
    // same option.
    dir.write("work/f", "old\n");
    // The refusal ends the whole line before any of it runs.
    RunResult r = shell("option noclobber\nlet a=1\nlet a >f || let refused=yes\n"
                        "let a >>f\nlet a >new\nlet refused\n");
    EXPECT_EQ(r.err, "File exists.\n");
    EXPECT_EQ(r.out, "refused=\n");
    // The text "old" is still there, and A=1 comes from the append, which noclobber allows.
    EXPECT_EQ(trelk::test::readFile(dir.file("work/f")), "old\nA=1\n");
    EXPECT_EQ(trelk::test::readFile(dir.file("work/new")), "A=1\n");
    // This is a new shell, so the option has to be set again. ">!" overwrites in spite of it, and
    // nothing of the old text remains.
    shell("option noclobber\nlet a=2\nlet a >!f\n");
    EXPECT_EQ(trelk::test::readFile(dir.file("work/f")), "A=2\n");
}

// ------------------------------------------------------------------ walks

TEST_F(Shell, TerminatorsDecideWhetherTheWalkGoesOn) {
    struct Case {
        std::string line;
        std::string out;
    } cases[] = {
        {"let a=1 && let b=1", "A=1\nB=1\n"},
        {"option bogus >nul && let b=1", "a=\nb=\n"},
        {"option bogus >nul || let b=1", "a=\nB=1\n"},
        {"let a=1 || let b=1", "A=1\nb=\n"},
        {"option bogus >nul & let b=1", "a=\nB=1\n"},
        {"option bogus >nul &; let b=1", "a=\nB=1\n"},
        {"let a=1 ; let b=1", "A=1\nB=1\n"},
        {"rem a >x & let b=1", "a=\nB=1\n"},
        {"let a=1 & & let b=1", "A=1\nB=1\n"},
        // What && or || keeps from running is skipped up to the next
        // command that may run, with the result of the last one that ran.
        {"option bogus >nul && let a=1 || let b=1", "a=\nB=1\n"},
        {"let a=1 || let a=2 && let b=1", "A=1\nB=1\n"},
        {"option bogus >nul && let a=1 && let a=2 || let b=1", "a=\nB=1\n"},
        {"option bogus >nul && let a=1 | more || let b=1", "a=\nB=1\n"},
        {"let a=1 || let a=2 | more & let b=1", "A=1\nB=1\n"},
        {"option bogus >nul && let a=1 || let b=1 && let a=2", "A=2\nB=1\n"},
        {"option bogus >nul && let a=1 && let b=1", "a=\nb=\n"},
    };
    for (const Case &c : cases) {
        // The second line prints both variables, and an unset one shows in small letters, so one
        // comparison tells which parts ran.
        RunResult r = shell(c.line + "\nlet a b\n", {"-f", "--amp_start-"});
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
    }
}

// Skipping comes before handing over. In "cd x && make || prog a && prog b" the cd fails, make is
// skipped, and from prog a on the rest goes to the processor in one piece. In "cd . || make &&
// prog c" the cd succeeds, so make is skipped and prog c is handed over.
TEST_F(Shell, AFailedBuiltinBeforeAndHandsOnlyWhatMayRunToTheProcessor) {
    struct Case {
        std::string line;
        std::string out;
        std::vector<std::string> handed;
    } cases[] = {
        {"rmdir nosuch && echo zero || echo nonzero", "nonzero\n", {}},
        {"cd x && make || echo failed", "failed\n", {}},
        {"cd x && make || prog a && prog b", "", {"prog a&&prog b"}},
        {"cd . || make && prog c", "", {"prog c"}},
        {"cd x && make", "", {}},
    };
    for (const Case &c : cases) {
        // A case that hands nothing over must not find the record of the case before.
        std::remove(options.env["TRELK_RECORD"].c_str());
        RunResult r = shell(c.line + "\n", {"-f"});
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(handedOver(), c.handed) << c.line;
    }
}

TEST_F(Shell, ExitInsideALineLeavesTheShellAtOnce) {
    // With the default options too: a built-in before a lone & is no
    // background start.
    for (const char *ampStart : {"--amp_start-", "--amp_start+"}) {
        // Output from the second line would mean that exit ended only the line it stands in.
        RunResult r = shell("let a=1 & exit & let b=1\nlet a\n", {"-f", ampStart});
        EXPECT_EQ(r.status, 0) << ampStart;
        EXPECT_EQ(r.out, "") << ampStart;
        EXPECT_TRUE(handedOver().empty()) << ampStart;
    }
}

TEST_F(Shell, CommentAndBlankLinesDoNothing) {
    // A # counts as a comment after leading blanks too. The last line shows that neither let ran,
    // and the empty record shows that blank lines do not reach the processor.
    RunResult r = shell("# let a=1\n   # let a=2\n\n   \n\t\nlet a\n");
    EXPECT_EQ(r.out, "a=\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(handedOver().empty());
}

// ------------------------------------------------------------------- let

TEST_F(Shell, LetSetsShowsAndRemovesShellVariables) {
    // The environment has an A as well, yet "let a" shows nothing for it: the two sets of
    // variables are separate.
    options.env["A"] = "from-env";
    // Names are stored in capitals, the value starts after the first =, and names are shown in the
    // order asked for. In w="""q""" the outer quotes go and each doubled quote inside becomes one,
    // which leaves "q" with its quotes.
    struct Case {
        std::string lines;
        std::string out;
    } cases[] = {
        {"let a=1\nlet A\n", "A=1\n"},
        {"let a=1\nlet A=\nlet A\n", "A=\n"},
        {"let a\n", "a=\n"},
        {"let x=a=b\nlet x\n", "X=a=b\n"},
        {"let v=\"a b\" w=\"\"\"q\"\"\"\nlet v w\n", "V=a b\nW=\"q\"\n"},
        {"let x=1 y=2\nlet y x\n", "Y=2\nX=1\n"},
        {"let c=a^b\nlet c\n", "C=a^b\n"},
        {"let x=1\nlet x=2\nlet x\n", "X=2\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shell(c.lines).out, c.out) << c.lines;
}

TEST_F(Shell, LetListsTheShellVariablesOnly) {
    options.env["FROMENV"] = "1";
    std::vector<std::string> out = linesOf(shell("let one=1\nlet\n").out);
    // Sorted so that the test does not depend on the order of the listing. CWD is there without
    // having been set by a line: the shell provides it.
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"CWD=" + work, "ONE=1"}));
}

TEST_F(Shell, ShellVariablesAreNotPassedToChildren) {
    options.env["FOO"] = "original";
    options.env["TRELK_SHOW"] = "FOO";
    // The shell variable FOO and the environment's FOO exist side by side, and the child gets the
    // second one.
    shell("let foo=changed\nprog\n");
    EXPECT_EQ(handedOver(), (std::vector<std::string>{"prog", "FOO=original"}));
}

// ------------------------------------------------------- the processor

TEST_F(Shell, ProcessorGetsTheWholeLineOrTheRestFromTheFirstExternalCommand) {
    struct Case {
        std::string line;
        std::string handed;
    } cases[] = {
        {"prog a \"b c\"", "prog a \"b c\""},
        {"prog a & let b=1", "prog a & let b=1"},
        {"prog || let b=1", "prog || let b=1"},
        {"let a=1 & prog x", "prog x"},
        {"let a=1 && prog x || prog y", "prog x || prog y"},
        {"option bogus >nul || prog y", "prog y"},
        {"\"let\" a=1", "\"let\" a=1"},
        {"LET a=1 & Prog", "Prog"},
    };
    for (const Case &c : cases) {
        // One record per case, numbered by the element's place in the array. This needs c to be a
        // reference; the address of a copy would not give the index.
        options.env["TRELK_RECORD"] = dir.file("record-" + std::to_string(&c - cases));
        RunResult r = shell(c.line + "\nlet b\n", {"-f", "--amp_start-"});
        EXPECT_EQ(handedOver(), std::vector<std::string>{spacing(c.handed)}) << c.line;
        EXPECT_EQ(r.out, "b=\n") << c.line; // nothing after the hand-over ran in the shell
    }
}

TEST_F(Shell, IgnoreCasesOffSendsUpperCaseNamesToTheProcessor) {
    // LET is no built-in now, so the line goes to the processor and a stays unset.
    RunResult r = shell("LET a=1\nlet a\n", {"-f", "--ignore_cases-"});
    EXPECT_EQ(r.out, "a=\n");
    EXPECT_EQ(handedOver(), std::vector<std::string>{"LET a=1"});
}

TEST_F(Shell, EchoOptionShowsWhatGoesToTheProcessor) {
    // The recorder prints nothing, so the output is the shell's own. Of the third line only "prog
    // b" is shown, the part handed over, and not the let before it.
    RunResult r = shell("option echo\nprog a\nlet a=1 & prog b\n", {"-f", "--amp_start-"});
    std::vector<std::string> out = linesOf(r.out);
    for (std::string &line : out)
        line = spacing(line);
    EXPECT_EQ(out, (std::vector<std::string>{"prog a", "prog b"}));
}

TEST_F(Shell, VerPrintsTheVersionAndThenRunsTheProcessor) {
    // Both things happen for one word: the shell prints its version, and "ver" still goes to the
    // processor. Although echo is on, that hand-over is not shown.
    RunResult r = shell("option echo\nver\n");
    EXPECT_EQ(r.out, "Trelk Shell is 1.62++\ncompiled on Aug 20 2000\n");
    EXPECT_EQ(handedOver(), std::vector<std::string>{"ver"});
}

// ----------------------------------------------------------------- debug

TEST_F(Shell, DebugShowsEveryPass) {
    // The option takes effect from the next line on, so the six lines, PASS-0 to PASS-5, belong to
    // "let a=1" alone.
    RunResult r = shell("option debug\nlet a=1\n");
    std::vector<std::string> out = linesOf(r.out);
    ASSERT_EQ(out.size(), 6u) << r.out;
    // The input is shown exactly as typed; the later passes are compared by their start, since
    // they may change the spacing at the end.
    EXPECT_EQ(out[0], "PASS-0:{let a=1}");
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(out[i].rfind("PASS-" + std::to_string(i) + ":{let a=1", 0), 0u) << out[i];
    // Turning backquote off must not drop a pass from the report.
    r = shell("option debug -backquote\nlet a=1\n");
    EXPECT_EQ(linesOf(r.out).size(), 6u) << r.out;
}

// ---------------------------------------------------------------- drives

TEST_F(Shell, DriveLinesChangeTheDriveAndUnknownDrivesAreReported) {
    dir.write("d/sub/.keep", "");
    options.env["TRELKDRIVES"] = "C=/:D=" + dir.path() + "/d";
    // C is the root, so work shows as C: and its full path, while D starts at its own top. The
    // unknown Q changes nothing. Going back to C ignores the other words on the line and returns
    // to work, so the directory on C was remembered.
    RunResult r = shell("let cwd\nd:\nlet cwd\nq:\nQ: anything\nc: ignored words\nlet cwd\n");
    EXPECT_EQ(r.out, "CWD=C:" + work + "\nCWD=D:/\nCWD=C:" + work + "\n");
    // The message repeats the line as typed and adds a colon of its own, hence the two after q.
    EXPECT_EQ(r.err, "q:: Cannot find the specified drive.\n"
                     "Q: anything: Cannot find the specified drive.\n");
    EXPECT_TRUE(handedOver().empty());

    // Without a drive table even c: is unknown, and CWD is a plain path with no letter.
    options.env.erase("TRELKDRIVES");
    r = shell("c:\nlet cwd\n");
    EXPECT_EQ(r.out, "CWD=" + work + "\n");
    EXPECT_EQ(r.err, "c:: Cannot find the specified drive.\n");
}

TEST_F(Shell, StartDirectoryOnADrive) {
    dir.write("d/sub/.keep", "");
    options.env["TRELKDRIVES"] = "C=/:D=" + dir.path() + "/d";
    RunResult r = shell("let cwd\n", {"-f", "d:/sub"});
    EXPECT_EQ(r.out, "CWD=D:/sub\n");
    // An unknown drive brings two messages, first about the drive and then about the argument,
    // before the shell ends.
    r = shell("let cwd\n", {"-f", "x:/sub"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "x:/sub: Cannot find the specified drive.\n" + trelk::test::trelkPath() +
                         ": x:/sub: Bad parameter\n");
}

// ------------------------------------------------------------- bad input

TEST_F(Shell, BadInputNeverCrashesOrHangs) {
    std::string binary;
    // Every byte value but two: zero is left out, and a newline becomes a blank because it would
    // cut the line in two.
    for (int i = 1; i < 256; ++i)
        binary += static_cast<char>(i == '\n' ? ' ' : i);
    std::string manyWords = "let";
    for (int i = 0; i < 10000; ++i)
        manyWords += " w" + std::to_string(i) + "=" + std::to_string(i);
    // The text with a zero byte is built with its length, 9, since otherwise it would end at that
    // byte.
    std::string inputs[] = {
        "let x=" + std::string(1 << 20, 'a'),
        "let " + binary,
        std::string("let a\0b=1", 9),
        "let a=\"b c",
        "\"",
        "let \"",
        manyWords,
        ">",
        "> && <",
        "2>&1 >",
        "&&&&||||&;&;",
        "let >nodir/deeper/f",
        "^",
        "let ^",
        std::string(5000, '|'),
    };
    for (const std::string &line : inputs) {
        RunResult r = shell(line + "\nlet a=ok\nlet a\n");
        EXPECT_EQ(r.status, 0) << line.substr(0, 40);
        // Searched for and not compared, as the bad line may have printed something first.
        EXPECT_NE(r.out.find("A=ok\n"), std::string::npos) << line.substr(0, 40);
    }
    // The value of 1,048,576 characters has to come back whole, and below the last of 10,000
    // assignments must have been made.
    RunResult r = shell("let x=" + std::string(1 << 20, 'a') + "\nlet x\n");
    EXPECT_EQ(r.out, "X=" + std::string(1 << 20, 'a') + "\n");
    r = shell(manyWords + "\nlet w9999\n");
    EXPECT_EQ(r.out, "W9999=9999\n");
}

TEST_F(Shell, NestedCommandQuotingReachesTheProcessorIntact) {
    // Only the first -c is the shell's option; the second is a word of the command and is passed
    // on.
    RunResult r = shell("", {"-f", "-c", "prog", "-c", "say \"a b\"", "x^y!"});
    EXPECT_EQ(r.status, 0);
    // The quoted word's own quotes are doubled: it stays one word.
    EXPECT_EQ(handedOver(), std::vector<std::string>{"prog -c \"say \"\"a b\"\"\" \"x^y!\""});
}

} // namespace

namespace trelk::test {
namespace {

// Programs started from a start-up file do not inherit the file itself.
using StartupFileDescriptor = ShellSession;

TEST_F(StartupFileDescriptor, ProgramsStartedFromItDoNotInheritIt) {
    // The script lists where its own open descriptors lead, as shown under /proc, so a file left
    // open by the shell would appear by name.
    dir.write("fds.sh", "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done\n", 0755);
    dir.write(".trelk", dir.file("fds.sh") + "\n");
    RunResult r = launch({trelkPath(), "--prompt_even_piped-"}, "");
    // The running script is itself an open file and so is listed. Without this check the next one
    // would also pass if the script had not run at all.
    EXPECT_NE(r.out.find("fds.sh"), std::string::npos) << "the script ran: " << r.out << r.err;
    EXPECT_EQ(r.out.find(".trelk"), std::string::npos) << r.out;
}

} // namespace
} // namespace trelk::test
