// How callers start the shell and read its result: `trelk -c LINE` as
// `$SHELL -c` passes it, `exit N` from every place a line runs, and --help
// and --version of both programs.

#include "support/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trelk::test {
namespace {

using Invocation = ShellSession;

TEST_F(Invocation, OneWordAfterDashCIsTheWholeLineAndSeveralAreJoined) {
    struct Case {
        std::vector<std::string> args;
        const char *out;
        int status;
    } cases[] = {
        {{"-c", "echo hi there"}, "hi there\n", 0},
        {{"-C", "echo hi there"}, "hi there\n", 0},
        {{"-e", "let a=1 && let a"}, "A=1\n", 0},
        {{"-c", "echo x | wc -l"}, "1\n", 0},
        {{"-c", "echo --help"}, "--help\n", 0},
        {{"-c", "no-such-program x"}, "", 127},
        {{"-c", "/bin/echo one && /bin/echo two"}, "one\ntwo\n", 0},
        // Several words: joined, a word with a blank quoted.
        {{"-c", "echo", "a b", "c"}, "a b c\n", 0},
        {{"-c", "exit", "5"}, "", 5},
    };
    for (const Case &c : cases) {
        RunResult r = shell("echo not run\n", c.args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
}

TEST_F(Invocation, LoginAndInteractiveFlagsOfPosixCallersAreTaken) {
    struct Case {
        std::vector<std::string> args;
        const char *out;
        int status;
    } cases[] = {
        {{"-lc", "echo hi there"}, "hi there\n", 0},
        {{"-ilc", "exit 4"}, "", 4},
        {{"-ic", "echo x | wc -l"}, "1\n", 0},
        {{"-l", "-c", "echo after"}, "after\n", 0},
        {{"-i", "-l"}, "from input\n", 0},
        // Anything else after the flags is no option of the shell.
        {{"-lx"}, "from input\n", 0},
    };
    for (const Case &c : cases) {
        RunResult r = shell("echo from input\n", c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
    EXPECT_NE(shell("", {"-lx"}).err.find("-lx"), std::string::npos);
}

// A caller that clears the environment (env -i) leaves no PATH: programs
// are still found along the system's standard path, by the shell and by
// the programs it starts.
TEST_F(Invocation, WithoutPathTheStandardPathIsSearched) {
    char standard[1024];
    ASSERT_GT(confstr(_CS_PATH, standard, sizeof standard), 1u);
    options.env.erase("PATH");
    dir.write("x.txt", "abc");
    struct Case {
        const char *line;
        const char *out;
    } cases[] = {
        {"wc -c x.txt", "3 x.txt\n"},
        {"wc -c x.txt && wc -c < x.txt", "3 x.txt\n3\n"},
        {"wc -c x.txt | wc -l", "1\n"},
    };
    for (const Case &c : cases) {
        RunResult r = shell("", {"-c", c.line});
        EXPECT_EQ(r.out, c.out) << c.line << "\n" << r.err;
        EXPECT_EQ(r.status, 0) << c.line;
    }
    RunResult r = shell("set PATH\n");
    EXPECT_EQ(r.out, std::string("PATH=") + standard + "\n") << r.err;
}

// Ctrl+C as a terminal sends it: to the whole foreground group, the shell
// and the program it runs. The shell's wait status, or -1 when it did not
// end; "out" gets its output.
int interruptWhenReady(const std::vector<std::string> &argv, const RunOptions &options,
                       const std::string &dir, const std::string &input) {
    std::vector<std::string> env = environmentOf(options.env);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        std::vector<char *> args = execVector(argv), envp = execVector(env);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    int status = -1;
    if (waitFor([&] { return access((dir + "/ready").c_str(), F_OK) == 0; }))
        kill(-pid, SIGINT);
    bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    kill(-pid, SIGKILL);
    if (!ended)
        waitpid(pid, nullptr, 0);
    unlink((dir + "/ready").c_str());
    return ended ? status : -1;
}

// Ctrl+C stops a -c text and a script, not only the program it was running,
// and the shell ends by the signal, so that a caller's loop stops too; the
// shell's named pipe goes with it.
TEST_F(Invocation, CtrlCEndsTheRunAndTheShellBySigint) {
    dir.write("waiter", "#!/bin/sh\n: > ready\nexec sleep 30\n", 0755);
    dir.write("script.txt", "echo before\n./waiter\necho after\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"-c", "echo before\n./waiter\necho after"}, ""},
        {{"-c", "echo before && ./waiter && echo after"}, ""},
        {{"-c", "echo before\n./waiter | sort\necho after"}, ""},
        {{"-c", "echo", "before", "&&", "./waiter", "&&", "echo", "after"}, ""},
        {{}, dir.file("script.txt")},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {trelkPath(), "-f", "--prompt_even_piped-"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int status = interruptWhenReady(argv, options, dir.path(), c.input);
        std::string what = c.args.empty() ? "script" : c.args.back();
        ASSERT_NE(status, -1) << what;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << what << ": " << status;
        EXPECT_EQ(readFile(dir.file("out")), "before\n") << what;
    }
    DIR *pipes = opendir((runtimeDir.path() + "/trelk").c_str());
    if (pipes != nullptr) {
        while (dirent *entry = readdir(pipes))
            EXPECT_NE(std::strncmp(entry->d_name, "TRELK.", 6), 0) << entry->d_name;
        closedir(pipes);
    }
}

TEST_F(Invocation, DashKRunsTheLineAndTheShellGoesOn) {
    for (const char *line : {"let a=1", "let a=1 & exit 3"}) {
        RunResult r = shell("echo still here\n", {"-k", line});
        EXPECT_EQ(r.out, "still here\n") << line;
        EXPECT_EQ(r.status, 0) << line;
    }
}

TEST_F(Invocation, ExitCodeReachesTheCaller) {
    // The value as a caller reads it: negative results and those beyond
    // 255 never read as success.
    struct Case {
        const char *line;
        int status;
        const char *err;
    } cases[] = {
        {"exit", 0, ""},
        {"exit 0", 0, ""},
        {"exit 3", 3, ""},
        {"exit 255", 255, ""},
        {"exit -1", 255, ""},
        {"exit -2", 254, ""},
        {"exit 256", 255, ""},
        {"exit 257", 1, ""},
        {"exit +7", 7, ""},
        {"exit x", 1, "exit: x: Bad parameter\n"},
        {"exit 3x", 1, "exit: 3x: Bad parameter\n"},
        {"let a=1 && exit 4", 4, ""},
        {"unalias nothing || exit 6", 6, "unalias: nothing: No such alias.\n"},
        {"exit 8 & exit 9", 8, ""},
    };
    for (const Case &c : cases) {
        RunResult r = shell("", {"-c", c.line});
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        // Piped lines: the lines after the exit do not run.
        r = shell(std::string(c.line) + "\necho after\n");
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out.find("after"), std::string::npos) << c.line;
    }
}

TEST_F(Invocation, ABuiltInPipedIntoAProgramGivesTheProgramsResult) {
    // As for a pipeline of programs, the result is that of its last
    // command, whatever the built-in before the bar returned.
    struct Case {
        const char *line;
        int status;
        const char *out;
    } cases[] = {
        {"echo hi | grep -q nothing", 1, ""},
        {"echo hi | grep -q hi", 0, ""},
        {"echo hi | no-such-program", 127, ""},
        {"which nothere 2>&1 | wc -l", 0, "1\n"},
        {"ls nothere 2>&1 | wc -l", 0, "1\n"},
        {"echo hi | grep -q nothing || echo none", 0, "none\n"},
        {"echo hi | grep -q nothing && echo found", 1, ""},
        {"echo hi |& grep -q nothing", 1, ""},
    };
    for (const Case &c : cases) {
        RunResult r = shell("", {"-c", c.line});
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

TEST_F(Invocation, ADashCTextOfSeveralLinesRunsLineByLine) {
    // As a caller writes a small script: each line runs on its own, in
    // order, the last one too, and the text after a line break never
    // becomes arguments of the line before it (echo a echo b, or an rm of
    // the file that the next line names).
    struct Case {
        const char *text;
        const char *out;
        int status;
    } cases[] = {
        {"echo a\necho b", "a\nb\n", 0},
        {"echo a\r\necho b\r\n", "a\nb\n", 0},
        {"echo a\n\n   \necho b\n", "a\nb\n", 0},
        {"echo a\nexit 4\necho not", "a\n", 4},
        {"echo a^\nb", "ab\n", 0},
        {"foreach f x y\necho [$f]\nend", "[x]\n[y]\n", 0},
        // The result is that of the last line run, as for one line.
        {"echo a\nunalias nothing", "a\n", 1},
        {"unalias nothing\necho a", "a\n", 0},
        {"echo a\nno-such-program\n\n", "a\n", 127},
    };
    for (const Case &c : cases) {
        RunResult r = shell("", {"-c", c.text});
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.text);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.text);
    }
    // -k runs its lines the same way, and the shell goes on.
    RunResult r = shell("echo after\n", {"-k", "echo a\necho b"});
    EXPECT_EQ(r.out, "a\nb\nafter\n");
}

TEST_F(Invocation, ExitTypedAtThePromptEndsWithItsCode) {
    options.terminal = true;
    for (auto [line, status] : {std::pair{"exit 9", 9}, {"exit", 0}}) {
        RunResult r = shell(std::string(line) + "\necho after\n", {"-q"});
        EXPECT_EQ(r.status, status) << line;
        EXPECT_NE(r.out.find("Good bye!"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("after\n"), std::string::npos) << r.out;
    }
}

TEST_F(Invocation, ExitInASourcedFileEndsThatFileWithItsCode) {
    dir.write("three.cmd", "exit 3\necho not here\n");
    dir.write("plain.cmd", "exit\necho not here\n");
    RunResult r = shell("source three || echo three failed\n"
                        "source plain && echo plain passed\n"
                        "echo still here\n");
    EXPECT_EQ(r.out, "three failed\nplain passed\nstill here\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Invocation, ExitInALoopLeavesTheShell) {
    for (const char *flag : {"", " -i"}) {
        RunResult r =
            shell(std::string("foreach") + flag + " f a b\necho %f%\nexit 5\nend\necho after\n");
        EXPECT_EQ(r.out, "a\n") << flag;
        EXPECT_EQ(r.err, "") << flag;
        EXPECT_EQ(r.status, 5) << flag;
    }
}

TEST_F(Invocation, ExitInTheStartUpFileEndsOnlyThatFile) {
    dir.write(".trelk", "exit 7\necho not here\n", 0600);
    arguments = {"--prompt_even_piped-"};
    RunResult r = shell("echo still here\n");
    EXPECT_EQ(r.out, "still here\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Invocation, HelpAndVersionAnswerWithoutStartingTheShell) {
    struct Case {
        std::vector<std::string> argv;
        const char *start;
    } cases[] = {
        {{trelkPath(), "--help"}, "usage: trelk "},
        {{trelkPath(), "-f", "-q", "--help"}, "usage: trelk "},
        {{trelkPath(), "--version"}, "trelk 1.62++"},
        {{trelkPath(), "--version", "--help"}, "trelk 1.62++"},
        {{trelkCmdPath(), "--help"}, "usage: trelk-cmd "},
        {{trelkCmdPath(), "--version"}, "trelk-cmd 1.0\n"},
    };
    // No start-up file runs, no line is read.
    dir.write(".trelk", "echo start-up ran\n", 0600);
    for (const Case &c : cases) {
        RunResult r = launch(c.argv, "echo line ran\n");
        EXPECT_EQ(r.status, 0) << c.argv[1];
        EXPECT_EQ(r.err, "") << c.argv[1];
        EXPECT_EQ(r.out.compare(0, std::strlen(c.start), c.start), 0) << r.out;
        EXPECT_EQ(r.out.find(" ran"), std::string::npos) << r.out;
    }
}

TEST_F(Invocation, HelpNamesEveryArgumentForm) {
    RunResult r = launch({trelkPath(), "--help"}, "");
    for (const char *form :
         {"\n  -c LINE ", "-C", "-e", "\n  -k LINE ", "-K", "\n  -g COLSxROWS ",
          "\n  -h DIRECTORY ", "\n  --NAME, --NAME+ ", "\n  --NAME- ", "\n  -z, -Z ", "\n  -f ",
          "\n  -q ", "\n  -v ", "\n  -l, -i ", "\n  DIRECTORY ", "\n  --help ", "\n  --version ",
          ".trelk", "TRELKPATHONLY"})
        EXPECT_NE(r.out.find(form), std::string::npos) << form;
    // Every line fits a terminal of 80 columns.
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
}

TEST_F(Invocation, OptionsStillWorkBesideHelp) {
    // -h takes the next word as HOME, so --help there is a value.
    RunResult r = shell("", {"-h", "--help", "-c", "echo %HOME%"});
    EXPECT_EQ(r.out, "--help\n");
    // An option of the shell's own table is never taken for help.
    r = shell("", {"--help-", "-c", "echo x"});
    EXPECT_EQ(r.out, "x\n");
    EXPECT_NE(r.err.find("help"), std::string::npos) << r.err;
}

} // namespace
} // namespace trelk::test
