// Descriptors opened for a command's streams, read and written whole, and
// the processes that a command processor starts with them.

#include "platform/descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/processes.h"
#include "support/support.h"

namespace trelk::platform {
namespace {

// Opens, writes and reads real files and pipes, then starts real child processes on them. The open
// tests run from a table of mode, earlier content and expected result. Tests that read a child's
// output give it the writing end of a pipe, close the parent's copy, drain the reading end and
// then wait for the exit status; the close must come before the drain, since a pipe ends only when
// nobody holds its writing end. Background programs report through a file instead.
struct OpenCase {
    OpenMode mode;
    bool exists;
    const char *expected; // the file after "new" is written; null: the open fails
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OpenCase; without it a failing case would be shown as raw bytes.
void PrintTo(const OpenCase &c, std::ostream *os) {
    *os << "mode " << c.mode << (c.exists ? ", existing" : ", missing");
}

class OpenDescriptor : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenDescriptor, WritesWhereTheModeSaysAndIsNotInherited) {
    const OpenCase &c = GetParam();
    test::TempDir tmp;
    if (c.exists)
        tmp.write("f", "old");
    int fd = openDescriptor(tmp.file("f").c_str(), c.mode);
    if (c.expected == nullptr) {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, ENOENT);
        return;
    }
    ASSERT_GE(fd, 0);
    // The close-on-exec flag is what keeps the descriptor out of programs started while it is
    // open.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    if (c.mode != OPEN_READ) {
        EXPECT_TRUE(writeAll(fd, "new", 3));
    }
    closeDescriptor(fd);
    EXPECT_EQ(test::readFile(tmp.file("f")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenDescriptor,
    ::testing::Values(OpenCase{OPEN_READ, true, "old"}, OpenCase{OPEN_READ, false, nullptr},
                      OpenCase{OPEN_WRITE, true, "new"}, OpenCase{OPEN_WRITE, false, "new"},
                      OpenCase{OPEN_APPEND, true, "oldnew"}, OpenCase{OPEN_APPEND, false, "new"}));

TEST(ReadToEnd, TakesAllOfAFileLargerThanOneReadAndClosesIt) {
    test::TempDir tmp;
    std::string text;
    // Numbered lines make each part of the text different, so a block lost, repeated or out of
    // order shows in the comparison.
    for (int i = 0; text.size() < 200000; ++i)
        text += std::to_string(i) + '\n';
    tmp.write("big", text);
    int fd = openDescriptor(tmp.file("big").c_str(), OPEN_READ);
    ASSERT_GE(fd, 0);
    // Text already in the string shows that readToEnd appends and does not replace.
    std::string read = "kept:";
    ASSERT_TRUE(readToEnd(fd, read));
    EXPECT_EQ(read, "kept:" + text);
    // fcntl fails on a descriptor that is no longer open, which proves that readToEnd closed it.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    // A directory opens but does not read.
    int dir = openDescriptor(tmp.path().c_str(), OPEN_READ);
    ASSERT_GE(dir, 0);
    EXPECT_TRUE(isDirectoryDescriptor(dir));
    std::string none;
    EXPECT_FALSE(readToEnd(dir, none));
    EXPECT_EQ(errno, EISDIR);
}

// What a child wrote into the pipe whose reading end is given, to its end.
std::string drain(int readEnd) {
    std::string out;
    EXPECT_TRUE(readToEnd(readEnd, out));
    return out;
}

TEST(StartProgram, GivesTheProgramItsStreamsAndTellsHowItEnded) {
    int ends[2];
    ASSERT_EQ(makePipe(ends), 0);
    // Standard output and standard error share one pipe, so the two lines arrive in the order they
    // were written.
    const int streams[3] = {0, ends[1], ends[1]};
    const char *argv[] = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3", nullptr};
    int pid = startProgram("/bin/sh", argv, streams);
    closeDescriptor(ends[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(drain(ends[0]), "out\nerr\n");
    bool byInterrupt = false;
    EXPECT_EQ(waitProgram(pid, &byInterrupt), 3);
    EXPECT_FALSE(byInterrupt);

    const char *interrupted[] = {"/bin/sh", "-c", "kill -INT $$", nullptr};
    const int own[3] = {0, 1, 2};
    pid = startProgram("/bin/sh", interrupted, own);
    ASSERT_GT(pid, 0);
    // Death by a signal is reported as 128 plus its number: SIGINT is 2, which gives 130.
    EXPECT_EQ(waitProgram(pid, &byInterrupt), 130);
    EXPECT_TRUE(byInterrupt);

    const char *missing[] = {"no-such-program", nullptr};
    // A program that cannot be started is reported to the caller at once, with errno set, so there
    // is no process to wait for.
    EXPECT_EQ(startProgram("/nonexistent/no-such-program", missing, own), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(RunInChild, RunsTheBodyWithTheStreamsGivenAndEndsWithItsResult) {
    int ends[2];
    ASSERT_EQ(makePipe(ends), 0);
    int other[2];
    ASSERT_EQ(makePipe(other), 0);
    const int streams[3] = {0, ends[1], 2};
    // The child must not hold the writing end of `other`, or its reader
    // would never see the end.
    int pid = runInChild(
        [&] {
            // With no newline after it, the word normally stays in stdio's buffer, so the parent
            // reads it only if the child's end flushes stdout.
            std::fputs(::fcntl(other[1], F_GETFD) == -1 ? "closed" : "open", stdout);
            return 256 + 7; // only the low eight bits reach the parent
        },
        streams, {other[1], ends[1]});
    ASSERT_GT(pid, 0);
    closeDescriptor(ends[1]);
    closeDescriptor(other[1]);
    EXPECT_EQ(drain(ends[0]), "closed");
    EXPECT_EQ(drain(other[0]), "");
    EXPECT_EQ(waitProgram(pid, nullptr), 7);
}

// What a program started in the background tells of itself in `file`: its
// ignored signals, its standard input and its standard output.
struct BackgroundView {
    unsigned long ignored = 0;
    std::string input, output;
};

BackgroundView startAndLook(const test::TempDir &tmp, bool detach) {
    // Both runs share one directory, so each needs its own name; a file left by the first would
    // end the second wait at once.
    std::string file = tmp.file(detach ? "detached" : "background");
    // Looked at before anything is redirected in the shell itself.
    std::string script = "g=$(grep SigIgn /proc/$$/status); i=$(readlink /proc/$$/fd/0); "
                         "o=$(readlink /proc/$$/fd/1); printf '%s\\n' \"$g\" \"$i\" \"$o\" > " +
                         file + ".part; mv " + file + ".part " + file;
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    BackgroundView view;
    EXPECT_GT(startInBackground("/bin/sh", argv, detach), 0);
    // The script writes a .part file and renames it when done, so the file's existence already
    // means that its content is complete.
    EXPECT_TRUE(test::waitFor([&] { return ::access(file.c_str(), F_OK) == 0; }));
    std::vector<std::string> lines;
    std::string text = test::readFile(file);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // For a last line without a newline, end is npos and the length runs past the text; substr
        // then takes what is left.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_EQ(lines.size(), 3u);
    // EXPECT_EQ does not stop the function, so this guards the indexing; with a wrong count the
    // view keeps its defaults and the caller's checks fail.
    if (lines.size() == 3) {
        // The line reads like "SigIgn:", a tab and hexadecimal digits. The argument is a set of
        // characters to skip, none of which is a hexadecimal digit, so the search stops at the
        // first digit.
        view.ignored =
            std::stoul(lines[0].substr(lines[0].find_first_not_of("SigIgn:\t ")), nullptr, 16);
        view.input = lines[1];
        view.output = lines[2];
    }
    return view;
}

TEST(StartInBackground, IgnoresCtrlCReadsNothingAndDetachedWritesNowhere) {
    test::TempDir tmp;
    // Signal n is bit n - 1 of the mask: SIGINT, 2, and SIGQUIT, 3, give 2 | 4 = 6.
    const unsigned long interruptAndQuit = (1ul << (SIGINT - 1)) | (1ul << (SIGQUIT - 1));
    char own[64] = "";
    // readlink adds no terminating NUL; the zeroed array and the one byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/fd/1", own, sizeof own - 1), 0);
    BackgroundView background = startAndLook(tmp, false);
    // Masked first, because the program may have inherited other ignored signals.
    EXPECT_EQ(background.ignored & interruptAndQuit, interruptAndQuit);
    EXPECT_EQ(background.input, "/dev/null");
    // Without detaching, the program keeps the test's own standard output, so both links must name
    // the same target.
    EXPECT_EQ(background.output, own);
    BackgroundView detached = startAndLook(tmp, true);
    EXPECT_EQ(detached.ignored & interruptAndQuit, interruptAndQuit);
    EXPECT_EQ(detached.input, "/dev/null");
    EXPECT_EQ(detached.output, "/dev/null");
}

} // namespace
} // namespace trelk::platform
