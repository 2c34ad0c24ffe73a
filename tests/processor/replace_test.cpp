// A lone program that ends the processor's line takes the processor's place
// instead of running beside it: what the program, the processor's caller and
// the shell see of it stays as when it ran in a process of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using trelk::test::readFile;
using trelk::test::RunOptions;
using trelk::test::RunResult;
using trelk::test::TempDir;

// Names the program's parent: "trelk-cmd" while the processor waits for
// it, something else once the program has taken the processor's place.
const char *const PARENT = "/bin/sh -c \"cat /proc/$PPID/comm\"";

class Replace : public ::testing::Test {
  protected:
    void SetUp() override {
        if (trelk::test::trelkCmdPath().empty() || trelk::test::trelkPath().empty())
            GTEST_SKIP() << "the shell is not built";
    }

    RunOptions options() const {
        RunOptions o = trelk::test::shellOptions(dir);
        o.env["LC_ALL"] = "C";
        o.timeoutSeconds = 30;
        return o;
    }

    RunResult cmd(const std::string &text) const {
        return trelk::test::run({trelk::test::trelkCmdPath(), "/C", text}, options());
    }

    TempDir dir;
};

TEST_F(Replace, OnlyALoneProgramWithNothingAfterItTakesThePlace) {
    dir.write("last.cmd", std::string("@echo off\n") + PARENT + "\n");
    struct Case {
        std::string text;
        bool replaced;
    } cases[] = {
        {PARENT, true},
        {std::string("echo x >nul & ") + PARENT, true},
        {std::string("/bin/false || ") + PARENT, true},
        {std::string(PARENT) + " >out & type out", false},
        {std::string(PARENT) + " && rem", false},
        {std::string(PARENT) + " | cat", false},
        {std::string("echo x | ") + PARENT, false},
        {"last.cmd", false}, // a batch file's lines are not the processor's last work
    };
    for (const Case &c : cases) {
        RunResult r = cmd(c.text);
        EXPECT_EQ(r.status, 0) << c.text << "\n" << r.err;
        if (c.replaced)
            EXPECT_NE(r.out, "trelk-cmd\n") << c.text;
        else
            EXPECT_EQ(r.out, "trelk-cmd\n") << c.text;
    }
}

TEST_F(Replace, ExitCodesAndSignalsReachTheCallerAsBefore) {
    struct Case {
        std::string script;
        int status; // 128 + the signal for one that ended the process
    } cases[] = {
        {"exit 0", 0},          {"exit 7", 7},          {"exit 255", 255},
        {"kill -TERM $$", 143}, {"kill -KILL $$", 137}, {"kill -INT $$", 130},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cmd("/bin/sh -c \"" + c.script + "\"").status, c.status) << c.script;
        // The shell reads a program ended by a signal as it read the
        // processor's 128 + signal.
        RunResult shell = trelk::test::run(
            {trelk::test::trelkPath(), "-f", "-c", "/bin/sh", "-c", c.script}, options());
        EXPECT_EQ(shell.status, c.status) << c.script << "\n" << shell.err;
    }
}

TEST_F(Replace, RedirectionsAreInPlaceAndNoOtherDescriptorIsLeft) {
    dir.write("in", "from the file\n");
    RunResult r = cmd("/bin/sh -c \"echo out; echo err >&2\" >o 2>e");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.file("o")), "out\n");
    EXPECT_EQ(readFile(dir.file("e")), "err\n");
    r = cmd("/bin/sh -c \"echo out; echo err >&2\" >both 2>&1");
    EXPECT_EQ(readFile(dir.file("both")), "out\nerr\n");
    r = cmd("/bin/cat <in");
    EXPECT_EQ(r.out, "from the file\n");
    r = cmd("/bin/sh -c \"echo more\" >>o");
    EXPECT_EQ(readFile(dir.file("o")), "out\nmore\n");
    // The program holds the descriptors it held when it ran beside the
    // processor (in a pipeline it still does): its three streams, the
    // directory ls reads, and what the processor itself was given.
    r = cmd("/bin/ls /proc/self/fd >fds 2>&1 <in");
    RunResult beside = cmd("/bin/ls /proc/self/fd 2>&1 <in | /bin/cat");
    EXPECT_EQ(readFile(dir.file("fds")), beside.out);
    EXPECT_NE(beside.out.find("3\n"), std::string::npos);
}

TEST_F(Replace, AProgramThatCannotStartIsReportedAsBefore) {
    dir.write("plain", "not a program\n", 0644);
    RunResult r = cmd("./plain");
    EXPECT_EQ(r.status, 126);
    EXPECT_NE(r.err.find("plain"), std::string::npos) << r.err;
    r = cmd("/nonexistent/program");
    EXPECT_EQ(r.status, 127);
    // Its message goes where its standard error would have gone.
    r = cmd("./plain 2>e");
    EXPECT_EQ(r.status, 126);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(readFile(dir.file("e")).find("plain"), std::string::npos);
}

} // namespace
