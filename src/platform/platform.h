#pragma once
// The shell's one window onto the operating system. Everything outside
// src/platform/ asks here for the environment, drives and directories, code
// pages, directory searches, file status, processes and the terminal; only
// the implementation below src/platform/ includes operating-system headers.
//
// Paths: every path handed to this layer is a shell path. `\` and `/` are
// both separators; `X:`, `X:rel` and `X:/abs` name emulated drives
// (TRELKDRIVES); a leading separator is the root of the current drive, or the
// host root when there is no drive. The layer turns them into host paths.
//
// Results: 0 for success; the PATH_* codes below for path operations; -1 for
// other failures unless a function says otherwise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/multibyte.h"

namespace trelk::platform {

// ---------------------------------------------------------------- constants

constexpr char PATH_SEPARATOR = '/';  // the host's own separator
constexpr char LIST_SEPARATOR = ':';  // PATH, CDPATH, SCRIPTPATH, ... lists
constexpr int MAX_PATH_LENGTH = 4096; // PATH_MAX, bytes including the NUL
constexpr int MAX_NAME_LENGTH = 255;  // one path component, without the NUL
constexpr const char *PROCESSOR_NAME = "trelk-cmd";
constexpr const char *LISTER_NAME = "ls";
// Whether two file names that differ only in letter case name one file.
constexpr bool FILE_NAMES_FOLD_CASE = false;

inline bool isPathSeparator(char c) {
    return c == '/' || c == '\\';
}

// Calls visit(entry, length) for each entry of a path list (PATH, CDPATH,
// SCRIPTPATH, TRELKDRIVES, ...) in order, empty entries included, until
// visit returns true; true when one did. A null list has no entries.
template <typename Visit> bool forEachListEntry(const char *list, Visit visit) {
    if (list == nullptr)
        return false;
    const char *entry = list;
    for (const char *p = list;; p += charLength(p)) {
        if (*p != '\0' && *p != LIST_SEPARATOR)
            continue;
        if (visit(entry, static_cast<std::size_t>(p - entry)))
            return true;
        if (*p == '\0')
            return false;
        entry = p + 1;
    }
}

// True when the list holds the entry at `entry` (of `length` bytes) earlier
// too: a search along PATH need not ask the same directory twice.
inline bool isRepeatedListEntry(const char *list, const char *entry, std::size_t length) {
    bool repeated = false;
    forEachListEntry(list, [&](const char *earlier, std::size_t n) {
        if (earlier >= entry)
            return true;
        repeated = n == length && std::memcmp(earlier, entry, length) == 0;
        return repeated;
    });
    return repeated;
}

enum PathResult : int {
    PATH_OK = 0,
    PATH_NO_SUCH_DIRECTORY = -1, // also: no such file, not a directory, no access
    PATH_DRIVE_NOT_FOUND = -2,   // `X:` with an unmapped letter
    PATH_TOO_LONG = -3,          // the result does not fit the caller's array
};

// -------------------------------------------------------------- environment
// The environment copies every string it is given: callers may free or reuse
// their buffers right after the call.

// The longest "NAME=value" entry, in bytes: a longer one could not be
// handed to any program the shell starts.
constexpr unsigned long MAX_ENVIRONMENT_ENTRY = 128 * 1024 - 1;

// The value, or null when unset. Valid until the variable next changes.
const char *getEnv(const char *name);
// "NAME=value" (an empty value is kept as empty); 0, or -1 without a `=` or
// for an entry longer than MAX_ENVIRONMENT_ENTRY.
int putEnv(const char *assignment);
// As putEnv, for an assignment that lives as long as the process and never
// changes: the environment points at it instead of a copy.
int keepEnv(const char *assignment);
int setEnv(const char *name, const char *value);
// 0, or -1 when there is no such variable.
int unsetEnv(const char *name);
// The "NAME=value" entries, null-terminated; valid until the next change.
const char *const *environmentList();
// Grows with every change made through putEnv, setEnv and unsetEnv, so that
// a reader can tell cheaply that nothing changed since it last looked.
unsigned environmentGeneration();
// Code that may have changed the environment by other means (a library)
// calls this; a change is then seen by everything above.
void noticeEnvironmentChanges();
// An entry that costs something to make and that nothing may need: `publish`
// runs once, just before the first of these: a look at the variable `name`
// (getEnv, putEnv, setEnv, unsetEnv), the listing of the environment, the
// start of any other program (which inherits the environment), a REXX program.
// A few entries may wait at once, each for its own name; deferring a name
// again replaces what waits for it.
void deferEnvironmentEntry(const char *name, void (*publish)());
// Runs all that was deferred, now, in the order it was deferred; nothing
// when nothing is.
void publishDeferredEntries();

// ------------------------------------------------------------------- drives
// Drives are read once from TRELKDRIVES ("C=/:D=/mnt/data"). Each drive keeps
// its own current directory; the process's working directory is always that
// of the current drive.

// Reads TRELKDRIVES and starts on the drive whose root is the longest prefix
// of the working directory (no drive when none is).
void initDrives();
// As initDrives; the next question for the working directory gets the
// answer read here. For a start that asks it next, with nothing between.
void initDrivesAndLendDirectory();
// The same from the given text (null: no drives); for start-up and tests.
void initDrives(const char *list);
// No drives at all (the state before initDrives).
void resetDrives();

// Upper-case letter of the current drive, 0 when there is none.
char currentDrive();
bool isDriveMapped(char letter);    // either case
const char *driveRoot(char letter); // host directory, null when unmapped
int mappedDrives(char *letters);    // fills A..Z in order, NUL-ended (27 bytes); count
// Makes the drive current and changes to its current directory.
int selectDrive(char letter);
// The drive's current directory below its root, beginning with `/` ("/" for
// the root, "/os2/apps"); letter 0 means the current drive.
int driveDirectory(char letter, char *out, int size);

// Shell path -> host path (absolute for drive paths; a relative path without
// a drive stays relative). Two leading separators name a host path even
// while a drive is current. `..` never climbs above a drive's root.
int translatePath(const char *path, char *out, int size);
// Shell path of an absolute host path (an entry of PATH and the other host
// lists): "X:/..." under a mapped drive; "//host/path" when a current drive
// would otherwise claim the leading separator; else the host path itself.
// A relative path is copied unchanged.
int shellPathOf(const char *hostPath, char *out, int size);

// As forEachListEntry, each entry handed to visit(directory) in the shell's
// form: list entries are host paths, whatever drive is current. An empty
// entry comes as "". An entry that the list holds earlier too is passed over.
template <typename Visit> bool forEachListDirectory(const char *list, Visit visit) {
    return forEachListEntry(list, [&](const char *entry, std::size_t length) {
        if (isRepeatedListEntry(list, entry, length))
            return false; // the same directory gives the same answer again
        std::string directory(entry, length);
        char shell[MAX_PATH_LENGTH];
        if (!directory.empty() && shellPathOf(directory.c_str(), shell, sizeof shell) == PATH_OK)
            directory = shell;
        return visit(directory);
    });
}
// Changes drive and directory together (a path with `X:` also selects X).
int changeDirectory(const char *path);
// Canonical current directory: "X:" plus the path below the drive's root
// with `/` ("C:/", "D:/src/trelk") when it lies under a mapped drive, else
// the host path ("/home/u").
int currentDirectory(char *out, int size);
// The host's working directory as it is.
int hostDirectory(char *out, int size);
// Lets the two above keep the working directory between questions, for a
// loop that asks on every line: it is then watched for a rename or removal
// by any process, which a signal (SIGIO) reports. Off at start; turning it
// off forgets what was kept.
void keepWorkingDirectory(bool on);
// Stays the same while the answer of currentDirectory cannot have changed:
// only while the working directory is kept does it ever repeat.
unsigned currentDirectoryStamp();
// Absolute shell form of a path (as currentDirectory writes it), made
// without touching the disk.
int fullPath(const char *path, char *out, int size);

// ---------------------------------------------------------------- code page
// The process code page starts from the page a parent shell handed down in
// TRELKCODEPAGE, else from the locale: Shift_JIS/CP932 932, EUC-JP 954,
// UTF-8 1208, anything else 850.

int queryCodePage();
// 0 when the page is known (it is then the process code page), else non-zero.
int setCodePage(int codePage);
// Makes the page the one that programs started from now on begin with (as a
// child inherits the process code page): sets TRELKCODEPAGE.
void handDownCodePage(int codePage);
bool isKnownCodePage(int codePage);
// (first, last) pairs ending with (0, 0), as setLeadByteRanges takes them;
// the empty list for pages without double-byte characters.
const unsigned char (*leadByteRanges(int codePage))[2];
// The bytes that may follow a lead byte in a double-byte character, in the
// same form.
const unsigned char (*trailByteRanges(int codePage))[2];
// A page with the lead and trail bytes of the process code page: the page
// itself, or one like it found without loading the locale where the
// locale's name tells them (queryCodePage gives the number later).
int byteRangesCodePage();
// Back to the locale's code page.
void resetCodePage();

// --------------------------------------------------------- directory search

enum FileAttribute : unsigned {
    ATTR_READONLY = 1,
    ATTR_HIDDEN = 2,
    ATTR_SYSTEM = 4,
    ATTR_LINK = 256, // symbolic link
    ATTR_DIRECTORY = 16,
    ATTR_ARCHIVED = 32,
    ATTR_EXECUTABLE = 512, // a regular file the user may execute
    ATTR_ALL = 55,         // what every caller asks for
    // Not an attribute: the caller needs names only, the other fields of the
    // record stay zero (saves a status call per entry).
    FIND_NAMES_ONLY = 0x10000,
    // Not an attribute: the caller needs the names with their directory and
    // hidden bits only; what the directory itself tells is enough for most
    // entries, so they cost no status call (links and unknown kinds still
    // do, and come with every bit). Sizes, times and attribute sizes stay
    // zero, and so does the executable bit of a plain file.
    FIND_KINDS_ONLY = 0x20000,
};

// One entry as a search reports it. Stamps are FDATE/FTIME in local time:
// date = (year - 1980) << 9 | month << 5 | day; time = hours << 11 |
// minutes << 5 | seconds / 2.
struct FindRecord {
    std::uint64_t size;
    std::uint32_t eaSize; // 4, plus names and values of user attributes
    std::uint16_t attributes;
    std::uint16_t createdTime, createdDate;
    std::uint16_t accessTime, accessDate;
    std::uint16_t writeTime, writeDate;
    int nameLength;
    char name[MAX_NAME_LENGTH + 1];
};

enum FindResult : int {
    FIND_OK = 0,
    FIND_PATH_NOT_FOUND = 3,
    FIND_NO_MORE_FILES = 18,
    FIND_DRIVE_NOT_FOUND = 15,
};

struct FindState;
using FindHandle = FindState *;

// Searches the directory part of the pattern for names matching its last
// component without regard to case (`*` any run, `?` one character; a
// trailing `.*` also matches names without a dot). Entries whose hidden,
// system or directory bit is not in `attributes` are left out. `.` and `..`
// come as the directory lists them, except in a root directory, which has
// none. On success *handle is open and *record holds the first entry; on
// failure *handle is null.
int findFirst(const char *pattern, unsigned attributes, FindHandle *handle, FindRecord *record);
int findNext(FindHandle handle, FindRecord *record);
void findClose(FindHandle handle); // null is fine
// The record of one path (also a root directory); name is its last component.
int queryPathInfo(const char *path, FindRecord *record);

// -------------------------------------------------------------- file status

struct FileStatus {
    bool exists;
    bool isDirectory;    // following symbolic links
    bool isExecutable;   // an executable regular file
    bool ownedByUser;    // the process's own user owns it
    bool othersMayWrite; // its group or others have write permission
    std::uint64_t size;
    std::uint64_t device, inode; // which file it is
    std::int64_t modified;       // last write, nanoseconds since 1970
};
// 0 and the status, or -1 (status all false) when the path cannot be read.
int fileStatus(const char *path, FileStatus *status);
// The same for an open stream (isExecutable stays false).
int streamStatus(FILE *stream, FileStatus *status);
bool fileExists(const char *path);
bool isDirectory(const char *path);
FILE *openFile(const char *path, const char *mode);
// A fully buffered stream of its own over a duplicate of the stream's
// descriptor (the stream is flushed first), for output that should leave in
// blocks whatever the stream's own buffering; null when none can be made.
// Close it with fclose.
FILE *blockStream(FILE *stream);
// The bytes the stream has read ahead from its file and not handed out yet
// (*data points at them); 0 when there are none or the C library does not
// tell.
size_t bufferedInput(FILE *stream, const char **data);
// The bytes written to the stream and waiting in its buffer.
size_t outputWaiting(FILE *stream);
// Whether what is written to the two streams ends up in one place where
// their order can be seen: the same file, pipe or terminal. The null device
// keeps nothing and so has no order. True when it cannot be told.
bool sharedOutput(FILE *a, FILE *b);
int makeDirectory(const char *path);   // 0 or errno
int removeDirectory(const char *path); // 0 or errno

// ------------------------------------------------------ extended attributes
// The attribute NAME of a file is the host attribute "user.NAME", read by
// path (symbolic links followed).

// Copies at most `size` bytes of the value into `value` and returns the
// value's length; with size 0 only the length. -1 when the file has no such
// attribute or it cannot be read, also when the value is longer than `size`.
long readExtendedAttribute(const char *path, const char *name, void *value, unsigned long size);

// ---------------------------------------------------------------- processes

// Starts argv[0] (along PATH when it has no separator) and waits. The exit
// code; 128 + signal when a signal ended it; -1 when it could not start.
int spawnWait(const char *const *argv);
// The same for the program at a host path (the processor's path, which
// names the same file whatever drive is current); -1 with errno set.
int spawnHostWait(const char *program, const char *const *argv);

// A text too long for the host to take as an argument reaches the processor
// as PROCESSOR_TEXT_SWITCH and the number of a descriptor open on the text
// (read it to its end, then close it).
constexpr const char *PROCESSOR_TEXT_SWITCH = "/T";
constexpr int PROCESSOR_TEXT_DESCRIPTOR = 3;

// Runs the processor at the host path with "/C" and the text as one
// argument (or on a descriptor, as above) and waits: the exit code as
// spawnWait gives it, -1 with errno set when it could not start.
int runProcessor(const char *processor, const char *text);

// Runs the processor on the text as runProcessor does: mode "r" reads its
// standard output, "w" writes its standard input. The processor is
// `processor` when given, else COMSPEC (host paths both), else
// PROCESSOR_NAME along PATH, else beside the running executable. Never goes
// through /bin/sh. Null, with errno set, when it cannot start.
FILE *openCommandPipe(const char *text, const char *mode, const char *processor = nullptr);
// Closes the stream, waits and returns the exit code (as spawnWait); -1 for
// a stream that openCommandPipe did not give.
int closeCommandPipe(FILE *pipe);

// The command processor: PROCESSOR_NAME along PATH (an empty entry is the
// working directory), else beside the running executable. Its host path,
// relative when a relative PATH entry found it; 0, or -1 when neither place
// has it.
int findProcessor(std::string &out);
int findProcessor(char *out, int size); // -1 too when it does not fit
// PROCESSOR_NAME along the given path list only. True when found.
bool findProcessorAlong(const char *list, std::string &out);
// Whether that search with `list` as PATH is sure to find a processor,
// learnt at the least cost: without walking the list when the processor
// beside the shell settles it. True with `found` set when it is sure:
// `walked` true when `found` is the search's own answer, false when it is
// one that the walk along the list reaches or else falls back on, the walk
// still to be made (it may find another one first).
bool processorSearchCannotFail(const char *list, std::string &found, bool &walked);

// Points standard output (descriptor 1) at the stream's file, after
// flushing both; the saved descriptor of the old standard output, or -1
// when it could not be moved.
int redirectStandardOutput(FILE *stream);
// Puts back what redirectStandardOutput saved (flushing first).
void restoreStandardOutput(int saved);

// Replaces the process with argv[0] (along PATH when it has no separator).
// A program that cannot be found changes nothing and gives -1. Otherwise the
// terminal settings are restored and the shell's own files removed
// (restoreTerminal, removeShellFiles) before the program takes over; -1 when
// even then it could not start.
//
// Input that the shell read ahead from standard input and did not use goes
// to the program first: back into a file, or through a pipe fed by a small
// process of its own that hands on those bytes and then the rest (a pipe's,
// say). A terminal keeps what it holds.
int execProgram(const char *const *argv);
// As above, with the program's standard streams: standardStreams[n], when
// not -1, is the descriptor that becomes descriptor n (the shell's own
// standard input is then not the program's, and its read-ahead stays). The
// descriptors given stay open in the shell when the program did not start.
int execProgram(const char *const *argv, const int standardStreams[3]);

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file opened later takes the place of a standard stream.
void occupyStandardDescriptors();

bool isTerminal(int fd);
bool isTerminal(FILE *stream);
// True and the size when fd is a terminal that reports one.
bool terminalSize(int fd, int *columns, int *rows);
// Counts the terminal's size changes (SIGWINCH) from the first call on; the
// first call installs the handler.
unsigned terminalResizeCount();

// 2 when the name, as typed or along PATH, is an executable regular file;
// -1 otherwise.
int applicationType(const char *name);

// As spawnWait, with `output` (flushed first) as the program's standard
// output.
int spawnWaitWithOutput(const char *const *argv, FILE *output);

// Host path of the running executable; 0, or -1.
int executablePath(char *out, int size);
// Host system name and release ("Linux", "6.1.0"); 0, or -1.
int systemName(char *name, int nameSize, char *release, int releaseSize);

// ----------------------------------------------------------------- terminal

// Sizes a terminal can be asked for, in columns and in rows.
constexpr int MIN_TERMINAL_SIZE = 2;
constexpr int MAX_TERMINAL_SIZE = 9999;

// Asks the terminal on fd to take the size (the xterm window request
// ESC [ 8 ; rows ; columns t) when fd is a terminal and both numbers are in
// range; true when it was asked. A terminal may ignore the request and
// answers, if at all, after the call: measure the size again to know.
bool requestTerminalSize(int fd, int columns, int rows);

// Remembers the settings of the terminal on fd before the shell changes them
// (the line editor's raw mode); a later call replaces what was remembered.
// Nothing is remembered when fd is no terminal.
void saveTerminal(int fd);
// Puts back what saveTerminal remembered; nothing when nothing was.
void restoreTerminal();

// ------------------------------------------------------------- shell files
// Files of the shell's own that must not outlive it (the command link's
// FIFO), by host path: registered by whoever makes them, removed when the
// process exits and before the shell replaces itself with another program.

void removeAtExit(const char *hostPath);
// The owner removed the file itself: it is no longer the shell's to remove.
void forgetAtExit(const char *hostPath);
// Removes every registered file now.
void removeShellFiles();

// ---------------------------------------------------------- desktop objects

// Opens an object with the desktop's opener (xdg-open; open on macOS),
// started in the background with its input and output on /dev/null and
// never waited for. The object is a path in the shell's form or an object
// identifier: <WP_DESKTOP> is the desktop directory, <WP_DRIVES> and
// <WP_DRIVE> the root directory; other identifiers name nothing here. The
// setup string ("OPEN=DEFAULT", "OPEN=DETAILS", ...) chooses a view where
// the desktop has views; the opener has none. 0 when the opener was
// started; -1 for an object that names nothing or an opener that could not
// be started.
int openObject(const char *object, const char *setup);

// Installs a SIGINT handler that stays installed after each signal (null
// restores the default action).
void setInterruptHandler(void (*handler)(int));

// ------------------------------------------------------------------ console

// One key from the terminal (standard input when it is one, else the
// controlling terminal), read in raw mode that is switched on for the read
// only: no echo, no line editing, Ctrl+C arrives as byte 3. The byte; 27 for
// ESC alone; 0 for a key that sends a longer sequence, or a failed read; -1
// when there is no terminal to read.
int readConsoleKey();
// The cursor row (0 at the top) as the terminal of `output` reports it; -1
// when it gives no answer within a short time.
int consoleCursorRow(FILE *output);
// Scrolls the whole screen of `output` up by `lines`; the cursor stays.
void scrollConsoleUp(FILE *output, int lines);
// Screen columns of one Unicode code point: 2 for wide and fullwidth
// characters, 0 for combining marks, 1 otherwise.
int codePointColumns(unsigned codePoint);

} // namespace trelk::platform
