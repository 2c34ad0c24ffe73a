#pragma once
// Helpers shared by the tests: temporary directories, running a program
// with a given standard input, environment and working directory, and the
// words a line reads back as.

#include <gtest/gtest.h>

#include <functional>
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

// A fresh private directory (mode 0700) under TMPDIR (or /tmp) for the
// shell's own files, its command link and clipboard file among them: the
// XDG_RUNTIME_DIR of the shells the tests start, so that a shell a test
// kills leaves nothing behind in the user's directory. Removed with its
// contents.
class RuntimeDir {
  public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir &) = delete;
    RuntimeDir &operator=(const RuntimeDir &) = delete;

    const std::string &path() const { return dir; }

  private:
    std::string dir;
};

std::string readFile(const std::string &path);

// What the executor's walk sees of a line: each command's words as copied
// out, then its redirections as stream number, '>' and name, with "|"
// between commands and "<error>" after a redirection without a name.
std::vector<std::string> wordsOf(const std::string &line);

// The text with the blanks at the end of each line taken away (the last
// line's too): the rewriting passes leave blanks behind a command's words.
std::string trimLines(const std::string &text);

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
    std::string input; // written to standard input, then closed
    std::string cwd;   // empty: inherit
    // The whole environment when clearEnv. Without XDG_RUNTIME_DIR in it
    // the program gets a RuntimeDir of its own for the run.
    std::map<std::string, std::string> env;
    bool clearEnv = true;
    int timeoutSeconds = 60; // then the program's whole process group is killed
    // Leave what the program started in the background running after it
    // ends (otherwise its process group is killed).
    bool keepBackground = false;
    // Standard input is a fresh terminal that the program has as its
    // controlling one (it leads a session of its own), with echo off:
    // `input` is typed on it (each newline as the Enter key), then Ctrl+D.
    // Output still goes to pipes, so that exactly what the program wrote is
    // read.
    bool terminal = false;
    // On a terminal: typed before `input`, once the program has written
    // its first output (the first prompt).
    std::string atPrompt;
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

// Whether the child has ended, waiting for it when `wait`; *status (may be
// null) then gets its exit code, or 128 + the signal that ended it. It is
// left to be reaped (waitpid), so that its process id and group stay its own
// until then, and whatever it left in its group can be ended safely first.
bool hasEnded(int pid, bool wait, int *status = nullptr);

// Polls until the condition holds or the time is up; whether it held.
bool waitFor(const std::function<bool()> &condition, int seconds = 10);

// True when the system has the locale (for the Shift_JIS tests).
bool haveLocale(const char *name);

// The fixture of every test that runs the built shell: a fresh directory of
// its own and a controlled environment (shellOptions), which a test or a
// derived fixture may change before it runs the shell. The shells of one
// test share a RuntimeDir (XDG_RUNTIME_DIR).
class ShellSession : public ::testing::Test {
  protected:
    void SetUp() override;

    // The built shell with `arguments` and then `extra`, `input` on its
    // standard input; a run that times out fails the test.
    RunResult shell(const std::string &input, const std::vector<std::string> &extra = {});
    // The same for a whole argument vector (argv[0] a path, such as a copy
    // of the shell).
    RunResult launch(const std::vector<std::string> &argv, const std::string &input);

    TempDir dir;
    RuntimeDir runtimeDir;
    RunOptions options;
    std::vector<std::string> arguments = {"-f", "--prompt_even_piped-"};
};

} // namespace trelk::test
