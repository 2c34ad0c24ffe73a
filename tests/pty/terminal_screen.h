#pragma once
// The shell on a pseudo-terminal whose output drives a terminal emulator
// (libvterm): tests type keys as a terminal sends them and read the screen's
// rows and the cursor, as a user would see them.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
typedef void *iconv_t;

namespace trelk::test {

class RuntimeDir;

struct ScreenOptions {
    int rows = 24;
    int columns = 80;
    std::vector<std::string> args{"-f", "-q"};
    // Added to the fixed environment. Without XDG_RUNTIME_DIR in it the
    // shell gets a RuntimeDir of its own, removed with the screen.
    std::map<std::string, std::string> env;
    bool answerCursorReports = true;
    // The emulator's answers go back this long after it read the question,
    // as from a terminal far away or a busy machine (0: at once).
    int answerDelayMs = 0;
    // Standard input from this file rather than the terminal, which stays
    // the shell's controlling terminal ("": the terminal).
    std::string inputFile;
    // The shell speaks Shift_JIS: its output is turned into UTF-8 for the
    // emulator and the keys typed into Shift_JIS.
    bool shiftJis = false;
    // The Japanese input method may start (off: option icanna is given, so
    // that a conversion library on the machine changes no other test).
    bool inputMethod = false;
};

class TerminalScreen {
  public:
    TerminalScreen(const std::string &dir, const ScreenOptions &options);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    bool started() const { return pid > 0; }

    // Writes the bytes (UTF-8 text is converted for a Shift_JIS shell).
    void type(const std::string &keys);
    // Reads output until the condition holds or the time is up (on the
    // clock: output that keeps coming does not shorten the wait).
    template <typename F> bool waitUntil(F condition, int milliseconds = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            pump(10);
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
        }
    }
    // The row's text (UTF-8, trailing blanks removed).
    std::string row(int r) const;
    // Every row, numbered, for failure messages.
    std::string dump() const;
    int cursorRow() const;
    int cursorColumn() const;
    // The row holding the cursor shows `text` and the cursor is at column.
    bool shows(const std::string &text, int column) const;
    // Some row shows exactly `text`.
    bool hasRow(const std::string &text) const;
    // Cell attributes at (row, column).
    bool cellHasBackground(int r, int c, int colourIndex) const;
    bool cellIsReverse(int r, int c) const;
    // The cell's foreground colour index, or -1 for the default colour.
    int cellForeground(int r, int c) const;

    // A new window size (the shell gets SIGWINCH).
    void resize(int rows, int columns);
    // Closes the terminal's side and waits for the shell to end: its exit
    // status, or -1 when it did not end in time.
    int hangUpAndWait(int milliseconds = 5000);
    // Sends the shell a signal (SIGKILL: killed in the middle of its work).
    void signal(int sig);
    // Waits for the shell to end by itself.
    int waitForExit(int milliseconds = 5000);
    // Every byte the shell wrote so far.
    const std::string &output() const { return written; }
    // Answers held back by answerDelayMs and not yet sent.
    bool answersWaiting() const { return !heldAnswers.empty(); }

  private:
    void pump(int timeoutMs);
    void sendDueAnswers();
    static void answer(const char *bytes, std::size_t len, void *user);

    int master = -1;
    int pid = -1;    // stays until the shell is reaped, at the end
    int status = -1; // once it has ended
    bool ended = false;
    std::unique_ptr<RuntimeDir> runtime;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    bool answerReports;
    int answerDelay;
    std::vector<std::pair<long, std::string>> heldAnswers; // when due, bytes
    bool sjis;
    iconv_t fromShell = reinterpret_cast<iconv_t>(-1);
    iconv_t toShell = reinterpret_cast<iconv_t>(-1);
    std::string undecoded;
    std::string unfinished; // the start of an escape sequence, cut by a read
    std::string written;
    std::string ownCache; // its command-name cache object, removed with it
};

} // namespace trelk::test
