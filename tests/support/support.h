#pragma once
// Helpers shared by the tests: temporary directories, running a program
// with a given standard input, environment and working directory, and the
// words a line reads back as.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace trelk::test {

// A fresh directory under TMPDIR (or /tmp), removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return dir; }
    std::string file(const std::string &name) const { return dir + "/" + name; }
    // Writes a file below the directory (parents created); returns its path.
    std::string write(const std::string &name, const std::string &content, int mode = 0644) const;

  private:
    std::string dir;
};

std::string readFile(const std::string &path);

// What the executor's walk sees of a line: each command's words as copied
// out, then its redirections as stream number, '>' and name, with "|"
// between commands and "<error>" after a redirection without a name.
std::vector<std::string> wordsOf(const std::string &line);

// The heap text a pass or a reader returned, as a string ("<null>" for
// null); the text is freed.
std::string takeText(char *text);

struct RunResult {
    int status = -1; // exit code, or 128 + signal
    std::string out;
    std::string err;
    bool timedOut = false;
};

struct RunOptions {
    std::string input;                      // written to standard input, then closed
    std::string cwd;                        // empty: inherit
    std::map<std::string, std::string> env; // the whole environment when clearEnv
    bool clearEnv = true;
    int timeoutSeconds = 60;
    // Leave what the program started in the background running after it
    // ends (otherwise its process group is killed).
    bool keepBackground = false;
};

// NUL-terminated pointer vectors over strings, as execve takes them; the
// strings must outlive it.
std::vector<char *> execVector(const std::vector<std::string> &strings);
// "NAME=value" strings of an environment map.
std::vector<std::string> environmentOf(const std::map<std::string, std::string> &env);

// Runs argv[0] (a path) with the arguments; collects both output streams.
RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// Paths of the built executables ("" when a build leaves one out).
std::string trelkPath();
std::string trelkCmdPath();

// A controlled environment for the built shell working in `dir`: HOME is the
// directory, PATH the directory of the built trelk-cmd, then /usr/bin:/bin.
RunOptions shellOptions(const TempDir &dir);

// Runs the built shell on the input with "-f --prompt_even_piped-" and the
// extra arguments; a run that times out fails the calling test.
RunResult runShell(const std::string &input, RunOptions options,
                   const std::vector<std::string> &extra = {});

// A fixture for runs of the built shell in a fresh directory of its own.
class ShellSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (trelkPath().empty() || trelkCmdPath().empty())
            GTEST_SKIP() << "the shell is not built";
    }
    RunResult shell(const std::string &input, const std::vector<std::string> &extra = {}) {
        return runShell(input, shellOptions(dir), extra);
    }
    TempDir dir;
};

} // namespace trelk::test
