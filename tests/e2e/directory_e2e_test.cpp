// The directory commands as a user sees them: cd, cds, pwd, pushd, popd,
// dirs, mkdir and rmdir, in a tree with two mapped drives C and D.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace trelk {
namespace {

// Runs the shell in a small tree whose host directories c and d appear as drives C and D. The
// options set here apply to every later run of a test, and a test changes them before the run that
// needs it.
class DirectorySession : public test::ShellSession {
  protected:
    void SetUp() override {
        test::ShellSession::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be asked for here
        // before the session is used.
        if (IsSkipped())
            return;
        // Writing .keep creates the directories above it. Some names share a beginning, such as
        // proa and program or home and homework, and the tests for shortened names and for ~
        // depend on that.
        for (const char *d : {"c/src", "c/home", "c/homework", "c/proa/other", "c/program/windows",
                              "c/.hidden/winter", "d/data/deep", "d/a", "d/b", "d/c", "d/d"})
            dir.write(std::string(d) + "/.keep", "");
        // The start directory is the one mapped to C, so a session begins at C:/.
        options.cwd = dir.file("c");
        options.env["TRELKDRIVES"] = "C=" + dir.file("c") + ":D=" + dir.file("d");
        options.env["HOME"] = dir.file("c/home");
    }
    test::RunResult run(const std::string &input, const std::vector<std::string> &extra = {}) {
        return shell(input, extra);
    }
    // The shell's result for one command given as its words.
    int status(std::vector<std::string> words) {
        // With -c the shell's result is the result of this one command.
        words.insert(words.begin(), "-c");
        return shell("", words).status;
    }
};

TEST_F(DirectorySession, EachDriveKeepsItsOwnDirectory) {
    test::RunResult r = run("cd src\npwd\ncd d:\ncd data\\deep\npwd\ncd c:\npwd\ncd c:..\npwd\n"
                            "cd d:..\npwd\nlet CWD\n");
    // Going back to c: returns to src, where C was left. From there "cd d:.." climbs from D's own
    // directory, data/deep, and also makes D current, which gives D:/data.
    EXPECT_EQ(r.out, "C:/src\nD:/data/deep\nC:/src\nC:/\nD:/data\nCWD=D:/data\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(DirectorySession, DashGoesBackToThePreviousDirectory) {
    // Before any change the previous directory is ".", which changes nothing.
    // A bare drive change remembers the directory it leaves, too.
    test::RunResult r = run("cd -\npwd\ncd src\ncd d:/data\ncd -\npwd\ncd -\npwd\nc:\ncd -\npwd\n");
    // The second and third dashes swap between C:/src and D:/data. After the bare "c:" the shell
    // is in C:/src again, so the last dash leads to D:/data once more.
    EXPECT_EQ(r.out, "C:/\nC:/src\nD:/data\nD:/data\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(DirectorySession, WithoutTargetCdShowsTheDirectoryOrGoesHome) {
    // A bare cd, an unknown option and chdir each print the current directory and stay there.
    EXPECT_EQ(run("cd src\ncd\ncd -x\nchdir\n").out, "C:/src\nC:/src\nC:/src\n");
    test::RunResult r = run("cd src\ncd\npwd\ncd -\npwd\n", {"--cd_goto_home+"});
    EXPECT_EQ(r.out, "C:/home\nC:/src\n");
    EXPECT_EQ(r.err, "");
    // HOME now names a directory that does not exist; the change must fail and leave the shell
    // where it was.
    options.env["HOME"] = dir.file("c/nosuch");
    r = run("cd\npwd\n", {"--cd_goto_home+"});
    EXPECT_EQ(r.out, "C:/\n");
    EXPECT_EQ(r.err, "chdir: Bad %HOME% directory.\n");
    EXPECT_NE(shell("", {"--cd_goto_home+", "-c", "cd"}).status, 0);
}

TEST_F(DirectorySession, FailedChangesSayWhyAndLeaveTheDirectory) {
    // An unmapped drive gives two messages, one for the drive and one for the directory. The file
    // .keep exists but is still refused, as it is not a directory.
    struct Case {
        const char *line;
        const char *err;
    } cases[] = {
        {"cd nosuch", "nosuch: No such directory.\n"},
        {"cd \"two words\"", "two words: No such directory.\n"},
        {"cd q:/foo", "q:/foo: Cannot find the specified drive.\nq:/foo: No such directory.\n"},
        {"cd -p nosuch", "nosuch: No such directory.\n"},
        {"cds nosuch", "nosuch: No such directory.\n"},
        {"cd .keep", ".keep: No such directory.\n"},
    };
    for (const Case &c : cases) {
        // pwd runs only after a failure.
        test::RunResult r = run(std::string("cd src\n") + c.line + " || pwd\n");
        // The cd to src moves the shell off the root first, so a failed change that fell back to
        // the root would show here.
        EXPECT_EQ(r.out, "C:/src\n") << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
    }
    EXPECT_EQ(status({"cd", "nosuch"}), 255);
    EXPECT_EQ(status({"cd", "src"}), 0);
}

TEST_F(DirectorySession, CdpathIsSearchedOnlyWithP) {
    options.env["CDPATH"] = "::" + dir.file("c/program") + ":" + dir.file("d") + "/";
    test::RunResult r = run("cd -p windows\npwd\ncd -p data\npwd\ncd windows\npwd\n"
                            "pushd -p deep\n");
    // The first two names are found through CDPATH entries, and the one ending in a slash does not
    // double the separator. Without -p, windows is not looked up there. The last name, deep, lies
    // in neither named entry and is found in the current D:/data.
    EXPECT_EQ(r.out, "C:/program/windows\nD:/data\nD:/data\nD:/data/deep D:/data\n");
    EXPECT_EQ(r.err, "windows: No such directory.\n");
    // A candidate too long for a path is no directory.
    std::string longName(5000, 'x');
    r = run("cd -p " + longName + "\npwd\n");
    EXPECT_EQ(r.out, "C:/\n");
    EXPECT_EQ(r.err, longName + ": No such directory.\n");
}

TEST_F(DirectorySession, CdshortFindsDirectoriesByTheirBeginningsFromEachDrivesRoot) {
    dir.write("d/prox/winnie/.keep", "");
    // Entries that cannot be entered are passed over: a dangling link and a
    // link that leads to itself.
    ASSERT_EQ(symlink("nowhere", dir.file("c/pra").c_str()), 0);
    ASSERT_EQ(symlink("prb", dir.file("c/prb").c_str()), 0);
    options.env["CDSHORT"] = "C";
    // With -t each word must begin the name of one level, and a slash separates levels as a blank
    // does. With cds or -s the word may stand anywhere, so "ram dow" matches program and windows.
    // Names starting with a dot are not matched, even by *, so .hidden/winter is out of reach. A
    // failure names only the first word and leaves the directory alone.
    struct Case {
        const char *line;
        const char *out;
        const char *err;
    } cases[] = {
        // proa comes first and holds nothing that begins with win.
        {"cd -t pro win", "C:/program/windows\n", ""},
        {"cd -t PRO WIN", "C:/program/windows\n", ""},
        {"cd -t pr win", "C:/program/windows\n", ""},
        {"cd -t * win", "C:/program/windows\n", ""},
        {"cd -t program/win", "C:/program/windows\n", ""},
        {"cds gra", "C:/program\n", ""},
        {"cd -s ram dow", "C:/program/windows\n", ""},
        {"cd -t gra", "C:/src\n", "gra: No such directory.\n"},
        {"cd -t .hid", "C:/src\n", ".hid: No such directory.\n"},
        {"cd -t * wint", "C:/src\n", "*: No such directory.\n"},
        {"cd -t pro win nothing", "C:/src\n", "pro: No such directory.\n"},
    };
    for (const Case &c : cases) {
        // Both drives are moved off their roots first. The match is still found from C's root, and
        // the last pwd shows that D kept its directory during the search.
        test::RunResult r =
            run(std::string("cd d:data\ncd c:src\n") + c.line + "\npwd\ncd d:\npwd\n");
        EXPECT_EQ(r.out, std::string(c.out) + "D:/data\n") << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
    }
    // Drives are searched in the order CDSHORT names them; unmapped ones
    // are skipped.
    options.env["CDSHORT"] = "xD;C";
    test::RunResult r = run("cd -t pro win\npwd\ncd -\npwd\n");
    // D comes before C, so prox/winnie is chosen although program/windows matches too. The dash
    // leads straight back to C:/, so the search left no directory in between as the previous one.
    EXPECT_EQ(r.out, "D:/prox/winnie\nC:/\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(DirectorySession, CdshortSkipsWhatItCannotRead) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    options.env["CDSHORT"] = "C";
    // proa comes first and would match, but cannot be read.
    dir.write("c/proa/winter/.keep", "");
    ASSERT_EQ(chmod(dir.file("c/proa").c_str(), 0), 0);
    test::RunResult r = run("cd -t pro win\npwd\n");
    // The permissions come back before the checks, so that the tree can be read and removed
    // afterwards.
    chmod(dir.file("c/proa").c_str(), 0755);
    EXPECT_EQ(r.out, "C:/program/windows\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(DirectorySession, StackTurnsWithPlusNAndListsWithTilde) {
    // Current a, stack b c d: pushd +2 makes c current and leaves d a b.
    test::RunResult r = run("cd d:/d\npushd d:/c\npushd d:/b\npushd d:/a\npushd +2\ndirs -v\n"
                            "popd +1\npopd\ndirs\npopd +2\npopd\npopd\n");
    // After "pushd +2" the order is c d a b. "popd +1" drops d without moving, and popd then
    // leaves c for a. With only b stacked, "popd +2" reaches past the end and fails, the next popd
    // moves to b, and the last finds nothing left.
    EXPECT_EQ(r.out, "D:/c D:/d\n"
                     "D:/b D:/c D:/d\n"
                     "D:/a D:/b D:/c D:/d\n"
                     "D:/c D:/d D:/a D:/b\n"
                     "0       D:/c\n1       D:/d\n2       D:/a\n3       D:/b\n"
                     "D:/c D:/a D:/b\n"
                     "D:/a D:/b\n"
                     "D:/a D:/b\n"
                     "D:/b\n");
    EXPECT_EQ(r.err, "popd: Dir Stack Empty.\npopd: Dir Stack Empty.\n");
    // Exchanging twice returns to the start; HOME shows as ~ (with no
    // separator needed after it).
    r = run("cd home\npushd c:/homework\npushd\npushd\npwd\npushd -v c:/src\n");
    // The home path is replaced as plain text at the start of a name, so C:/homework shows as
    // ~work. pwd still prints the full path, and -v numbers the entries.
    EXPECT_EQ(r.out, "~work ~\n~ ~work\n~work ~\nC:/homework\n"
                     "0       C:/src\n1       ~work\n2       ~\n");
    EXPECT_EQ(r.err, "");
    // pushd - goes back to the previous directory and stacks this one.
    r = run("cd src\ncd d:\npushd -\n");
    EXPECT_EQ(r.out, "C:/src D:/\n");
}

TEST_F(DirectorySession, StackErrorsAreReportedAndFailTheCommand) {
    // pushd takes +0 and +-1 as directory names, while popd refuses +0 and +x. A number past the
    // end of the stack is an error, and one too large for 32 bits gives the same message instead
    // of wrapping round to a valid entry. The last two cases return to a stacked directory that
    // was removed in the meantime.
    struct Case {
        const char *lines;
        const char *err;
    } cases[] = {
        {"pushd", "Dir Stack Empty.\n"},
        {"pushd d:/\npushd +0", "+0: No such file or directory.\n"},
        {"pushd d:/\npushd +-1", "+-1: No such file or directory.\n"},
        {"pushd d:/\npushd +5", "Too large stack number.\n"},
        {"pushd nosuch", "nosuch: No such directory.\n"},
        {"popd", "popd: Dir Stack Empty.\n"},
        {"pushd d:/\npopd +0", "popd: No such directory.\n"},
        {"pushd d:/\npopd +x", "popd: No such directory.\n"},
        {"pushd d:/\npushd c:/src\npopd +3", "popd: Dir Stack Empty.\n"},
        {"pushd d:/\npopd +99999999999", "popd: Dir Stack Empty.\n"},
        {"pushd d:/\npushd +99999999999", "Too large stack number.\n"},
        {"mkdir d:/gone\npushd d:/gone\npushd c:/src\nrd d:/gone\npopd",
         "D:/gone: No such directory.\n"},
        {"mkdir d:/gone\npushd d:/gone\npushd c:/src\nrd d:/gone\npushd",
         "D:/gone: No such directory.\n"},
    };
    for (const Case &c : cases) {
        // The failing command is the last one; what follows || runs only
        // when it failed, and the stack is listed by nothing else.
        test::RunResult r = run(std::string(c.lines) + " || let FAILED\n");
        EXPECT_EQ(r.err, c.err) << c.lines;
        // Earlier pushd lines print the stack, so only the end of the output is compared.
        std::string tail = "FAILED=\n";
        // Without this stop, shorter output would make the unsigned subtraction below wrap, and
        // substr would throw.
        ASSERT_GE(r.out.size(), tail.size()) << c.lines;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.lines;
    }
    test::RunResult r = run("dirs -vx\n");
    // The valid letter v still takes effect, although x is reported.
    EXPECT_EQ(r.out, "0       C:/\n");
    EXPECT_EQ(r.err, "-x: Unknown Option.\n");
}

TEST_F(DirectorySession, DeletedCurrentDirectoryStillGivesAPromptAndCdUpWorks) {
    options.env["TRELKPROMPT"] = "[$p]";
    test::RunResult r =
        run("mkdir gone\ncd gone\nrd ..\\gone\npwd\ncd ..\npwd\n", {"--prompt_even_piped+"});
    // One prompt appears before each line and one at the end of input. After the removal $p shows
    // just the drive, and pwd prints nothing. "cd .." still reaches C:/, so the parent is worked
    // out without the missing directory.
    EXPECT_EQ(r.out, "[C:/][C:/][C:/gone][C:][C:][C:/]C:/\n[C:/]");
    EXPECT_EQ(r.err, "");
    // Without drives the host path goes and comes back just the same.
    options.env.erase("TRELKDRIVES");
    std::string c = dir.file("c");
    r = run("mkdir gone\ncd gone\nrd ../gone\npwd\ncd ..\npwd\n", {"--prompt_even_piped+"});
    // With no drive to show, the prompt for the removed directory is empty.
    EXPECT_EQ(r.out, "[" + c + "][" + c + "][" + c + "/gone][][][" + c + "]" + c + "\n[" + c + "]");
    EXPECT_EQ(r.err, "");
}

TEST_F(DirectorySession, PushdFromADeletedDirectoryKeepsTheStackSound) {
    test::RunResult r = run("pushd d:/\nmkdir c:/gone\ncd c:/gone\nrd c:/gone\npushd c:/src\n"
                            "pushd +1\npushd\ndirs\n");
    // The first line is from the first pushd. The three later ones fail because the current
    // directory has no path to stack, and C:/ stays as the only stacked entry.
    EXPECT_EQ(r.out, "D:/ C:/\nC: C:/\n");
    EXPECT_EQ(r.err, "Can't get current directory.\nCan't get current directory.\n"
                     "Can't get current directory.\n");
}

TEST_F(DirectorySession, MkdirAndRmdirOneArgumentAtATime) {
    test::RunResult r = run("mkdir a b \"c d\" d:\\e\nmd x\\\nmkdir\nmkdir -p y\nmkdir a f\n"
                            "mkdir full\nmkdir full/in\nrd full\nrmdir nosuch b\nrd \"c d\" x/\n");
    EXPECT_EQ(r.out, "");
    // mkdir stops at the first failure, so "mkdir a f" does not make f, and likewise "rmdir nosuch
    // b" leaves b. There is no -p option here: it becomes a directory of that name beside y. mkdir
    // without names says nothing.
    EXPECT_EQ(r.err, "a: Can't make directory(s).\n"
                     "trelk: rmdir: full: Can't remove file(s).\n"
                     "trelk: rmdir: nosuch: Can't remove file(s).\n");
    struct stat st;
    for (const char *made : {"c/a", "c/b", "d/e", "c/-p", "c/y", "c/full/in"})
        EXPECT_EQ(stat(dir.file(made).c_str(), &st), 0) << made;
    for (const char *gone : {"c/f", "c/c d", "c/x"})
        EXPECT_NE(stat(dir.file(gone).c_str(), &st), 0) << gone;
    EXPECT_EQ(status({"mkdir", "a"}), 1);
    EXPECT_EQ(status({"rmdir", "nosuch"}), 1);
    // z must be made before the next line can remove it.
    EXPECT_EQ(status({"mkdir", "z"}), 0);
    EXPECT_EQ(status({"rmdir", "z"}), 0);
}

TEST_F(DirectorySession, NamesWithSpecialCharactersAndInvalidUtf8) {
    // The last three are not valid UTF-8: 0xff cannot occur in it, 0xc3 needs a continuation byte
    // after it, and 0xe2 0x82 lacks its third byte. They must come back byte for byte.
    const std::vector<std::string> names = {
        "a&b", "c;d", "e|f", "(g)", "h^i", "l!m",      "n~o",   "{p}",
        "[q]", "r$s", "t'u", "v w", "x=y", "\xff\xfe", "\xc3(", "\xe2\x82",
    };
    std::string input;
    std::string expected;
    for (const std::string &name : names) {
        // The quotes keep characters such as &, ; and | from acting on the line, and "cd .." makes
        // sure that each name is created in C:/.
        input += "mkdir \"" + name + "\"\ncd \"" + name + "\"\npwd\ncd ..\n";
        expected += "C:/" + name + "\n";
    }
    test::RunResult r = run(input);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    options.env["TRELKPROMPT"] = "$p>";
    r = run("mkdir \"esc\x1b]0;title\x07\"\ncd \"esc\x1b]0;title\x07\"\n",
            {"--prompt_even_piped+"});
    // The prompt shows control characters as a caret and the character 0x40 higher: 0x1b becomes
    // ^[ and 0x07 becomes ^G. Written raw, the name would be a terminal's sequence for setting its
    // title.
    EXPECT_EQ(r.out, "C:/>C:/>C:/esc^[]0;title^G>");
}

TEST_F(DirectorySession, TrelkdrivesEntryThatDoesNotExist) {
    // The missing entry stands between two good ones, so a stop at E would lose D as well.
    options.env["TRELKDRIVES"] =
        "C=" + dir.file("c") + ":E=" + dir.file("nosuch") + ":D=" + dir.file("d");
    // The search meets E first and has to go on to C to find program/windows.
    options.env["CDSHORT"] = "EC";
    options.env["TRELKPROMPT"] = "${CED}";
    test::RunResult r = run("cd e:\npwd\ncd e:/x\ncd -t pro win\npwd\n", {"--prompt_even_piped+"});
    // The target is printed as typed and followed by a colon, which is why "e:" shows as "e::".
    EXPECT_EQ(r.err, "e:: No such directory.\ne:/x: No such directory.\n");
    // Prompts are mixed into this output, so the expected parts are looked for separately. The
    // prompt still shows E:/ although that directory does not exist.
    EXPECT_NE(r.out.find("C:/\n"), std::string::npos);
    EXPECT_NE(r.out.find("C:/program/windows\n"), std::string::npos);
    EXPECT_NE(r.out.find("E:/"), std::string::npos);
}

} // namespace
} // namespace trelk

namespace trelk {
namespace {

// The program of a `#!` line is a host path, whatever drive is current.
TEST_F(DirectorySession, ScriptsRunTheirInterpreterFromAnyDrive) {
    // The file needs its execute permission to be run by name. /bin/sh lies outside both mapped
    // trees, so it would not be found if it were looked up on the current drive.
    dir.write("c/src/s.sh", "#!/bin/sh\necho ran \"$1\"\n", 0755);
    dir.write("d/data/t.sh", "#!/bin/sh\necho also \"$1\"\n", 0755);
    test::RunResult r = run("cd src\ns.sh one\ncd d:\\data\nt.sh two\n");
    EXPECT_EQ(r.out, "ran one\nalso two\n") << r.err;
    EXPECT_EQ(r.err, "");
}

} // namespace
} // namespace trelk
