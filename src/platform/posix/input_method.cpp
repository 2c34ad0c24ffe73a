// The kana-kanji conversion library on POSIX hosts.
//
// Choices made here: the library is libcanna.so.1, opened with dlopen when
// the shell starts; its status record and request numbers come from the
// library's own header, and the shell's view of the record is checked
// against it at build time. Text other than
// EUC-JP and Shift_JIS goes through iconv without transliteration, so that a
// character the code page lacks is reported rather than guessed.

#include "platform/input_method.h"

#include <canna/jrkanji.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <iconv.h>
#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

namespace trelk::platform {

namespace {

using KanjiStringFn = decltype(&::jrKanjiString);
using KanjiControlFn = decltype(&::jrKanjiControl);

// The library writes the whole record: the shell's view must be it.
static_assert(sizeof(KanjiStatus) == sizeof(jrKanjiStatus), "status record size");
// Equal size alone would miss two fields that had changed places, so the offsets are compared one
// by one.
static_assert(offsetof(KanjiStatus, echoStr) == offsetof(jrKanjiStatus, echoStr) &&
                  offsetof(KanjiStatus, length) == offsetof(jrKanjiStatus, length) &&
                  offsetof(KanjiStatus, revPos) == offsetof(jrKanjiStatus, revPos) &&
                  offsetof(KanjiStatus, revLen) == offsetof(jrKanjiStatus, revLen) &&
                  offsetof(KanjiStatus, info) == offsetof(jrKanjiStatus, info) &&
                  offsetof(KanjiStatus, mode) == offsetof(jrKanjiStatus, mode) &&
                  offsetof(KanjiStatus, gline) == offsetof(jrKanjiStatus, gline),
              "status record fields");
static_assert(sizeof(KanjiStatus::gline) == sizeof(jrKanjiStatus::gline) &&
                  offsetof(KanjiStatus, gline.length) == offsetof(jrKanjiStatus, gline.length) &&
                  offsetof(KanjiStatus, gline.revPos) == offsetof(jrKanjiStatus, gline.revPos) &&
                  offsetof(KanjiStatus, gline.revLen) == offsetof(jrKanjiStatus, gline.revLen),
              "guide line fields");
static_assert(sizeof(KanjiStatus::info) == sizeof(jrKanjiStatus::info), "information field");
static_assert(KANJI_MODE_CHANGED == KanjiModeInfo && KANJI_GUIDE_CHANGED == KanjiGLineInfo,
              "information bits");

const char DEFAULT_LIBRARY[] = "libcanna.so.1";
// Only the pointer is kept, so a name given to setKanjiLibraryName must outlive every later load.
const char *libraryName = DEFAULT_LIBRARY;
// Set together with both entries once a load has fully succeeded, and cleared together with them:
// the three are either all null or all set.
void *library = nullptr;
KanjiStringFn stringEntry = nullptr;
KanjiControlFn controlEntry = nullptr;

// SIGPIPE ignored for the length of a library call.
class PipeSignalIgnored {
  public:
    PipeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // A signal's action belongs to the whole process, so the old one is saved here and put
        // back by the destructor as soon as the call returns.
        sigaction(SIGPIPE, &ignore, &saved);
    }
    ~PipeSignalIgnored() { sigaction(SIGPIPE, &saved, nullptr); }
    PipeSignalIgnored(const PipeSignalIgnored &) = delete;
    PipeSignalIgnored &operator=(const PipeSignalIgnored &) = delete;

  private:
    struct sigaction saved {};
};

// Valid only while the runWithin call that filled it is still on the stack; timerArmed tells the
// handler when that is so. There is one buffer, so calls of runWithin must not nest.
sigjmp_buf timerJump;
volatile sig_atomic_t timerArmed = 0;

void onAlarm(int) {
    if (timerArmed) {
        // Cleared before the jump, so that one arming gives at most one jump.
        timerArmed = 0;
        siglongjmp(timerJump, 1);
    }
}

void setAlarm(int seconds) {
    struct itimerval timer {};
    // The interval stays zero, so the timer fires once; zero seconds disarms it.
    timer.it_value.tv_sec = seconds;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// JIS X 0208 in EUC-JP to Shift_JIS by arithmetic; half-width katakana
// lose their single shift. Anything else (JIS X 0212, stray bytes) fails.
bool eucToShiftJis(const unsigned char *p, int length, std::string &out) {
    // Two EUC rows share one Shift_JIS lead byte, the odd row taking the lower trail bytes. A5 A2
    // gives f = 0x25, s = 0x22, hence 83 41; the even row A4 A2 gives 82 A0. On failure, out keeps
    // what was converted before the bad byte.
    for (int i = 0; i < length;) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (b == 0x8E && i + 1 < length && p[i + 1] >= 0xA1 && p[i + 1] <= 0xDF) {
            out += static_cast<char>(p[i + 1]);
            i += 2;
        } else if (b >= 0xA1 && b <= 0xFE && i + 1 < length && p[i + 1] >= 0xA1 &&
                   p[i + 1] <= 0xFE) {
            int f = b & 0x7F, s = p[i + 1] & 0x7F;
            int lead, trail;
            if (f & 1) {
                lead = (f >> 1) + 0x71;
                trail = s + 0x1F;
                // Shift_JIS has no trail byte 0x7F: s = 0x60 would land on it and becomes 0x80, as
                // do all after it by one.
                if (trail >= 0x7F)
                    ++trail;
            } else {
                lead = (f >> 1) + 0x70;
                trail = s + 0x7E;
            }
            // Lead bytes 0xA0 to 0xDF are left to half-width katakana, so f = 0x5F, which gives
            // 0xA0, moves on to 0xE0.
            if (lead > 0x9F)
                lead += 0x40;
            out += static_cast<char>(lead);
            out += static_cast<char>(trail);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

const char *iconvName(int codePage) {
    // A null name sends eucToCodePage to its ASCII-only check.
    return codePage == 1208 ? "UTF-8" : nullptr;
}

bool eucThroughIconv(const char *text, int length, const char *to, std::string &out) {
    iconv_t cd = iconv_open(to, "EUC-JP");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    bool ok = true;
    char *in = const_cast<char *>(text);
    std::size_t inLeft = static_cast<std::size_t>(length);
    char chunk[256];
    while (inLeft > 0) {
        // Each round starts with an empty chunk, while in and inLeft carry on from where iconv
        // stopped.
        char *o = chunk;
        std::size_t oLeft = sizeof chunk;
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(chunk, static_cast<std::size_t>(o - chunk));
        // E2BIG only says that the chunk is full; its bytes are already appended and the next
        // round goes on. Invalid or cut-off input ends the conversion.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
        if (r != static_cast<std::size_t>(-1) && r > 0) {
            // Characters replaced by the converter's own guess.
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

void copyStatus(const jrKanjiStatus &record, KanjiStatus *status) {
    // The pointers are copied, not the text they point at.
    status->echoStr = record.echoStr;
    status->length = record.length;
    status->revPos = record.revPos;
    status->revLen = record.revLen;
    status->info = record.info;
    status->mode = record.mode;
    status->gline.line = record.gline.line;
    status->gline.length = record.gline.length;
    status->gline.revPos = record.gline.revPos;
    status->gline.revLen = record.gline.revLen;
}

// All requests to the library pass through here. They share one char * argument, which is why
// callers cast whatever the request really takes.
int control(int request, char *argument) {
    if (controlEntry == nullptr)
        return -1;
    PipeSignalIgnored quiet;
    return controlEntry(0, request, argument);
}

} // namespace

bool loadKanjiLibrary() {
    if (library != nullptr)
        return true;
    // RTLD_NOW makes an unresolved symbol fail here, where the shell can do without the library,
    // and not in the middle of a later call.
    void *handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    auto s = reinterpret_cast<KanjiStringFn>(dlsym(handle, "jrKanjiString"));
    auto c = reinterpret_cast<KanjiControlFn>(dlsym(handle, "jrKanjiControl"));
    if (s == nullptr || c == nullptr) {
        dlclose(handle);
        return false;
    }
    library = handle;
    stringEntry = s;
    controlEntry = c;
    return true;
}

bool kanjiLibraryLoaded() {
    return library != nullptr;
}

void setKanjiLibraryName(const char *name) {
    // Takes effect at the next load that finds no library in use.
    libraryName = name != nullptr ? name : DEFAULT_LIBRARY;
}

void unloadKanjiLibrary() {
    // The library keeps its connection and state: it stays mapped, only the
    // shell stops using it.
    library = nullptr;
    stringEntry = nullptr;
    controlEntry = nullptr;
}

int kanjiString(int key, char *buffer, int size, KanjiStatus *status) {
    // With no library loaded, status is left untouched.
    if (stringEntry == nullptr)
        return -1;
    PipeSignalIgnored quiet;
    jrKanjiStatus record{};
    int n = stringEntry(0, key, buffer, size, &record);
    copyStatus(record, status);
    return n;
}

int kanjiStart(char ***warnings) {
    return control(KC_INITIALIZE, reinterpret_cast<char *>(warnings));
}

int kanjiInitFile(const char *name) {
    return control(KC_SETINITFILENAME, const_cast<char *>(name));
}

int kanjiCommit(char *buffer, int size, KanjiStatus *status) {
    jrKanjiStatus record{};
    jrKanjiStatusWithValue request{};
    request.buffer = reinterpret_cast<unsigned char *>(buffer);
    request.bytes_buffer = size;
    // The library reports its status through this pointer, so record must live until it has been
    // copied below.
    request.ks = &record;
    if (control(KC_KAKUTEI, reinterpret_cast<char *>(&request)) == -1)
        return -1;
    copyStatus(record, status);
    // The control's own return only tells failure; the result of the commit is in val.
    return request.val;
}

bool localHostResolves() {
    char name[41] = {};
    // A truncated name may come back without its terminator; the last of the 41 zeroed bytes,
    // never offered to the call, supplies it.
    if (gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return false;
    freeaddrinfo(found);
    return true;
}

// Runs the body under a time limit and returns false when it was cut off. The jump drops the
// body's frames without running destructors, so the body must not depend on cleanup of its own.
// Zero seconds leaves the timer disarmed and sets no limit.
bool runWithin(int seconds, void (*body)(void *), void *context) {
    struct sigaction alarm {
    }, saved{};
    alarm.sa_handler = onAlarm;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, &saved);
    bool finished = false;
    // The signal mask is saved too: the jump leaves a handler during which SIGALRM is blocked, and
    // without restoring the mask it would stay blocked.
    if (sigsetjmp(timerJump, 1) == 0) {
        timerArmed = 1;
        setAlarm(seconds);
        body(context);
        timerArmed = 0;
        finished = true;
    }
    // The timer stops before the old action returns; a late SIGALRM would otherwise reach that
    // action, which by default ends the process.
    setAlarm(0);
    timerArmed = 0;
    sigaction(SIGALRM, &saved, nullptr);
    return finished;
}

bool eucToCodePage(const char *text, int length, int codePage, std::string &out) {
    out.clear();
    // Passed as unsigned bytes, since the range checks on 0x80 and above would fail with a signed
    // char.
    if (codePage == 932 || codePage == 942 || codePage == 943)
        return eucToShiftJis(reinterpret_cast<const unsigned char *>(text), length, out);
    // The text is in this encoding already and is copied without being checked.
    if (codePage == 954) {
        out.assign(text, static_cast<std::size_t>(length));
        return true;
    }
    const char *name = iconvName(codePage);
    if (name == nullptr) {
        // A code page without Japanese: plain ASCII only.
        for (int i = 0; i < length; ++i)
            if (static_cast<unsigned char>(text[i]) >= 0x80)
                return false;
        out.assign(text, static_cast<std::size_t>(length));
        return true;
    }
    return eucThroughIconv(text, length, name, out);
}

} // namespace trelk::platform
