#pragma once
// The kana-kanji conversion library, loaded at run time when it is present
// (libcanna.so.1 here), and the few services its start-up needs: the local
// host name, a time limit for calls that wait on the conversion server, and
// the library's EUC-JP text turned into the process code page.

#include <string>

namespace trelk::platform {

// What the library reports after each call: the record of its header,
// field for field (the build checks that both are laid out alike).
struct KanjiStatus {
    const unsigned char *echoStr; // text being converted
    int length;                   // its bytes
    int revPos;                   // start of the highlighted segment
    int revLen;                   // its bytes
    unsigned long info;           // KANJI_MODE_CHANGED | KANJI_GUIDE_CHANGED
    const unsigned char *mode;    // mode string, NUL-terminated
    struct {
        const unsigned char *line;
        int length;
        int revPos;
        int revLen;
    } gline; // guide line
};

// The status's information bits.
constexpr unsigned long KANJI_MODE_CHANGED = 1;
constexpr unsigned long KANJI_GUIDE_CHANGED = 2;

// Loads the library and finds both entry points; false (nothing loaded)
// when either is missing. Loading again after success does nothing.
bool loadKanjiLibrary();
bool kanjiLibraryLoaded();
// The name loadKanjiLibrary opens (tests; null: the default).
void setKanjiLibraryName(const char *name);
// Forgets the library (tests).
void unloadKanjiLibrary();

// The library's calls, context 0. SIGPIPE is ignored while they run, so that
// a server that went away cannot end the shell. Each returns -1 when the
// library is not loaded or fails.
// A key: the number of committed bytes put into `buffer`.
int kanjiString(int key, char *buffer, int size, KanjiStatus *status);
// Connects to the server; `warnings` gets a null-ended list of the
// library's messages, or null.
int kanjiStart(char ***warnings);
// The initialisation file the next kanjiStart reads.
int kanjiInitFile(const char *name);
// Commits the text being converted: the number of bytes put into `buffer`.
int kanjiCommit(char *buffer, int size, KanjiStatus *status);

// The local host name resolves through the system's resolver.
bool localHostResolves();

// Runs body(context) and gives up after `seconds` (SIGALRM and a jump out
// of the body); true when it finished in time. The alarm is always cancelled
// before this returns. A body cut short must not be trusted afterwards.
bool runWithin(int seconds, void (*body)(void *), void *context);

// EUC-JP text into the code page (932 by JIS arithmetic, 954 as it is, 1208
// and others through iconv). False when some character of it cannot be
// represented; `out` then holds nothing useful.
bool eucToCodePage(const char *text, int length, int codePage, std::string &out);

} // namespace trelk::platform
