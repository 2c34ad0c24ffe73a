// The built shell's command link (PIPE2TRELK) and its shared command-name
// cache, as a user meets them: batch files and programs that send commands
// back, two shells at once, the pipe's clean-up.

#include "support/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using trelk::test::RunOptions;
using trelk::test::RunResult;
using trelk::test::TempDir;

// Entries of a directory, "." and ".." left out.
std::vector<std::string> listDirectory(const std::string &path) {
    // A directory that can't be opened gives an empty list, the same as an empty one, so a caller
    // can ask about a directory that the shell may never have made.
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A shell that keeps running while the test talks to it.
class LiveShell {
  public:
    // Starts the shell with its input on one pipe and both of its output streams on another, so
    // the test reads results and messages in the order they were written.
    LiveShell(const RunOptions &options, const std::vector<std::string> &extra = {}) {
        std::vector<std::string> argv = {trelk::test::trelkPath(), "-f", "--prompt_even_piped-"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The argument and environment vectors are built before the fork, which leaves the child
        // nothing but system calls to make before execve.
        std::vector<std::string> envText = trelk::test::environmentOf(options.env);
        std::vector<char *> args = trelk::test::execVector(argv);
        std::vector<char *> envp = trelk::test::execVector(envText);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            // The child leads a process group of its own, so that a later kill(-pid) also reaches
            // programs the shell started that stayed in that group.
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            // Once duplicated, the original descriptors must go: a shell that still held in[1]
            // would be a writer of its own input and never see it end when finish() closes the
            // test's side.
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
                _exit(126);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        // The test drops the ends it doesn't use. With out[1] still open here, read() could never
        // report end of file after the shell is gone.
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
        // Writing to a shell that has already ended then fails with EPIPE, which send() reports as
        // a test failure, instead of killing the whole test program.
        signal(SIGPIPE, SIG_IGN);
    }
    // Cleans up after a test that left early, for instance through a failed ASSERT. The reaped
    // flag matters because a pid that has been waited for may already belong to another process.
    ~LiveShell() {
        if (input >= 0)
            close(input);
        if (output >= 0)
            close(output);
        if (pid > 0 && !reaped) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    LiveShell(const LiveShell &) = delete;
    LiveShell &operator=(const LiveShell &) = delete;

    // ASSERT_EQ returns from this function only, not from the test that called it; such a test
    // goes on to its next check.
    void send(const std::string &text) {
        ASSERT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the shell wrote until the marker appeared (false after the time).
    bool readUntil(const std::string &marker, std::string &seen, int seconds = 20) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The search covers all of seen, including text from earlier calls, so a marker already in
        // it returns true without reading. Callers pick a marker not printed before or clear the
        // string first.
        while (seen.find(marker) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            struct pollfd p = {output, POLLIN, 0};
            // Waiting at most 100 ms at a time brings the loop back to its deadline even when the
            // shell writes nothing.
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = read(output, buf, sizeof buf);
                if (n <= 0)
                    return false;
                // One read may carry text beyond the marker; it stays in seen for the caller.
                seen.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }
    // Sends the signal and waits (bounded) for the shell to end: its status.
    int endWith(int sig) {
        // The signal goes to the shell alone, not to its group, so whatever is cleaned up
        // afterwards is the shell's own work.
        kill(pid, sig);
        return waitBounded();
    }
    int finish() {
        // Closing the write end is the end of input for the shell. The -1 keeps the destructor
        // from closing the same number again.
        close(input);
        input = -1;
        return waitBounded();
    }

  private:
    int waitBounded() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the shell still runs. After 20 seconds the whole
        // group is killed and the status is that of the kill, so a hanging shell can't hang the
        // test.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(-pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            // A poll on no descriptors is just a 10 ms sleep.
            struct pollfd none = {-1, 0, 0};
            poll(&none, 0, 10);
        }
        reaped = true;
        return status;
    }
    pid_t pid = -1;
    int input = -1, output = -1;
    bool reaped = false;
};

// Gives each test a runtime directory and a shared-memory cache name of its own, so that neither
// the user's running shells nor other tests can change the results.
class PipeAndCache : public trelk::test::ShellSession {
  protected:
    std::string runtime, cacheName;
    void SetUp() override {
        ShellSession::SetUp();
        // A skip in the base class only returns from its own SetUp, so it has to be asked for here
        // before going on.
        if (IsSkipped())
            return;
        static int serial = 0;
        runtime = dir.file("run");
        mkdir(runtime.c_str(), 0700);
        // The process id keeps test programs running side by side apart, and the serial number
        // keeps the tests within one program apart.
        cacheName = "/trelk-test-" + std::to_string(getpid()) + "-e2e" + std::to_string(++serial);
        // An earlier process with the same id may have left a cache of this name behind, which
        // would make the first shell start with a filled one.
        shm_unlink(cacheName.c_str());
    }
    void TearDown() override { shm_unlink(cacheName.c_str()); }
    // The session's settings with the shell's own files and cache apart.
    RunOptions cacheOptions() {
        RunOptions o = options;
        o.env["XDG_RUNTIME_DIR"] = runtime;
        o.env["TRELKCACHE"] = cacheName;
        return o;
    }
    // The base class's shell() works from the options member, so the given settings are put there
    // for one call and the old ones restored afterwards.
    RunResult shell(const std::string &input, const RunOptions &o,
                    const std::vector<std::string> &x = {}) {
        RunOptions saved = options;
        options = o;
        RunResult r = ShellSession::shell(input, x);
        options = saved;
        return r;
    }
    RunResult shell(const std::string &input) { return shell(input, cacheOptions()); }
    // The FIFOs in the private directory (the program search keeps a file
    // of its own there).
    std::vector<std::string> pipesLeft() {
        std::vector<std::string> pipes;
        for (const std::string &name : listDirectory(runtime + "/trelk")) {
            // lstat looks at the entry itself, so a symbolic link to a FIFO would not count as a
            // pipe.
            struct stat st;
            if (lstat((runtime + "/trelk/" + name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
                pipes.push_back(name);
        }
        return pipes;
    }
};

TEST_F(PipeAndCache, BatchFileSendsAnAliasAndADriveChangeBackToTheShell) {
    dir.write("c/b.cmd", "@echo alias ll echo long listing > %PIPE2TRELK%\r\n"
                         "@echo d: >> %PIPE2TRELK%\r\n");
    dir.write("d/sub/.keep", "");
    RunOptions o = cacheOptions();
    o.cwd = dir.file("c");
    o.env["TRELKDRIVES"] = "C=" + dir.file("c") + ":D=" + dir.file("d");
    RunResult r = shell("b.cmd\nalias\nCD\n", o);
    // The batch file has ended when its two lines run, yet both the alias and the drive last:
    // alias lists ll, and CD answers from drive D.
    EXPECT_EQ(r.out, "ll=\"echo long listing\"\nD:/\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(pipesLeft().empty());
}

TEST_F(PipeAndCache, BatchFileChangesTheShellsDirectoryAndAliases) {
    dir.write("work/sub/.keep", "");
    dir.write("work/go.cmd", "@echo cd sub > %PIPE2TRELK%\n@echo alias up cd .. >> %PIPE2TRELK%\n");
    RunOptions o = cacheOptions();
    o.cwd = dir.file("work");
    RunResult r = shell("go.cmd\npwd\nup\npwd\n", o);
    // "cd sub" has moved the shell itself, so the first pwd shows work/sub. The alias up then runs
    // "cd ..", and the second pwd shows work.
    EXPECT_EQ(r.out, dir.file("work/sub") + "\n" + dir.file("work") + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(PipeAndCache, LinesRunInTheOrderWrittenWithCarriageReturnsDropped) {
    dir.write("send",
              "#!/bin/sh\nprintf 'alias a one\\r\\nalias b two\\r\\nalias a three' "
              "> \"$PIPE2TRELK\"\n",
              0755);
    RunResult r = shell("./send\nalias\n");
    // The third line replaces the first, so a is "three", and it runs although no line end follows
    // it. A carriage return that was kept would show inside the quotes after "two".
    EXPECT_EQ(r.out, "a=\"three\"\nb=\"two\"\n");
    EXPECT_EQ(r.err, "");
}

// What a program left in the background, or a built-in, writes while no
// program runs never runs in the name of the next program.
TEST_F(PipeAndCache, LinesWrittenWhileNoProgramRanAreDroppedBeforeTheNext) {
    dir.write("send", "#!/bin/sh\necho alias sent yes > \"$PIPE2TRELK\"\n", 0755);
    dir.write("quiet", "#!/bin/sh\necho ran\n", 0755);
    RunResult r = shell("./quiet\n"
                        "echo alias stale one > %PIPE2TRELK%\n"
                        "echo alias stale two >> %PIPE2TRELK%\n"
                        "./quiet\nalias\n"
                        "echo alias half^c >> %PIPE2TRELK%\n"
                        "./send\nalias\n");
    EXPECT_EQ(r.out, "ran\nran\nsent=\"yes\"\n");
    EXPECT_EQ(r.err, "PIPE2TRELK: 2 lines written while no program ran were dropped.\n"
                     "PIPE2TRELK: 1 line written while no program ran was dropped.\n");
}

TEST_F(PipeAndCache, AChildThatWritesNothingLeavesTheShellAsItWas) {
    RunResult r = shell("alias x y\nECHO plain\nalias\n");
    EXPECT_EQ(r.out, "plain\nx=\"y\"\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(PipeAndCache, ExitWrittenIntoThePipeEndsTheShell) {
    dir.write("leave.cmd", "@echo exit > %PIPE2TRELK%\n@echo alias late x >> %PIPE2TRELK%\n");
    RunResult r = shell("leave.cmd\nECHO never\n");
    // Nothing follows the exit: neither the alias line behind it in the pipe nor the ECHO in the
    // shell's own input.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PipeAndCache, PipeIsPrivateAndRemovedAtExit) {
    dir.write("where", "#!/bin/sh\nls -l \"$PIPE2TRELK\" | cut -c1-10\necho \"$PIPE2TRELK\"\n",
              0755);
    RunResult r = shell("./where\n");
    std::string fifo = runtime + "/trelk/TRELK.";
    // The leading p in the ls listing marks a FIFO, and the rest gives access to the owner alone.
    // These ten characters and the newline make 11, which is where the path starts in the next
    // check.
    EXPECT_EQ(r.out.substr(0, 11), "prw-------\n") << r.out;
    EXPECT_EQ(r.out.substr(11, fifo.size()), fifo) << r.out;
    struct stat st;
    ASSERT_EQ(lstat((runtime + "/trelk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(pipesLeft().empty());
}

TEST_F(PipeAndCache, PipeOfTheParentAndOneSetByTheUserAreLeftAlone) {
    std::string decoy = dir.write("decoy", "keep me");
    RunOptions o = cacheOptions();
    o.env["PIPE2TRELK"] = decoy; // inherited from an outer shell
    dir.write("send", "#!/bin/sh\necho alias sent yes > \"$PIPE2TRELK\"\n", 0755);
    // The alias alone can't tell the two sends apart. The unchanged decoy shows that the inherited
    // name wasn't used, and the other file staying empty shows that the value set with let wasn't
    // either.
    RunResult r = shell("./send\nlet PIPE2TRELK=" + dir.file("other") + "\n./send\nalias\n", o);
    EXPECT_EQ(r.out, "sent=\"yes\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(trelk::test::readFile(decoy), "keep me");
    EXPECT_FALSE(trelk::test::readFile(dir.file("other")).size() > 0);
    EXPECT_TRUE(pipesLeft().empty());
}

TEST_F(PipeAndCache, ExecRemovesThePipeBeforeTheProgramTakesOver) {
    RunResult r = shell("ECHO made\nexec /bin/ls -A " + runtime + "/trelk\n");
    // ls runs in place of the shell and lists the directory at that moment, so a pipe still there
    // would add a line. The empty error output shows that the directory itself exists.
    EXPECT_EQ(r.out, "made\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(pipesLeft().empty());
}

TEST_F(PipeAndCache, TerminationSignalsRemoveThePipe) {
    for (int sig : {SIGTERM, SIGHUP}) {
        LiveShell live(cacheOptions());
        std::string seen;
        // Running a program is what makes the pipe exist; without it there would be nothing for
        // the signal to clean up.
        live.send("/bin/true\nECHO ready\n");
        ASSERT_TRUE(live.readUntil("ready", seen)) << seen;
        ASSERT_EQ(pipesLeft().size(), 1u);
        int status = live.endWith(sig);
        // The shell must clean up and still die of the signal itself, so that its parent sees the
        // real cause and not an ordinary exit code.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(pipesLeft().empty()) << sig;
    }
}

// The pipe is made when a program could write into it, and not before:
// built-in lines alone never make it, and looking at PIPE2TRELK shows only
// what is there (an outer shell's pipe never).
TEST_F(PipeAndCache, ThePipeIsMadeWhenAProgramCouldUseIt) {
    struct Case {
        const char *line;
        const char *seen; // in the output after the line
        size_t pipes;     // made by then
    } cases[] = {
        {"ECHO [%PIPE2TRELK%]\n", "[]", 0},
        {"set\n", "PIPE2TRELK=/", 1}, // the processor lists what it was given
        {"/bin/true\nECHO ran\n", "ran", 1},
        {"ECHO `/bin/echo quoted`\n", "quoted", 1},
        {"/bin/true\nECHO [%PIPE2TRELK%]\n", "[/", 1},
    };
    for (const Case &c : cases) {
        RunOptions o = cacheOptions();
        o.env["PIPE2TRELK"] = dir.file("outer-shells-pipe");
        LiveShell live(o);
        std::string seen;
        live.send("alias a b\nECHO none yet\n");
        ASSERT_TRUE(live.readUntil("none yet", seen)) << seen;
        EXPECT_TRUE(pipesLeft().empty()) << c.line;
        live.send(c.line);
        ASSERT_TRUE(live.readUntil(c.seen, seen)) << seen;
        EXPECT_EQ(seen.find("outer-shells-pipe"), std::string::npos) << c.line << seen;
        EXPECT_EQ(pipesLeft().size(), c.pipes) << c.line;
        live.endWith(SIGTERM);
        EXPECT_TRUE(pipesLeft().empty()) << c.line;
    }
}

TEST_F(PipeAndCache, WithoutAPrivateDirectoryTheShellGoesOnWithoutThePipe) {
    std::string shared = runtime + "/trelk";
    mkdir(shared.c_str(), 0777);
    // The umask may have cut the mode given to mkdir; chmod sets it in full, so that the directory
    // really is open to everyone.
    chmod(shared.c_str(), 0777);
    // This form prints "unset" only if the variable is absent, not if it is empty, so the outer
    // shell's value must be removed altogether.
    dir.write("show", "#!/bin/sh\necho \"[${PIPE2TRELK-unset}]\"\n", 0755);
    RunOptions o = cacheOptions();
    o.env["PIPE2TRELK"] = dir.file("outer-shells-pipe");
    RunResult r = shell("./show\nalias a b\nalias\n", o);
    // The message has no line end, so the program's "[unset]" follows on the same line. The alias
    // lines after it show that the shell works on.
    EXPECT_EQ(r.out, "Could not create named pipe(1).[unset]\na=\"b\"\n");
    EXPECT_TRUE(listDirectory(shared).empty());
}

TEST_F(PipeAndCache, WithDrivesThePipeIsNamedSoThatEveryReaderFindsIt) {
    dir.write("c/send.cmd", "@echo alias via drive > %PIPE2TRELK%\n");
    dir.write("c/show.cmd", "@echo %PIPE2TRELK%\n");
    RunOptions o = cacheOptions();
    o.cwd = dir.file("c");
    o.env["TRELKDRIVES"] = "C=" + dir.file("c") + ":R=" + runtime;
    RunResult r = shell("show.cmd\nsend.cmd\nalias\n", o);
    // Although R names this very directory, the pipe's name is the plain path with one more slash
    // in front, not one that starts with a drive letter.
    EXPECT_EQ(r.out.substr(0, 1 + runtime.size()), "/" + runtime) << r.out;
    EXPECT_NE(r.out.find("\nvia=\"drive\"\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(PipeAndCache, BinaryBytesAndAMegabyteLineNeitherHangNorCrashTheShell) {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(11);
    std::string noise;
    for (int i = 0; i < 32768; ++i)
        noise += static_cast<char>(random());
    dir.write("noise", noise);
    dir.write("send",
              "#!/bin/sh\n{ cat noise; echo; head -c 1048576 /dev/zero | tr '\\0' x; "
              "echo; echo alias after yes; } > \"$PIPE2TRELK\"\n",
              0755);
    RunOptions o = cacheOptions();
    o.timeoutSeconds = 120;
    RunResult r = shell("./send\nalias\nECHO still here\n", o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    // The noise may happen to form lines that print something, so the output is searched and not
    // compared as a whole.
    EXPECT_NE(r.out.find("after=\"yes\"\n"), std::string::npos);
    EXPECT_NE(r.out.find("still here\n"), std::string::npos);
}

// A back-quoted command is read by the shell while it runs: what it writes
// into the pipe meanwhile must not wait for the shell, and its lines run
// after it, before the line that holds it.
TEST_F(PipeAndCache, BackQuotedCommandThatFillsThePipeSendsItsLinesBack) {
    // About 120 KB, more than the pipe holds, then two lines that show.
    dir.write("send",
              "#!/bin/sh\n{ yes 'rem a line of the back-quoted command' | head -n 3000;"
              " echo alias sent yes; echo ECHO from the pipe; } > \"$PIPE2TRELK\"\n"
              "echo word\n",
              0755);
    RunOptions o = cacheOptions();
    o.timeoutSeconds = 30;
    RunResult r = shell("ECHO `./send` end\nalias\n", o);
    EXPECT_FALSE(r.timedOut);
    // "from the pipe" comes first because the lines sent back run before the ECHO that holds the
    // quotes. Of the two blanks before "end" one was typed, the other stands for the newline after
    // "word".
    EXPECT_EQ(trelk::test::trimLines(r.out), "from the pipe\nword  end\nsent=\"yes\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(pipesLeft().empty());
}

TEST_F(PipeAndCache, BackQuotedCommandsPipeLinesKeepTheReadBackLimit) {
    // 5 MB of lines: what is beyond the limit is dropped with a message, the
    // last line among it.
    dir.write("send",
              "#!/bin/sh\n{ yes 'rem " + std::string(100, 'x') +
                  "' | head -n 50000; echo alias late x; } > \"$PIPE2TRELK\"\n"
                  "echo word\n",
              0755);
    RunOptions o = cacheOptions();
    o.timeoutSeconds = 60;
    RunResult r = shell("ECHO `./send` end\nalias\nECHO still here\n", o);
    EXPECT_FALSE(r.timedOut);
    // Each rem line takes 4 + 100 + 1 = 105 bytes, so 50000 of them make 5250000, well over the
    // limit of 4194304. "word" shows that the script got past its writing, so the shell must keep
    // emptying the pipe while it drops the rest.
    EXPECT_EQ(trelk::test::trimLines(r.out), "word  end\nstill here\n");
    EXPECT_EQ(r.err, "PIPE2TRELK: more than 4194304 bytes to read back; the rest is dropped.\n");
}

TEST_F(PipeAndCache, ExitSentBackByABackQuotedCommandEndsTheShellBeforeItsLine) {
    dir.write("leave", "#!/bin/sh\necho exit > \"$PIPE2TRELK\"\necho word\n", 0755);
    RunResult r = shell("ECHO `./leave`\nECHO never\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PipeAndCache, BackQuoteInALineSentBackLeavesItsLinesToTheOuterReadBack) {
    // The inner command fills the pipe too, while the outer read-back is
    // still handing out lines.
    dir.write("inner",
              "#!/bin/sh\n{ yes 'rem inner' | head -n 20000; echo alias inner yes; }"
              " > \"$PIPE2TRELK\"\necho word\n",
              0755);
    dir.write("outer",
              "#!/bin/sh\n{ echo 'ECHO `./inner` first'; echo alias outer yes; }"
              " > \"$PIPE2TRELK\"\n",
              0755);
    RunOptions o = cacheOptions();
    o.timeoutSeconds = 30;
    RunResult r = shell("./outer\nalias\n", o);
    EXPECT_FALSE(r.timedOut);
    // The inner command sends 20000 lines of 10 bytes, about 200 KB. Both aliases in the list show
    // that neither set of lines was lost.
    EXPECT_EQ(trelk::test::trimLines(r.out), "word  first\ninner=\"yes\"\nouter=\"yes\"\n");
    EXPECT_EQ(r.err, "");
}

// A built-in's output piped into a program: the shell writes the program's
// input and then waits for it, and takes in what the program writes into the
// command link all the while; the lines run after the program.
TEST_F(PipeAndCache, ProgramFedByABuiltinThatFillsThePipeSendsItsLinesBack) {
    // About 100 KB, more than the pipe holds; the input is never read.
    dir.write("big",
              "#!/bin/sh\n{ yes 'rem a line of the piped program' | head -n 3000;"
              " echo alias sent yes; echo ECHO from the pipe; } > \"$PIPE2TRELK\"\n"
              "echo big done\n",
              0755);
    RunOptions o = cacheOptions();
    o.timeoutSeconds = 30;
    RunResult r = shell("alias x y\nalias | ./big\nalias\n", o);
    EXPECT_FALSE(r.timedOut);
    // The program never reads the list it is fed, so x="y" appears once, from the last alias.
    // "from the pipe" follows "big done" because the lines wait for the program to end.
    EXPECT_EQ(r.out, "big done\nfrom the pipe\nx=\"y\"\nsent=\"yes\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(pipesLeft().empty());
}

TEST_F(PipeAndCache, BuiltinOutputLargerThanThePipeReachesAProgramThatSendsLinesFirst) {
    // The program fills the link before it reads anything, while the shell
    // has more than the pipe holds to write to it; then it keeps its input.
    dir.write("slow",
              "#!/bin/sh\n{ yes 'rem a line of the piped program' | head -n 3000;"
              " echo alias sent yes; } > \"$PIPE2TRELK\"\ncat > got\n",
              0755);
    std::string input;
    for (int i = 0; i < 3000; ++i)
        input +=
            "alias a" + std::to_string(i) + " value of alias number " + std::to_string(i) + "\n";
    // want is written just before the same list goes to the program. The alias sent is set only
    // after the program ends, so it can't make the two lists differ.
    input += "alias > want\nalias | ./slow\nalias sent\n";
    RunOptions o = cacheOptions();
    o.timeoutSeconds = 30;
    RunResult r = shell(input, o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "sent=\"yes\"\n");
    EXPECT_EQ(r.err, "");
    std::string want = trelk::test::readFile(dir.file("want"));
    std::string got = trelk::test::readFile(dir.file("got"));
    // Makes sure the list really was too big for the pipe to take at once; a short one would pass
    // without testing anything.
    EXPECT_GT(want.size(), 100000u);
    // EXPECT_TRUE with the two sizes keeps lists of over 100 KB out of the failure message.
    EXPECT_TRUE(got == want) << "the program got " << got.size() << " bytes of " << want.size();
}

TEST_F(PipeAndCache, ExitSentBackByAProgramFedByABuiltinEndsTheShell) {
    dir.write("leave", "#!/bin/sh\ncat\necho exit > \"$PIPE2TRELK\"\n", 0755);
    RunResult r = shell("alias x y\nalias | ./leave\nECHO never\n");
    EXPECT_EQ(r.out, "x=\"y\"\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PipeAndCache, RehashPrintsTheStatisticsAndTwoShellsShareTheCache) {
    dir.write("a/alone", "", 0755);
    for (const char *name : {"b/one", "b/two", "b/three.exe"})
        dir.write(name, "", strchr(name, '.') ? 0644 : 0755);
    RunOptions first = cacheOptions();
    first.env["PATH"] = dir.file("a");
    RunOptions second = cacheOptions();
    second.env["PATH"] = dir.file("b");

    LiveShell live(first);
    std::string seen;
    live.send("rehash\nECHO mark-1\n");
    ASSERT_TRUE(live.readUntil("mark-1", seen)) << seen;
    EXPECT_EQ(seen, "14 bytes are used for 1 commands'name cache.\nmark-1\n");

    // The second shell has never read its PATH, yet its lazy rehash finds a
    // filled cache: the one the first shell built.
    RunResult r = shell("rehash -n\nrehash -nq\nrehash\n", second);
    // Both figures fit the name lengths plus 9 bytes a command: "alone" gives 5 + 9 = 14, and
    // "one", "two" and "three.exe" give 3 + 3 + 9 + 27 = 42.
    EXPECT_EQ(r.out, "42 bytes are used for 3 commands'name cache.\n");
    EXPECT_EQ(r.err, "");

    seen.clear();
    live.send("rehash\nECHO mark-2\n");
    ASSERT_TRUE(live.readUntil("mark-2", seen)) << seen;
    // The second shell has since filled the cache from its own PATH, but a plain rehash here reads
    // this shell's PATH again and is back at one command.
    EXPECT_EQ(seen, "14 bytes are used for 1 commands'name cache.\nmark-2\n");
    live.finish();
}

// A cache nobody can use any more never stops rehash: after one time-out
// the shell keeps its own cache, says so once, and rehash goes on.
TEST_F(PipeAndCache, RehashOutlivesAStaleLockAndAnUnusableName) {
    dir.write("b/one", "", 0755);
    RunOptions o = cacheOptions();
    o.env["PATH"] = dir.file("b");
    ASSERT_EQ(shell("rehash -q\n", o).status, 0);
    int fd = shm_open(cacheName.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    const std::uint32_t goneThread = 0x3FFFFFF0u;
    ASSERT_EQ(pwrite(fd, &goneThread, 4, 64), 4); // the mutex's lock word
    close(fd);
    RunResult stale = shell("rehash\nrehash\n", o);
    EXPECT_EQ(stale.out, "12 bytes are used for 1 commands'name cache.\n"
                         "12 bytes are used for 1 commands'name cache.\n");
    EXPECT_EQ(stale.err,
              cacheName + ": the command-name cache stayed locked; this shell keeps its own.\n");

    o.env["TRELKCACHE"] = "/a/b";
    RunResult unusable = shell("rehash\nrehash\n", o);
    EXPECT_EQ(unusable.out, stale.out);
    EXPECT_EQ(unusable.err, "TRELKCACHE: not a name for the command-name cache (a / and 1 to 254 "
                            "other characters, none of them /); this shell keeps its own.\n");
}

} // namespace
