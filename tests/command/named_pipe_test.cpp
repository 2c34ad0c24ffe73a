// The command link: its pipe, the lines read back from it, and running the
// processor with it.

#include "command/named_pipe.h"

#include "command/builtin_table.h"
#include "command/launch.h"
#include "foundation/chr_buffer.h"
#include "platform/processes.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

// Gives each test an open link whose pipe lives in a temporary directory. The runtime directory
// variable and the processor path belong to the whole process, so both are saved first and put
// back afterwards.
class Link : public ::testing::Test {
  protected:
    test::TempDir tmp;
    NamedPipeLink link;
    std::string savedRuntime, savedProcessor;
    void SetUp() override {
        if (const char *v = std::getenv("XDG_RUNTIME_DIR"))
            savedRuntime = v;
        savedProcessor = commandInterpreterPath();
        // Has to come before create, which builds the pipe's path from this variable.
        setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
        ASSERT_EQ(link.create("TEST"), 0);
    }
    void TearDown() override {
        link.close();
        setCommandInterpreterPath(savedProcessor.c_str());
        // An empty saved value stands for a variable that was not set, so it is removed again.
        if (savedRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }
    // Needs a connected link: a non-blocking open for writing fails on a pipe that nobody has open
    // for reading, where a blocking one would hang. The data must also fit into the pipe at once,
    // since nothing reads during the write.
    void send(const std::string &data) {
        int fd = open(link.pipeName(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
    }
    std::vector<std::string> readAll() {
        std::vector<std::string> lines;
        StrBuffer line;
        int n;
        // Zero is a blank line and only a negative result means the end, so the loop must not stop
        // at 0.
        while ((n = link.readPipeLine(line)) >= 0) {
            EXPECT_EQ(n, line.length());
            lines.emplace_back(line.text(), static_cast<size_t>(line.length()));
            line.clear();
        }
        return lines;
    }
};

TEST_F(Link, PipeIsNamedAfterPrefixAndProcessIdAndRemovedOnClose) {
    std::string expected = tmp.path() + "/trelk/TEST." + std::to_string(getpid());
    EXPECT_EQ(std::string(link.pipeName()), expected);
    struct stat st;
    // lstat doesn't follow a symbolic link, so the pipe itself must be at this path.
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Made once: a second create keeps the same pipe.
    EXPECT_EQ(link.create("OTHER"), 0);
    EXPECT_EQ(std::string(link.pipeName()), expected);
    link.close();
    EXPECT_FALSE(link.exists());
    EXPECT_STREQ(link.pipeName(), "");
    EXPECT_NE(lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(link.connect(), -1);
}

TEST_F(Link, ADirectoryOpenToOthersGivesNoPipe) {
    link.close();
    // The fixture's create made this directory, and closing the link left it in place. Once others
    // may read it, create refuses with EPERM as its result and leaves the link without a pipe.
    chmod((tmp.path() + "/trelk").c_str(), 0755);
    NamedPipeLink other;
    EXPECT_EQ(other.create("TEST"), EPERM);
    EXPECT_FALSE(other.exists());
    EXPECT_EQ(other.watch(), nullptr);
}

TEST_F(Link, LinesReadBack) {
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"cd /tmp\nalias a b\n", {"cd /tmp", "alias a b"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"a\r\rb\n", {"ab"}},
        {"last without a newline", {"last without a newline"}},
        {"\n\nx\n", {"", "", "x"}},
        {"bytes \x01\x7f\xfe\xff\n", {"bytes \x01\x7f\xfe\xff"}},
    };
    // One link serves all the cases, so bytes left over from one would show up in the next.
    // Carriage returns are dropped wherever they stand, blank lines count as lines, and a last
    // line without a newline is still delivered.
    for (const Case &c : cases) {
        ASSERT_EQ(link.connect(), 0);
        EXPECT_TRUE(link.isInUse());
        if (!c.data.empty())
            send(c.data);
        EXPECT_EQ(readAll(), c.lines) << c.data;
        link.disconnect();
        EXPECT_FALSE(link.isInUse());
    }
}

TEST_F(Link, LineHoldingANulIsNotRunAndTheOthersAre) {
    link.connect();
    // The explicit lengths, 18 and 2, carry the NUL bytes into the string; without them each
    // literal would end at its NUL. Two lines hold a NUL, yet the message is expected once.
    send(std::string("rm x\0 -rf y\nafter\n", 18) + std::string("\0\n", 2) + "end\n");
    testing::internal::CaptureStderr();
    std::vector<std::string> lines = readAll();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, (std::vector<std::string>{"after", "end"}));
    EXPECT_EQ(err, "PIPE2TRELK: a line holding a NUL byte is not run.\n");
    link.disconnect();
}

// A child that writes more than one read-back keeps: the complete lines up
// to the limit run, the line the limit cuts and everything after it do not,
// and nothing of it is left for the next read-back.
TEST_F(Link, ReadBackBeyondTheLimitIsCut) {
    const size_t lineLength = 1000;
    const size_t lines = NamedPipeLink::READ_BACK_LIMIT / (lineLength + 1) + 500;
    std::string script = "i=0; line=$(head -c " + std::to_string(lineLength) +
                         " /dev/zero | tr '\\0' a); while [ $i -lt " + std::to_string(lines) +
                         " ]; do echo \"$line\"; i=$((i+1)); done > '" + link.pipeName() + "'";
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    link.connect();
    testing::internal::CaptureStderr();
    // The script writes far more than a pipe holds, so it can finish only if the pipe is drained
    // while it runs. That is why the link's watch goes along with the wait.
    EXPECT_EQ(platform::spawnWait(argv, link.watch()), 0);
    std::vector<std::string> got = readAll();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.size(), NamedPipeLink::READ_BACK_LIMIT / (lineLength + 1));
    for (const std::string &line : got)
        ASSERT_EQ(line, std::string(lineLength, 'a'));
    EXPECT_NE(err.find("PIPE2TRELK: more than 4194304 bytes"), std::string::npos) << err;
    link.disconnect();
    link.connect();
    EXPECT_EQ(readAll(), std::vector<std::string>{});
    link.disconnect();
}

TEST_F(Link, OneLineOfAMegabyteComesBackWhole) {
    std::string script =
        "head -c 1048576 /dev/zero | tr '\\0' q > '" + std::string(link.pipeName()) + "'";
    // The script writes no newline, so the end of the data has to close the line.
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    link.connect();
    EXPECT_EQ(platform::spawnWait(argv, link.watch()), 0);
    std::vector<std::string> got = readAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(1048576, 'q'));
    link.disconnect();
}

// The processor writes into the pipe; each line read back runs after it has
// ended, and a line that runs the processor again adds its own lines behind
// those still waiting instead of connecting the pipe a second time.
std::vector<std::string> ran;
// The callback is a plain function without a context argument, so it reaches the link and the list
// of lines through these globals.
NamedPipeLink *current = nullptr;

// The text with P standing for the pipe's path.
std::string withPipe(std::string text) {
    // Each search starts again from the front, so the pipe's path must not contain " P" itself, or
    // the loop would never end. No other word of the text may start with a capital P either.
    for (size_t at; (at = text.find(" P")) != std::string::npos;)
        text.replace(at + 1, 1, current->pipeName());
    return text;
}

int record(const char *line) {
    ran.emplace_back(line);
    EXPECT_TRUE(current->isInUse());
    if (ran.back() == "nested")
        runLinked(withPipe("ECHO inner >> P").c_str(), false, record);
    if (ran.back() == "leave")
        return RESULT_LEAVE_SHELL;
    if (ran.back() == "self") {
        // A line that writes into the pipe itself, with no program run.
        int fd = open(current->pipeName(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        const char data[] = "written by a line\n";
        EXPECT_EQ(write(fd, data, sizeof data - 1), static_cast<ssize_t>(sizeof data - 1));
        close(fd);
    }
    return 0;
}

TEST_F(Link, LinesRunAfterTheProcessorInOrderAndNestedRunsWait) {
    if (test::trelkCmdPath().empty())
        GTEST_SKIP() << "the processor is not built";
    link.close();
    resetCommandLink();
    createCommandLink();
    NamedPipeLink &shellLink = commandLink();
    ASSERT_TRUE(shellLink.exists());
    EXPECT_STREQ(std::getenv("PIPE2TRELK"), shellLink.pipeName());
    current = &shellLink;
    setCommandInterpreterPath(test::trelkCmdPath().c_str());

    ran.clear();
    std::string text = withPipe("ECHO first > P & ECHO nested >> P & ECHO second >> P & EXIT 4");
    EXPECT_EQ(runLinked(text.c_str(), false, record), 4);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "nested", "second", "inner"}));
    EXPECT_FALSE(shellLink.isInUse());

    ran.clear();
    text = withPipe("ECHO leave > P & ECHO never >> P");
    EXPECT_EQ(runLinked(text.c_str(), false, record), RESULT_LEAVE_SHELL);
    EXPECT_EQ(ran, std::vector<std::string>{"leave"});
    EXPECT_FALSE(shellLink.isInUse());

    // What a line read back writes runs after it, though no program wrote
    // it: the pipe is read again once a line has run.
    ran.clear();
    text = withPipe("ECHO self > P");
    EXPECT_EQ(runLinked(text.c_str(), false, record), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"self", "written by a line"}));

    // Nothing written: nothing runs, the processor's result stands.
    ran.clear();
    EXPECT_EQ(runLinked("EXIT 0", false, record), 0);
    EXPECT_TRUE(ran.empty());
    resetCommandLink();
    unsetenv("PIPE2TRELK");
}

} // namespace
} // namespace trelk
