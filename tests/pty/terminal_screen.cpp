/*
 * Runs the shell on a pseudo-terminal and feeds what it writes to a libvterm emulator, so that a
 * test can ask for rows, cells and the cursor as a user would see them. Output is read in pump,
 * which keeps the raw bytes, converts them where needed and hands them to the emulator; typing and
 * waiting for the exit call it so that the shell is not held up by a full terminal. The emulator's
 * replies come back through a callback during that step and go to the shell at once or from a
 * later pump. Questions about the screen read nothing new: they see the state the last pump left.
 */
#include "pty/terminal_screen.h"

#include "support/support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

namespace trelk::test {

namespace {

// The ranges decide the number of bytes; each byte after the first carries six bits. U+3042 gives
// 3, 1 and 2, so E3 81 82.
std::string utf8Of(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Converts as much of `in` as forms whole characters; the rest stays.
std::string convert(iconv_t cd, std::string &in) {
    std::string out;
    char buffer[4096];
    // A full buffer also ends iconv with an error, but neither branch below takes it, so the loop
    // goes on with what is left.
    while (!in.empty()) {
        char *src = in.data();
        size_t srcLeft = in.size();
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        // srcLeft is what iconv did not use; just the bytes before it are dropped. A Shift-JIS 82
        // at the end of a read stays until its second byte, such as A0, arrives.
        in.erase(0, in.size() - srcLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == EINVAL)
            break; // an incomplete character: wait for more
        if (errno == EILSEQ && !in.empty()) {
            // A byte that starts no valid character becomes a question mark and is skipped, so
            // that the loop moves on.
            out += '?';
            in.erase(0, 1);
        }
    }
    return out;
}

// Milliseconds on the monotonic clock, so a change of the system's time moves no deadline.
long now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

} // namespace

TerminalScreen::TerminalScreen(const std::string &dir, const ScreenOptions &options)
    : answerReports(options.answerCursorReports), answerDelay(options.answerDelayMs),
      sjis(options.shiftJis) {
    vt = vterm_new(options.rows, options.columns);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    // The emulator keeps this pointer for its callback, so the object must stay at its address
    // while the emulator lives.
    vterm_output_set_callback(vt, answer, this);
    if (sjis) {
        fromShell = iconv_open("UTF-8", "SHIFT_JIS");
        toShell = iconv_open("SHIFT_JIS", "UTF-8");
    }

    std::string cmd = trelkCmdPath();
    std::string path = cmd.substr(0, cmd.rfind('/')) + ":/usr/bin:/bin";
    std::map<std::string, std::string> env = {{"HOME", dir},          {"PATH", path},
                                              {"TERM", "xterm"},      {"LANG", "C.UTF-8"},
                                              {"TRELKPROMPT", "$g "}, {"TRELKDRIVES", ""}};
    // The command word's colour reads the command-name cache: a cache of
    // the screen's own, never the user's.
    if (options.env.count("TRELKCACHE") == 0) {
        // The process number and the counter together keep names apart between test programs and
        // between the screens of one. A cache the caller names leaves ownCache empty, and the
        // destructor then removes nothing.
        static int screens = 0;
        ownCache = "/trelk-screen-" + std::to_string(getpid()) + "-" + std::to_string(++screens);
        env["TRELKCACHE"] = ownCache;
    }
    if (options.env.count("XDG_RUNTIME_DIR") == 0) {
        runtime = std::make_unique<RuntimeDir>();
        env["XDG_RUNTIME_DIR"] = runtime->path();
    }
    // Set last, so that the caller's values win over the defaults above.
    for (const auto &[name, value] : options.env)
        env[name] = value;
    std::vector<std::string> envText = environmentOf(env);
    std::vector<std::string> argv = {trelkPath()};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    if (!options.inputMethod)
        argv.push_back("--icanna+");
    std::vector<char *> args = execVector(argv), envp = execVector(envText);

    // Given to forkpty, so the size is right before the shell first asks for it.
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        // The child leaves with _exit, which runs none of the test program's exit handlers and
        // does not flush its copied buffers. 126 means the setup failed, 127 that the shell could
        // not be executed.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // Just standard input comes from the file; output and errors stay on the terminal.
        if (!options.inputFile.empty()) {
            int input = open(options.inputFile.c_str(), O_RDONLY);
            if (input < 0 || dup2(input, 0) != 0)
                _exit(126);
            close(input);
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Typing must never wait for a shell that waits for its output to be read.
    if (master >= 0)
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

TerminalScreen::~TerminalScreen() {
    // After a failed forkpty pid is -1, and the kill below would go to process 1.
    if (pid > 0) {
        // forkpty made the shell a session leader: its process group holds
        // whatever it started too. The shell, ended or not, is reaped only
        // now, so that the group's number is still its own.
        kill(-pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (master >= 0)
        close(master);
    if (!ownCache.empty())
        shm_unlink(ownCache.c_str());
    // The value iconv_open gives on failure stands for no converter.
    if (fromShell != reinterpret_cast<iconv_t>(-1))
        iconv_close(fromShell);
    if (toShell != reinterpret_cast<iconv_t>(-1))
        iconv_close(toShell);
    vterm_free(vt);
}

void TerminalScreen::answer(const char *bytes, std::size_t len, void *user) {
    auto *self = static_cast<TerminalScreen *>(user);
    // The emulator's answers (the cursor report among them) go back to the
    // shell as a terminal's would.
    if (!self->answerReports || self->master < 0)
        return;
    if (self->answerDelay > 0) {
        // Each answer waits equally long, so the list is in order of time and its front is due
        // first.
        self->heldAnswers.emplace_back(now() + self->answerDelay, std::string(bytes, len));
        return;
    }
    if (write(self->master, bytes, len) < 0) {
    }
}

void TerminalScreen::sendDueAnswers() {
    long time = now();
    while (!heldAnswers.empty() && heldAnswers.front().first <= time && master >= 0) {
        const std::string &bytes = heldAnswers.front().second;
        if (write(master, bytes.data(), bytes.size()) < 0) {
        }
        heldAnswers.erase(heldAnswers.begin());
    }
}

void TerminalScreen::type(const std::string &keys) {
    std::string bytes = keys;
    if (sjis) {
        // convert eats what it is given, so it gets a copy.
        std::string in = keys;
        bytes = convert(toShell, in);
    }
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(master, p, left);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                // The terminal does not block, so a full one gives EAGAIN. Any other error ends
                // the typing and drops the rest.
                pump(5); // let the shell read, so the terminal has room
                continue;
            }
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
        if (left > 0)
            pump(1);
    }
}

// The emulator knows only ESC 7 and ESC 8 for saving and restoring the
// cursor; terminals take CSI s and CSI u as the same (while no left and right
// margins are set). A sequence cut at the end waits in `rest`.
namespace {
// Works across reads: "ab" and ESC [ give "ab" with ESC [ in rest; when "s" follows, the caller
// puts rest in front and the result is ESC 7. Sequences with any other third byte pass unchanged.
std::string cursorSavesAsDec(const std::string &text, std::string &rest) {
    std::string out;
    rest.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            out += text[i];
        } else if (i + 2 < text.size() && text[i + 1] == '[' &&
                   (text[i + 2] == 's' || text[i + 2] == 'u')) {
            // The literals are split because a hex escape takes every hex digit after it, so the 7
            // or 8 would become part of it.
            out += text[i + 2] == 's' ? "\x1b"
                                        "7"
                                      : "\x1b"
                                        "8";
            i += 2;
        } else if (i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '[')) {
            rest = text.substr(i);
            break;
        } else {
            out += text[i];
        }
    }
    return out;
}
} // namespace

void TerminalScreen::pump(int timeoutMs) {
    if (master < 0)
        return;
    // Held answers leave here and nowhere else; one that falls due during the poll below waits for
    // the next call.
    sendDueAnswers();
    struct pollfd p = {master, POLLIN, 0};
    // The timeout covers the wait for the first bytes. After that, reading goes on as long as more
    // is ready.
    if (poll(&p, 1, timeoutMs) <= 0)
        return;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0)
            return;
        // Kept before any conversion, so that tests can search for exactly what the shell sent.
        written.append(chunk, static_cast<size_t>(n));
        std::string text(chunk, static_cast<size_t>(n));
        if (sjis) {
            undecoded += text;
            text = convert(fromShell, undecoded);
        }
        // The joined text is a temporary made before the call, so clearing unfinished inside does
        // not touch it.
        text = cursorSavesAsDec(unfinished + text, unfinished);
        vterm_input_write(vt, text.data(), text.size());
        if (poll(&p, 1, 0) <= 0)
            return;
    }
}

std::string TerminalScreen::row(int r) const {
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    std::string out;
    for (int c = 0; c < cols;) {
        VTermScreenCell cell;
        VTermPos pos = {r, c};
        vterm_screen_get_cell(screen, pos, &cell);
        if (cell.chars[0] == 0)
            out += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            out += utf8Of(cell.chars[i]);
        // A wide character fills two columns and is stepped over whole, so a position in the
        // string need not be a screen column.
        c += cell.width > 0 ? cell.width : 1;
    }
    // Blanks at the end cannot be told from empty cells, so they are cut.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string TerminalScreen::dump() const {
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    std::string out;
    for (int r = 0; r < rows; ++r)
        out += std::to_string(r) + "|" + row(r) + "|\n";
    out += "cursor " + std::to_string(cursorRow()) + "," + std::to_string(cursorColumn()) + "\n";
    return out;
}

int TerminalScreen::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos.row;
}

int TerminalScreen::cursorColumn() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos.col;
}

bool TerminalScreen::shows(const std::string &text, int column) const {
    // Trimmed as row trims. "> " is compared as ">", and the column, 2, tells that the blank was
    // written.
    std::string expected = text;
    while (!expected.empty() && expected.back() == ' ')
        expected.pop_back();
    return row(cursorRow()) == expected && cursorColumn() == column;
}

bool TerminalScreen::hasRow(const std::string &text) const {
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    for (int r = 0; r < rows; ++r)
        if (row(r) == text)
            return true;
    return false;
}

bool TerminalScreen::cellHasBackground(int r, int c, int colourIndex) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
    return VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx == colourIndex;
}

int TerminalScreen::cellForeground(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
    // The default is a flag apart from the kind of colour, so it is tested on its own. It gives
    // -1, as does a direct RGB colour.
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.fg))
        return -1;
    return cell.fg.indexed.idx;
}

bool TerminalScreen::cellIsReverse(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
    return cell.attrs.reverse != 0;
}

void TerminalScreen::resize(int rows, int columns) {
    // The emulator changes first, so that it has the new size when the shell redraws. The ioctl
    // makes the kernel send SIGWINCH to the foreground process group.
    vterm_set_size(vt, rows, columns);
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master, TIOCSWINSZ, &ws);
}

void TerminalScreen::signal(int sig) {
    // Goes to the shell alone, not to its group as in the destructor, and not after its end was
    // seen.
    if (pid > 0 && !ended)
        ::kill(pid, sig);
}

int TerminalScreen::waitForExit(int milliseconds) {
    long end = now() + milliseconds;
    while (!ended && now() < end) {
        // Reading must go on here: a shell blocked on a full terminal would never end.
        pump(10);
        if (pid > 0 && hasEnded(pid, false, &status)) {
            // Takes in what the shell wrote between the last read and its end.
            pump(0);
            ended = true;
        }
    }
    // -1 means the time ran out. Once the end was seen, later calls give the same status at once.
    return ended ? status : -1;
}

int TerminalScreen::hangUpAndWait(int milliseconds) {
    // Closing the master side hangs up the terminal, as closing a window does. The -1 makes pump
    // return at once and keeps the destructor from closing the number again.
    close(master);
    master = -1;
    long end = now() + milliseconds;
    while (!ended && now() < end) {
        if (pid > 0 && hasEnded(pid, false, &status)) {
            ended = true;
            break;
        }
        // With no terminal left to poll, a sleep of 10 ms keeps the loop from spinning.
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return ended ? status : -1;
}

} // namespace trelk::test
