// The shell with a terminal on standard input: the prompt loop proper, with
// exit values, the exit routine and ATEXIT. Output still goes to pipes, so
// the test reads exactly what the shell wrote: the prompt, the line as the
// editor echoes it, and what the line printed.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using trelk::test::RunResult;
using trelk::test::TempDir;

// Runs the program with a fresh terminal as standard input; `input` is typed
// on it (each newline as the Enter key), then end of input (Ctrl+D on an
// empty line, with option ctrl_d_eof). With `atPrompt`, those keys are typed
// first, once the program has written its first output.
RunResult runOnTerminal(std::vector<std::string> argv,
                        const std::map<std::string, std::string> &env, const std::string &cwd,
                        const std::string &input, const std::string &atPrompt = "") {
    RunResult result;
    argv.insert(argv.begin() + 1, "--ctrl_d_eof");
    // A conversion library on the machine would add its own start-up lines.
    argv.insert(argv.begin() + 1, "--icanna+");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return result;
    std::string slaveName = ptsname(master);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    std::vector<std::string> envText = trelk::test::environmentOf(env);
    std::vector<char *> args = trelk::test::execVector(argv),
                        envp = trelk::test::execVector(envText);

    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0)
            _exit(126);
        struct termios mode;
        if (tcgetattr(slave, &mode) == 0) {
            mode.c_lflag &= static_cast<tcflag_t>(~ECHO);
            tcsetattr(slave, TCSANOW, &mode);
        }
        dup2(slave, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {slave, master, out[0], out[1], err[0], err[1]})
            close(fd);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    auto type = [&](std::string keys) {
        for (char &c : keys)
            if (c == '\n')
                c = '\r';
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            result.timedOut = true;
    };
    bool typed = atPrompt.empty();
    if (typed)
        type(input + "\x04");

    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int open = 2;
    char chunk[4096];
    while (open > 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 30) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {master, POLLIN, 0}};
        if (poll(fds, 3, 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            int &fd = i == 0 ? out[0] : err[0];
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(n));
            } else {
                close(fd);
                fd = -1; // poll ignores negative descriptors
                --open;
            }
        }
        if (fds[2].revents & POLLIN) {
            if (read(master, chunk, sizeof chunk) <= 0)
                fds[2].fd = -1;
        }
        if (!typed && !result.out.empty()) {
            type(atPrompt);
            type(input + "\x04");
            typed = true;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    for (int fd : {out[0], err[0], master})
        if (fd >= 0)
            close(fd);
    return result;
}

class Terminal : public ::testing::Test {
  protected:
    TempDir tmp;
    std::map<std::string, std::string> env;

    void SetUp() override {
        if (trelk::test::trelkCmdPath().empty())
            GTEST_SKIP() << "the processor is not built";
        tmp.write("bin/fail", "#!/bin/sh\nexit 3\n", 0755);
        env = {{"PATH", tmp.path() + "/bin:/usr/bin:/bin"},
               {"HOME", tmp.path()},
               {"TRELKPROMPT", "$g "}};
    }

    RunResult shell(const std::string &input, std::vector<std::string> args = {"-f", "-q"}) {
        std::vector<std::string> argv = {trelk::test::trelkPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = runOnTerminal(argv, env, tmp.path(), input);
        EXPECT_FALSE(r.timedOut) << input;
        return r;
    }
};

TEST_F(Terminal, NonZeroResultsArePrintedWithPrintexitvalue) {
    RunResult r = shell("fail\noption bogus\nlet a=1\noption printexitvalue\nfail\n"
                        "option bogus\nlet a=1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "> fail\n> option bogus\nbogus : no such option.\n> let a=1\n"
                     "> option printexitvalue\n> fail\nExit 3\n> option bogus\n"
                     "bogus : no such option.\nExit 1\n> let a=1\n> \nGood bye!\n");
}

TEST_F(Terminal, BatchFileExitCodeIsTheLinesResult) {
    tmp.write("three.cmd", "@ECHO OFF\r\nIF \"%1\"==\"x\" GOTO out\r\nEXIT 1\r\n:out\r\n"
                           "EXIT 3\r\n");
    RunResult r = shell("option printexitvalue\nthree.cmd x\nthree.cmd y\n");
    EXPECT_EQ(r.out, "> option printexitvalue\n> three.cmd x\nExit 3\n> three.cmd y\nExit 1\n"
                     "> \nGood bye!\n");
}

TEST_F(Terminal, ExitAndEndOfInputRunTheExitRoutine) {
    struct Case {
        std::string input;
        std::string atexit;
        std::string out;
    } cases[] = {
        {"exit\nlet never\n", "", "> exit\n\nGood bye!\n"},
        {"", "", "> \nGood bye!\n"},
        {"  \nexit\n", "let bye=now & let bye", ">   \n> exit\nBYE=now\n"},
        {"let a=1 ; exit\n", "", "> let a=1 ; exit\n\nGood bye!\n"},
    };
    for (const Case &c : cases) {
        if (c.atexit.empty())
            env.erase("ATEXIT");
        else
            env["ATEXIT"] = c.atexit;
        RunResult r = shell(c.input, {"-f", "-q", "--amp_start-"});
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.out, c.out) << c.input;
    }
}

TEST_F(Terminal, CtrlCAtTheFirstPromptDoesNotEndTheShell) {
    RunResult r = runOnTerminal({trelk::test::trelkPath(), "-f", "-q"}, env, tmp.path(),
                                "let a=1\nlet a\n", "\x03");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "> ^C\n> let a=1\n> let a\nA=1\n> \nGood bye!\n");
}

TEST_F(Terminal, CmdlikeCrlfAddsANewlineAfterEachCommand) {
    RunResult r = shell("option cmdlike_crlf\nlet a=1\n");
    EXPECT_EQ(r.out, "> option cmdlike_crlf\n\n> let a=1\n\n> \nGood bye!\n");
}

TEST_F(Terminal, BannerUnlessQuiet) {
    RunResult r = shell("", {"-f"});
    EXPECT_EQ(r.out.substr(0, 12), "\x1b[2J\x1b[1m  //");
    EXPECT_NE(r.out.find(" Ver.1.62++ compiled on Aug 20 2000\n\n\x1b[0m> "), std::string::npos);
    r = shell("", {"-f", "-x"});
    EXPECT_EQ(r.out.substr(0, 2), "  ") << "an unknown option keeps the screen";
    EXPECT_EQ(shell("", {"-f", "-q"}).out, "> \nGood bye!\n");
}

} // namespace
