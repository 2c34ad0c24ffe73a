/*
 * Turns keys into text through the Kanji conversion library: inputMethodKey reads a key, passes it
 * to the library, draws the text under conversion at the cursor, and returns key codes once the
 * library commits something. Committed text may be many keys long, so fillPending queues it in the
 * code page and takePending hands out one key per call. startInputMethod has to succeed first,
 * since until it sets imReady keys pass through unconverted. Each conversion call runs under a
 * time limit, and one that overruns switches conversion off.
 */
#include "editor/input_method.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/edit_line.h"
#include "editor/keyboard.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "platform/code_page.h"
#include "platform/drives.h"
#include "platform/file_status.h"
#include "platform/input_method.h"
#include "state/variables.h"

namespace trelk {

namespace {

constexpr int BUFFER_SIZE = 256;
// One less than the array size. The append functions check against it before writing, so committed
// text that is too long is dropped and never runs past the array.
constexpr int PENDING_LIMIT = 255;
constexpr int SERVER_SECONDS = 5;
// Prefix byte in the queue: the byte after it is a key code less 256. FF 53 is read back as 256 +
// 83 = 339.
constexpr unsigned char EXTENDED = 0xFF;
constexpr int DEL_CODE = 0x53;

// Extended keys and the library's codes for them, used both ways.
struct KeyPair {
    int shell;
    int library;
};
// The shell codes lie in 256 to 511, so a code less 256 fits the single byte that follows EXTENDED
// in the queue.
const KeyPair keyPairs[] = {
    {315, 0xE0}, {327, 0x89}, {328, 0x82}, {329, 0x88}, {331, 0x83},
    {333, 0x84}, {335, 0x8C}, {336, 0x85}, {337, 0x87}, {338, 0x86},
    {339, 0x7F}, {371, 0x99}, {372, 0x9A}, {397, 0x98}, {401, 0x9B},
};

bool imReady = false;
unsigned char pending[BUFFER_SIZE];
// The queue holds keys while pendingPos < pendingLength. Both are set back to 0 by startPending
// before a new fill, as nothing moves the remaining bytes down.
int pendingLength = 0;
int pendingPos = 0;
bool haveMode = false;
std::string modeText;
bool guideShown = false;
// What the line showed of a conversion that went on while committed text
// was handed out; shown again once the keys are out.
std::string echoAfterPending;

// A key without a pair goes to the library under its own code.
int toLibrary(int k) {
    for (const KeyPair &p : keyPairs)
        if (p.shell == k)
            return p.library;
    return k;
}

// Gives 0 for a byte that stands for no key. 0x7F is left out because fillPending handles it
// earlier, as DEL_CODE: 256 + 0x53 is 339, the same key the table pairs with 0x7F.
int fromLibrary(unsigned char b) {
    for (const KeyPair &p : keyPairs)
        if (p.library == b && b != 0x7F)
            return p.shell;
    return 0;
}

bool isEucByte(unsigned char b) {
    return b >= 0xA1 && b <= 0xFE;
}

// Bytes of the EUC-JP character at p (1 for ASCII and for a stray byte).
int eucLength(const unsigned char *p, int left) {
    // Each lead byte counts only with valid bytes after it and within `left`. A sequence cut off
    // at the end of the text is therefore taken as stray bytes of length 1, and nothing beyond the
    // end is read.
    if (p[0] == 0x8E && left >= 2 && p[1] >= 0xA1 && p[1] <= 0xDF)
        return 2;
    if (p[0] == 0x8F && left >= 3 && isEucByte(p[1]) && isEucByte(p[2]))
        return 3;
    if (isEucByte(p[0]) && left >= 2 && isEucByte(p[1]))
        return 2;
    return 1;
}

// Library text for the screen: each character in the code page, '?' for
// one it lacks, for a stray byte and for a control character, so that
// nothing the library says can move the cursor or start a sequence.
std::string displayText(const unsigned char *p, int length) {
    std::string shown, one;
    int codePage = platform::queryCodePage();
    for (int i = 0; i < length && p[i] != 0;) {
        int n = eucLength(p + i, length - i);
        if (n == 1 && (p[i] < 0x20 || p[i] >= 0x7F))
            shown += '?';
        else if (platform::eucToCodePage(reinterpret_cast<const char *>(p + i), n, codePage, one))
            shown += one;
        else
            shown += '?';
        i += n;
    }
    return shown;
}

std::string displayText(const unsigned char *p) {
    return p != nullptr
               ? displayText(p, static_cast<int>(std::strlen(reinterpret_cast<const char *>(p))))
               : std::string();
}

// The text with `<` and `>` around the highlighted segment.
std::string markedText(const unsigned char *p, int length, int revPos, int revLen) {
    if (p == nullptr || length <= 0)
        return std::string();
    // Without a usable highlight the text is shown plain. A highlight that runs too far is cut at
    // the end: length 6, revPos 2 and revLen 10 give two bytes, then the last four between the
    // marks.
    if (revLen <= 0 || revPos < 0 || revPos >= length)
        return displayText(p, length);
    int end = revPos + revLen < length ? revPos + revLen : length;
    return displayText(p, revPos) + "<" + displayText(p + revPos, end - revPos) + ">" +
           displayText(p + end, length - end);
}

// An empty string counts as blank too, so a mode without text is treated like one made of spaces.
bool isBlankText(const std::string &s) {
    for (char c : s)
        if (c != ' ')
            return false;
    return true;
}

void appendPendingByte(unsigned char b) {
    if (pendingLength < PENDING_LIMIT)
        pending[pendingLength++] = b;
}

// Both bytes go in or neither does; a prefix alone would make takePending use up the byte of some
// later key.
void appendPendingKey(int extendedCode) {
    if (pendingLength + 2 <= PENDING_LIMIT) {
        pending[pendingLength++] = EXTENDED;
        pending[pendingLength++] = static_cast<unsigned char>(extendedCode);
    }
}

// Text in the code page, whole characters only; what does not fit is
// dropped.
void appendPendingText(const std::string &text) {
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        // Stops at the first character that does not fit instead of trying shorter ones after it,
        // so what is kept is an unbroken beginning of the text.
        int n = charShape(p, end).length;
        if (pendingLength + n > PENDING_LIMIT)
            return;
        std::memcpy(pending + pendingLength, p, static_cast<std::size_t>(n));
        pendingLength += n;
        p += n;
    }
}

// Committed EUC-JP text becomes keys in the code page. A run of text that
// the code page cannot represent, or a stray byte, is dropped with a beep.
void fillPending(const unsigned char *bytes, int n, Edlin2 &editor) {
    int codePage = platform::queryCodePage();
    std::string run, converted;
    bool dropped = false;
    // Converts the EUC characters gathered so far. It has to run before any ASCII byte or key is
    // queued, or that key would overtake the text typed ahead of it. A failed conversion loses the
    // whole run, not just one character.
    auto flushRun = [&] {
        if (run.empty())
            return;
        if (platform::eucToCodePage(run.data(), static_cast<int>(run.size()), codePage, converted))
            appendPendingText(converted);
        else
            dropped = true;
        run.clear();
    };
    for (int i = 0; i < n;) {
        unsigned char b = bytes[i];
        int size = eucLength(bytes + i, n - i);
        if (b < 0x80) {
            flushRun();
            if (b == 0x7F)
                appendPendingKey(DEL_CODE);
            else
                appendPendingByte(b);
        } else if (size > 1) {
            // An EUC pair first: 0xE0 is the F1 key only where no trail
            // byte follows it.
            run.append(reinterpret_cast<const char *>(bytes + i), static_cast<std::size_t>(size));
        } else if (int key = fromLibrary(b)) {
            flushRun();
            // The table's code less 256 is what the queue stores: 0x82 becomes 328, stored as 72,
            // and takePending adds the 256 again.
            appendPendingKey(key - 256);
        } else if (b == EXTENDED) {
            // A 0xFF from the library is queued behind a prefix of its own, as otherwise
            // takePending would read it as the prefix of the next byte. It comes out as 256 + 255
            // = 511.
            flushRun();
            appendPendingKey(EXTENDED);
        } else {
            dropped = true;
        }
        i += size;
    }
    flushRun();
    // One beep for the whole commit, however many pieces were lost.
    if (dropped)
        editor.beep();
}

// Removes one key from the queue and returns its code. The caller must have checked that
// pendingPos < pendingLength, because the first byte is read without a test. A character of
// several bytes leaves as one key code, made by charKeyCode.
int takePending() {
    const char *p = reinterpret_cast<const char *>(pending + pendingPos);
    const char *end = reinterpret_cast<const char *>(pending + pendingLength);
    if (pending[pendingPos] == EXTENDED) {
        int code = pendingPos + 1 < pendingLength ? 256 + pending[pendingPos + 1] : 0;
        pendingPos += 2;
        return code;
    }
    int n = charShape(p, end).length;
    int code = n > 1 ? charKeyCode(p, n) : pending[pendingPos];
    pendingPos += n;
    return code;
}

void startPending() {
    pendingLength = 0;
    pendingPos = 0;
}

void showMode(Edlin &editor) {
    if (haveMode && !isBlankText(modeText))
        editor.showBottom("%s", modeText.c_str());
}

void restoreBottom(Edlin &editor) {
    if (!haveMode)
        editor.hideBottom();
    else
        showMode(editor);
}

// runWithin passes its function a single pointer, so the arguments and the result of a library
// call travel together in this struct.
struct StringCall {
    int key;
    char *buffer;
    platform::KanjiStatus *status;
    int result;
};

void callString(void *context) {
    auto *call = static_cast<StringCall *>(context);
    call->result = platform::kanjiString(call->key, call->buffer, BUFFER_SIZE, call->status);
}

void callCommit(void *context) {
    auto *call = static_cast<StringCall *>(context);
    call->result = platform::kanjiCommit(call->buffer, BUFFER_SIZE, call->status);
}

// The server did not answer in time: the library is left as it was cut
// short, so it is not used again.
void giveUp(Edlin2 &editor) {
    // With this cleared, inputMethodKey reads plain keys until startInputMethod succeeds again.
    // The callers still return the key that was being handled, so it is not lost.
    imReady = false;
    echoAfterPending.clear();
    editor.hideInline();
    editor.hideBottom();
    editor.beep();
}

// ------------------------------------------------------------ start-up

struct StartState {
    // Kept here and not in a local of initialise, so that the pointer given to kanjiInitFile still
    // points at live text when kanjiStart runs.
    std::string initFile;
    int result = -1;
    char **warnings = nullptr;
};

// Chooses the drive and the initialisation file, then starts the library. With CANTRELK unset or
// empty, the drive changes only if there is no .canna in HOME and the default file exists on the
// script drive.
void initialise(void *context) {
    auto *state = static_cast<StartState *>(context);
    const char *value = getVariable("CANTRELK");
    if (value == nullptr || *value == '\0') {
        const char *home = getVariable("HOME");
        bool homeFile = home != nullptr && *home != '\0' &&
                        platform::fileExists((std::string(home) + "/.canna").c_str());
        const char *scriptDrive = getVariable("SCRIPTDRIVE");
        if (!homeFile && scriptDrive != nullptr && *scriptDrive != '\0') {
            std::string file =
                std::string(1, scriptDrive[0]) + ":/usr/local/canna/lib/default.canna";
            if (platform::fileExists(file.c_str()))
                platform::selectDrive(scriptDrive[0]);
        }
    } else {
        // The form is a drive letter, a colon, a comma and a file name, where the drive may be
        // missing. "e:,my.canna" selects e and names my.canna; ",my.canna" names the file and
        // leaves the drive alone.
        const char *p = value;
        if (*p != ',' && *p != ':') {
            platform::selectDrive(*p);
            ++p;
        }
        if (*p == ':')
            ++p;
        if (*p == ',') {
            state->initFile = p + 1;
            platform::kanjiInitFile(state->initFile.c_str());
        }
    }
    state->result = platform::kanjiStart(&state->warnings);
}

struct ResolveState {
    bool found = false;
};

void resolve(void *context) {
    static_cast<ResolveState *>(context)->found = platform::localHostResolves();
}

} // namespace

// CANTRELK counts here even when it is empty, whereas initialise treats an empty value as unset.
bool inputMethodWanted() {
    if (getVariable("CANTRELK") != nullptr)
        return true;
    const char *home = getVariable("HOME");
    if (home != nullptr && *home != '\0' &&
        platform::fileExists((std::string(home) + "/.canna").c_str()))
        return true;
    int page = platform::queryCodePage();
    return page == 932 || page == 942 || page == 943 || page == 954 || platform::localeIsJapanese();
}

// Returns 1 when the library cannot be loaded or reports a problem on starting. It returns 0 on
// success, but also when the method is not wanted, the host does not resolve or the server is
// late, so only inputMethodReady tells whether conversion works. `quiet` holds back the "loaded"
// line, not the error reports.
int startInputMethod(bool quiet) {
    // Users who never asked for it get no library, no server and no word
    // about either.
    if (!inputMethodWanted())
        return 0;
    ResolveState host;
    // The name lookup can block, so it has a time limit as well. It comes before loading, and
    // failure ends start-up without a message.
    if (!platform::runWithin(SERVER_SECONDS, resolve, &host) || !host.found)
        return 0;
    if (!platform::loadKanjiLibrary())
        return 1;
    if (!quiet) {
        std::fputs("libcanna.so.1 loaded.\n", stdout);
        std::fflush(stdout);
    }
    // Start-up may change the drive; the one found here comes back, and so
    // does the host directory when there was no drive.
    char drive = platform::currentDrive();
    char directory[platform::MAX_PATH_LENGTH] = "";
    if (drive == 0 && platform::hostDirectory(directory, sizeof directory) != platform::PATH_OK)
        directory[0] = '\0';
    StartState state;
    bool inTime = platform::runWithin(SERVER_SECONDS, initialise, &state);
    // Done before the result is looked at, so the drive is put back after a timeout or a failed
    // start too.
    if (platform::currentDrive() != drive) {
        if (drive != 0)
            platform::selectDrive(drive);
        else if (directory[0] != '\0')
            platform::selectNoDrive(directory);
    }
    if (!inTime) {
        reportText("can not access to cannaserver in time.", "trelk");
        return 0;
    }
    // Warnings alone are enough to keep the method off, even if the start itself succeeded.
    if (state.result != -1 && state.warnings == nullptr) {
        imReady = true;
        return 0;
    }
    // One line, in the library's own words.
    std::string text;
    // The list ends with a null pointer. Its entries are joined by single spaces to make one
    // message.
    if (state.warnings != nullptr)
        for (char **w = state.warnings; *w != nullptr; ++w) {
            if (!text.empty())
                text += ' ';
            text += displayText(reinterpret_cast<const unsigned char *>(*w));
        }
    if (text.empty())
        text = "the input method could not start";
    std::replace(text.begin(), text.end(), '\n', ' ');
    reportText(text.c_str(), "trelk");
    return 1;
}

bool inputMethodReady() {
    return imReady;
}

// Puts the module back to its state before start-up. The queued bytes stay in the array but cannot
// be reached, as both indexes are 0.
void resetInputMethod() {
    imReady = false;
    startPending();
    haveMode = false;
    modeText.clear();
    guideShown = false;
    echoAfterPending.clear();
}
TRELK_RESET(Layer::editor, resetInputMethod);

// Returns the next key for the editor, which may be one the library produced. Keys the conversion
// absorbs are not returned; the loop goes on to the next one.
int inputMethodKey(Edlin2 &editor) {
    if (!imReady || opt::icanna) {
        editor.terminal().flush();
        return nextKey();
    }
    // Queued keys come before the keyboard and before any drawing, so the rest of a commit is
    // handed out in order before a new key is read.
    if (pendingPos < pendingLength)
        return takePending();
    showMode(editor);
    bool echoShown = false;
    if (!echoAfterPending.empty()) {
        editor.showInline("%s|%s|%s", editor.convOpen, echoAfterPending.c_str(), editor.convClose);
        echoAfterPending.clear();
        echoShown = true;
    }
    for (;;) {
        // What was drawn must reach the screen before nextKey waits, or the user would type
        // without seeing the current echo.
        editor.terminal().flush();
        int k = nextKey();
        if (k == 0)
            return 0;
        if (k >= 512) {
            // A character typed as it is: what is being converted goes
            // first.
            startPending();
            char buffer[BUFFER_SIZE];
            platform::KanjiStatus status{};
            StringCall call{0, buffer, &status, -1};
            if (!platform::runWithin(SERVER_SECONDS, callCommit, &call)) {
                giveUp(editor);
                return k;
            }
            if (call.result > 0)
                fillPending(reinterpret_cast<unsigned char *>(buffer),
                            call.result < BUFFER_SIZE ? call.result : BUFFER_SIZE, editor);
            char bytes[4];
            int n = keyCodeBytes(k, bytes);
            // Queued behind the committed text, so the editor receives the conversion first and
            // the typed character after it, over as many calls as that takes.
            appendPendingText(std::string(bytes, static_cast<std::size_t>(n)));
            editor.hideInline();
            return pendingPos < pendingLength ? takePending() : k;
        }
        if (k >= 128 && k <= 255)
            return k;
        // Codes from 256 to 511 go to the library only once an echo has been shown in this call.
        // Before that they go straight to the editor, so cursor keys still move in the line.
        if (k >= 256 && !echoShown) {
            restoreBottom(editor);
            return k;
        }
        char buffer[BUFFER_SIZE];
        platform::KanjiStatus status{};
        StringCall call{toLibrary(k), buffer, &status, -1};
        if (!platform::runWithin(SERVER_SECONDS, callString, &call)) {
            giveUp(editor);
            return k;
        }
        int n = call.result;
        // The library reported failure for this key, so the editor gets it as it was typed.
        if (n == -1)
            return k;
        if (status.info & platform::KANJI_MODE_CHANGED) {
            haveMode = true;
            modeText = displayText(status.mode);
            if (isBlankText(modeText))
                editor.hideBottom();
            else
                editor.showBottom("%s", modeText.c_str());
        }
        std::string echo;
        if (status.length > 0 && status.echoStr != nullptr)
            echo = markedText(status.echoStr, status.length, status.revPos, status.revLen);
        if (n > 0) {
            editor.hideInline();
            startPending();
            // The result is capped at the buffer size, so a larger count cannot make fillPending
            // read past the buffer.
            fillPending(reinterpret_cast<unsigned char *>(buffer),
                        n < BUFFER_SIZE ? n : BUFFER_SIZE, editor);
            // The inline message stands at the cursor, where the committed keys are about to be
            // inserted. The echo therefore waits for the call that finds the queue empty; if
            // nothing was queued, it is shown at once below.
            echoAfterPending = echo;
            if (pendingPos < pendingLength)
                return takePending();
            if (!echo.empty())
                editor.showInline("%s|%s|%s", editor.convOpen, echo.c_str(), editor.convClose);
            echoAfterPending.clear();
            echoShown = !echo.empty();
            continue;
        }
        if (echo.empty()) {
            editor.hideInline();
        } else {
            editor.showInline("%s|%s|%s", editor.convOpen, echo.c_str(), editor.convClose);
            echoShown = true;
        }
        // Reached only when nothing was committed. The guide shares the bottom row with the mode,
        // so the mode text is put in front of it; when the guide goes away, restoreBottom deals
        // with the row.
        if ((status.info & platform::KANJI_GUIDE_CHANGED) && status.gline.length > 0 &&
            status.gline.line != nullptr) {
            std::string guide = markedText(status.gline.line, status.gline.length,
                                           status.gline.revPos, status.gline.revLen);
            editor.showBottom("%s%s", haveMode ? modeText.c_str() : "", guide.c_str());
            guideShown = true;
        } else if ((status.info & platform::KANJI_GUIDE_CHANGED) && guideShown) {
            guideShown = false;
            restoreBottom(editor);
        }
    }
}

} // namespace trelk
