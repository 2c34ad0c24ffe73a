#pragma once
// The terminal as the line editor needs it: raw input and the certainty that
// the user's settings come back, key bytes in the console's form (a special
// key is a zero byte and its extended code), the screen width, and output
// that always knows where the cursor stands, so that a line longer than a
// row can be edited with cursor sequences.

#include <cstddef>
#include <cstdio>
#include <string>

namespace trelk::platform {

// -------------------------------------------------------------------- modes

// Raw input on the terminal fd: no echo, no line editing, no signal keys,
// bytes one at a time; output still turns newlines into CR LF. The settings
// found the first time are restored by terminalRawOff, at exit, on SIGTERM
// and SIGHUP (the signal then does what it would have done), and after a
// SIGCONT raw mode is applied again. 0, or -1 when fd is no terminal.
int terminalRawOn(int fd);
void terminalRawOff();
bool terminalRawActive();

// Bracketed paste: while raw mode is on, asks the terminal on outFd to mark
// pasted text (ESC [ 200 ~ before it, ESC [ 201 ~ after), so that it arrives
// as one PASTE_KEY and never as keys. Off again with raw mode (and on every
// way out that puts the settings back). Nothing on a terminal that TERM calls
// dumb. Whatever the process wrote through stdio must be flushed first.
void terminalPasteMode(int outFd);

// Bytes waiting to be read on fd.
int terminalQueuedBytes(int fd);

// The window changed size (SIGWINCH) since the last call.
bool terminalResized();
// The same question, leaving the answer for terminalResized.
bool terminalResizePending();

// ----------------------------------------------------------------- key bytes

// Where the key bytes come from: up to `size` bytes into buf, waiting at most
// timeoutMs (-1: no limit). The count; 0 when nothing came in time; -1 at the
// end of the input or on an error.
using ByteSource = int (*)(void *context, unsigned char *buf, int size, int timeoutMs);

// Reads a terminal's bytes and turns the xterm sequences of its special keys
// into the console's form; see keyTable in the implementation. Bytes that
// arrive in one read or one at a time decode the same.
class ConsoleKeys {
  public:
    // Reads the file descriptor (standard input for the shell).
    explicit ConsoleKeys(int fd);
    ConsoleKeys(ByteSource source, void *context);

    // The next byte, waiting as long as it takes; -1 at the end of the
    // input, NO_KEY for a key sequence that stands for no key (one the table
    // does not know, or one cut off).
    int readByte();
    static constexpr int NO_KEY = -3;
    // The next byte if one comes within timeoutMs; -2 when none did, -1 at
    // the end of the input, NO_KEY as readByte.
    int readByteWithin(int timeoutMs);
    // Hands a byte that readByte gave back: it comes next.
    void unreadByte(int byte);
    // Bytes are already waiting (read, or readable at once).
    bool pending();
    // True once the input has ended (the terminal hung up).
    bool ended() const { return atEnd; }

    // The next n bytes from the source were typed while the terminal was in
    // its line mode, which turned Enter into a newline and Ctrl+D into a
    // zero byte: they are read back as the keys they were.
    void takeCooked(int n) { cookedLeft = n > 0 ? n : 0; }

    // Off: ESC and what follows arrive as they are (for the editor's own
    // decoder). On by default.
    void setTranslation(bool on) { translate = on; }

    // How long a lone ESC waits for the rest of a sequence.
    static constexpr int ESCAPE_WAIT_MS = 50;

    // Asks the terminal where the cursor is (ESC [ 6 n written to outFd) and
    // waits up to timeoutMs for the answer; keys typed meanwhile are kept.
    // True and the 0-based column and row when it answered. An answer that
    // comes after its time-out (within LATE_REPORT_MS) is dropped wherever it
    // arrives: it is never read as keys, nor as the answer to a later query.
    bool queryCursor(int outFd, int timeoutMs, int *column, int *row);

    // How long after a query's time-out its answer is still looked for.
    static constexpr int LATE_REPORT_MS = 10000;

    // Called when a wait for input was interrupted by SIGWINCH.
    void setResizeHook(void (*hook)(void *), void *context) {
        resizeHook = hook;
        resizeContext = context;
    }

    // The text of the paste whose PASTE_KEY was read last, as the terminal
    // sent it; it is given once.
    std::string takePaste();

    // How long a paste may pause before what came of it counts as all of it
    // (a terminal that never sends the end mark loses nothing).
    static constexpr int PASTE_WAIT_MS = 2000;

    // Forgets bytes read and not yet taken (tests).
    void clear();
    // Reads from another source from now on (tests); null: the descriptor.
    void setSource(ByteSource source, void *context);
    // The descriptor it reads (-1: none).
    int descriptor() const { return fd; }

  private:
    int rawByte(int timeoutMs); // one byte from the source: -2 timeout, -1 end
    bool fill(int timeoutMs);
    void translateEscape();
    void readPaste();
    void emitKey(int code);
    void unreadRaw(int byte); // back into the bytes still to be decoded
    bool expectingLateReport();
    // After an ESC just taken: when the bytes that follow (waiting up to
    // waitMs for each) complete a cursor report, they are dropped and true;
    // otherwise they stay to be decoded.
    bool dropLateReport(int waitMs);

    ByteSource source;
    void *context;
    int fd = -1;
    bool translate = true;
    bool atEnd = false;
    bool swallowed = false; // the sequence just read gave no key
    int cookedLeft = 0;
    std::string raw;          // bytes read from the source, not yet decoded
    std::size_t rawStart = 0; // first byte of `raw` not yet taken
    std::string ready;        // decoded bytes, taken from the front
    std::size_t readyStart = 0;
    void (*resizeHook)(void *) = nullptr;
    void *resizeContext = nullptr;
    std::string pasted;        // the text of the last paste decoded
    int lateReports = 0;       // answers of timed-out queries still to come
    long long lateUntilMs = 0; // on the steady clock: looked for until then

    static int readFd(void *context, unsigned char *buf, int size, int timeoutMs);
};

// The key code of a paste: the text comes from ConsoleKeys::takePaste.
constexpr int PASTE_KEY = 510;

// The one reader of standard input for the process.
ConsoleKeys &consoleKeys();
// The reader of the process's own terminal (/dev/tty), whatever standard
// input is: opened on first use; at its end at once when there is none.
ConsoleKeys &terminalKeys();

// The key code (256 + extended code) for the bytes after an ESC, as the key
// table has it: 0 when the table has no row (such sequences are swallowed).
int escapeSequenceKey(const char *afterEscape, std::size_t length);

// ------------------------------------------------------------------- output

// Output for the editor, gathered and written with one write(2) on flush.
// It follows every byte to know the cursor's place: the row counted from
// where the line began (0) and the column; printing characters by their
// columns, CR, LF, BS, TAB, and escape sequences taking none. A character
// that fills the last column leaves a pending wrap, which is made real
// (CR LF) before anything that is not a printing character, so that the
// column it believes in is always the terminal's.
class TerminalOutput {
  public:
    explicit TerminalOutput(FILE *stream);

    void write(const char *p, std::size_t n);
    void write(const std::string &s) { write(s.data(), s.size()); }
    void put(char c) { write(&c, 1); }

    int row() const { return cursorRow; }
    // Can be `width()` while a wrap is pending.
    int column() const { return cursorColumn; }
    int width() const { return columns; }
    int height() const { return rows; }
    // Reads the size again (after SIGWINCH); the fallbacks when unknown.
    void measure(int fallbackWidth, int fallbackHeight = 25);
    void setWidth(int w) { columns = w > 1 ? w : 2; }

    // Row 0 is the current row from now on; the column is given.
    void setOrigin(int column);
    // Moves the cursor to the row and column with the shortest sequences
    // (column < width).
    void moveTo(int row, int column);
    void clearToEndOfRow();    // ESC [ K
    void clearToEndOfScreen(); // ESC [ J
    // Makes a pending wrap real.
    void settle();

    // Writes what was gathered: the stream's own buffer first, then one
    // write(2) (or fwrite when the stream has no descriptor).
    void flush();
    // Bytes gathered and not yet written.
    const std::string &gathered() const { return buffer; }

    bool isTerminal() const { return terminal; }
    FILE *stream() const { return out; }

  private:
    void track(unsigned char c);
    void advance(int columns);

    FILE *out;
    bool terminal;
    std::string buffer;
    int columns = 80;
    int rows = 25;
    int cursorRow = 0, cursorColumn = 0;
    int savedRow = 0, savedColumn = 0; // ESC 7, CSI s
    // Parsing state of what was written.
    enum class State { Text, Escape, Csi, String, StringEscape } state = State::Text;
    std::string pendingChar; // bytes of a multi-byte character so far
};

} // namespace trelk::platform
