// Environment, processes, the command pipe and the terminal queries.

#include "platform/platform.h"
#include "support/support.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace trelk::platform {
namespace {

using test::TempDir;

TEST(Environment, PutCopiesTheAssignmentAndUnsetReportsMissingNames) {
    char assignment[] = "TRELK_TEST_VAR=first";
    ASSERT_EQ(putEnv(assignment), 0);
    std::strcpy(assignment, "TRELK_TEST_VAR=other"); // the caller's buffer is its own again
    ASSERT_STREQ(getEnv("TRELK_TEST_VAR"), "first");

    bool listed = false;
    for (const char *const *e = environmentList(); *e; ++e)
        listed = listed || std::strcmp(*e, "TRELK_TEST_VAR=first") == 0;
    EXPECT_TRUE(listed);

    EXPECT_EQ(putEnv("TRELK_TEST_VAR="), 0); // an empty value is a value
    EXPECT_STREQ(getEnv("TRELK_TEST_VAR"), "");
    EXPECT_EQ(putEnv("NO_EQUALS_SIGN"), -1);
    EXPECT_EQ(unsetEnv("TRELK_TEST_VAR"), 0);
    EXPECT_EQ(getEnv("TRELK_TEST_VAR"), nullptr);
    EXPECT_EQ(unsetEnv("TRELK_TEST_VAR"), -1);
}

TEST(Spawn, ReportsExitCodesSignalsAndProgramsThatCannotStart) {
    struct Case {
        const char *script;
        int expected;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case &c : cases) {
        const char *argv[] = {"sh", "-c", c.script, nullptr};
        EXPECT_EQ(spawnWait(argv), c.expected) << c.script;
    }
    const char *missing[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(spawnWait(missing), -1);
    const char *notOnPath[] = {"trelk-no-such-program-here", nullptr};
    EXPECT_EQ(spawnWait(notOnPath), -1);
}

TEST(Spawn, ChildGetsDefaultInterruptEvenWhenTheShellIgnoresIt) {
    std::signal(SIGINT, SIG_IGN);
    const char *argv[] = {"sh", "-c", "kill -INT $$; exit 0", nullptr};
    int rc = spawnWait(argv);
    std::signal(SIGINT, SIG_DFL);
    EXPECT_EQ(rc, 128 + SIGINT);
}

// A stand-in for the command processor: takes "/C" and the text as one
// argument. With "out:TEXT" it prints TEXT; with "in:FILE" it copies its
// input to FILE; "rc:N" exits with N.
std::string writeProcessor(const TempDir &dir) {
    return dir.write("proc.sh",
                     "#!/bin/sh\n"
                     "[ \"$1\" = /C ] || exit 99\n"
                     "case \"$2\" in\n"
                     "out:*) printf '%s\\n' \"${2#out:}\"; exit 5 ;;\n"
                     "in:*) cat > \"${2#in:}\"; exit 7 ;;\n"
                     "rc:*) exit \"${2#rc:}\" ;;\n"
                     "esac\n"
                     "exit 98\n",
                     0755);
}

TEST(CommandPipe, ReadsTheProcessorsOutputWithTheTextAsOneArgument) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    // Shell syntax in the text is not interpreted on the way.
    FILE *in = openCommandPipe("out:a  b; $(echo no) `x` \"q\"", "r", proc.c_str());
    ASSERT_NE(in, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "a  b; $(echo no) `x` \"q\"\n");
    EXPECT_EQ(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_EQ(closeCommandPipe(in), 5);
}

TEST(CommandPipe, WritesTheProcessorsInputAndReturnsItsExitCode) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    std::string target = dir.file("copy.txt");
    FILE *out = openCommandPipe(("in:" + target).c_str(), "w", proc.c_str());
    ASSERT_NE(out, nullptr);
    std::fputs("line one\nline two\n", out);
    EXPECT_EQ(closeCommandPipe(out), 7);
    EXPECT_EQ(test::readFile(target), "line one\nline two\n");
}

TEST(CommandPipe, UsesComspecWhenNoProcessorIsGiven) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    const char *old = getEnv("COMSPEC");
    std::string saved = old ? old : "";
    setEnv("COMSPEC", proc.c_str());
    FILE *in = openCommandPipe("rc:4", "r");
    if (old)
        setEnv("COMSPEC", saved.c_str());
    else
        unsetEnv("COMSPEC");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(closeCommandPipe(in), 4);
}

TEST(CommandPipe, RefusesBadModesAndStreamsItDidNotOpen) {
    EXPECT_EQ(openCommandPipe("x", "a", "/bin/true"), nullptr);
    EXPECT_EQ(closeCommandPipe(stdin), -1);
    EXPECT_EQ(closeCommandPipe(nullptr), -1);
}

TEST(CommandPipe, WritingAfterTheReaderQuitFailsWithoutEndingTheShell) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    FILE *out = openCommandPipe("rc:0", "w", proc.c_str());
    ASSERT_NE(out, nullptr);
    std::string block(1 << 16, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i)
        failed = std::fwrite(block.data(), 1, block.size(), out) != block.size() ||
                 std::fflush(out) != 0;
    EXPECT_TRUE(failed);
    EXPECT_EQ(closeCommandPipe(out), 0);
}

TEST(Terminal, PipesAreNoTerminalsAndHaveNoSize) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int columns = 0, rows = 0;
    EXPECT_FALSE(isTerminal(fds[0]));
    EXPECT_FALSE(terminalSize(fds[0], &columns, &rows));
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(isTerminal(static_cast<FILE *>(nullptr)));
}

TEST(ApplicationType, ExecutableRegularFilesAsTypedOrAlongPath) {
    TempDir dir;
    dir.write("tool", "#!/bin/sh\n", 0755);
    dir.write("data", "x", 0644);
    dir.write("sub/keep", "", 0644);
    const char *old = getEnv("PATH");
    std::string saved = old ? old : "";
    setEnv("PATH", ("/nonexistent:" + dir.path()).c_str());
    EXPECT_EQ(applicationType("tool"), 2);
    EXPECT_EQ(applicationType(dir.file("tool").c_str()), 2);
    EXPECT_EQ(applicationType("data"), -1);
    EXPECT_EQ(applicationType("sub"), -1);
    EXPECT_EQ(applicationType("missing"), -1);
    EXPECT_EQ(applicationType(""), -1);
    setEnv("PATH", saved.c_str());
}

TEST(Process, KnowsItsOwnExecutableAndTheSystem) {
    char self[MAX_PATH_LENGTH];
    ASSERT_EQ(executablePath(self, sizeof self), 0);
    EXPECT_NE(std::strstr(self, "test_platform"), nullptr);
    char tiny[4];
    EXPECT_EQ(executablePath(tiny, sizeof tiny), -1);

    char name[64], release[64];
    ASSERT_EQ(systemName(name, sizeof name, release, sizeof release), 0);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_GT(std::strlen(release), 0u);
}

volatile std::sig_atomic_t interrupts = 0;
void countInterrupt(int) {
    interrupts = interrupts + 1;
}

TEST(Interrupt, HandlerStaysInstalledAfterEachSignal) {
    interrupts = 0;
    setInterruptHandler(countInterrupt);
    std::raise(SIGINT);
    std::raise(SIGINT);
    std::raise(SIGINT);
    setInterruptHandler(nullptr);
    EXPECT_EQ(interrupts, 3);
}

} // namespace
} // namespace trelk::platform
