/*
 * Lists files and directories for `ls`, or hands the whole command to the host's own lister when
 * it meets an option letter it does not know. Options change one shared settings record while
 * names are gathered into a file list and a directory list; nothing is printed until the last word
 * is read, so an option after a name still counts. Files are then printed first and each directory
 * after them, with a recursive walk when asked. The Lister carries the settings, the output stream
 * and the exit code through all of this. Interrupts, a pager quit and write errors are polled
 * between lines and directories, and a closing step flushes the output and settles the exit code.
 */
#include "builtins/ls.h"

#include "builtins/ls_colors.h"
#include "builtins/ls_entry.h"
#include "builtins/ls_pager.h"
#include "builtins/ls_text.h"
#include "command/builtin_table.h"
#include "command/output_stream.h"
#include "files/dir_search.h"
#include "files/file_list.h"
#include "files/wildcard.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "platform/directory_search.h"
#include "platform/processes.h"
#include "platform/streams.h"
#include "platform/terminal_settings.h"
#include "state/interrupt.h"
#include "state/screen_size.h"
#include "state/variables.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace trelk {

namespace {

using Setter = void (*)(LsSettings &);

// One option letter and the change it makes. The changes are applied in the order typed, so the
// last of two sort letters wins: `-St` ends sorted by write time, `-tS` by size.
struct LetterOption {
    char letter;
    Setter apply;
};

// The same for a `--name` option; the name is stored without its two dashes.
struct LongOption {
    const char *name;
    Setter apply;
};

// clang-format off
const LetterOption letterOptions[] = {
    {'a', [](LsSettings &s) { s.all = true; }},
    {'l', [](LsSettings &s) { s.longForm = true; }},
    {'R', [](LsSettings &s) { s.recursive = true; }},
    {'2', [](LsSettings &s) { s.sortKey = SORT_NUMERIC; }},
    {'c', [](LsSettings &s) { s.sortKey = SORT_CREATED; }},
    {'S', [](LsSettings &s) { s.sortKey = SORT_SIZE; }},
    {'u', [](LsSettings &s) { s.sortKey = SORT_ACCESSED; }},
    {'X', [](LsSettings &s) { s.sortKey = SORT_EXTENSION; }},
    {'U', [](LsSettings &s) { s.sortKey = SORT_NONE; }},
    {'r', [](LsSettings &s) { s.sortKey = SORT_NAME; }},
    {'t', [](LsSettings &s) { s.sortKey = SORT_WRITTEN; }},
    {'_', [](LsSettings &s) { s.ignoreUnderbar = true; }},
    {',', [](LsSettings &s) { s.commas = s.longForm = true; }},
    {'B', [](LsSettings &s) { s.ignoreBackups = true; }},
    {'E', [](LsSettings &s) { s.longForm = s.longname = s.subject = true; s.commentMode = 1; }},
    {'j', [](LsSettings &s) { s.subject = true; }},
    {'P', [](LsSettings &s) { s.more = true; }},
    {'O', [](LsSettings &s) { s.noColor = true; }},
    {'o', [](LsSettings &s) { s.noColor = false; }},
    {'3', [](LsSettings &s) { s.virge = true; }},
    {'H', [](LsSettings &s) { s.longForm = true; s.commentMode = 1; }},
    {'F', [](LsSettings &s) { s.classify = true; }},
};

const LongOption longOptions[] = {
    {"all", [](LsSettings &s) { s.all = true; }},
    {"color", [](LsSettings &s) { s.noColor = false; }},
    {"ignore-backups", [](LsSettings &s) { s.ignoreBackups = true; }},
    {"ignore-underbar", [](LsSettings &s) { s.ignoreUnderbar = true; }},
    {"inline-comment", [](LsSettings &s) { s.longForm = true; s.commentMode = 1; }},
    {"longname", [](LsSettings &s) { s.longForm = s.longname = true; }},
    {"more", [](LsSettings &s) { s.more = true; }},
    {"multi-comment", [](LsSettings &s) { s.longForm = true; s.commentMode = 2; }},
    {"no-color", [](LsSettings &s) { s.noColor = true; }},
    {"numeric-sort", [](LsSettings &s) { s.sortKey = SORT_NUMERIC; }},
    {"reverse", [](LsSettings &) {}},
    {"subject", [](LsSettings &s) { s.subject = true; }},
    {"virge", [](LsSettings &s) { s.virge = true; }},
};
// clang-format on

Setter findLetter(char letter) {
    // Case matters here: `r` and `R`, or `o` and `O`, are different options. A null result is what
    // makes listFiles turn to the external lister.
    for (const LetterOption &option : letterOptions)
        if (option.letter == letter)
            return option.apply;
    return nullptr;
}

// Long names match in any case but only in full: `--COLOR` is found, `--col` is not.
Setter findLongOption(const char *name) {
    for (const LongOption &option : longOptions)
        if (compareNoCase(option.name, name) == 0)
            return option.apply;
    return nullptr;
}

bool hasWildcard(const char *word) {
    // Steps by whole characters, so that the second byte of a double-byte pair is never taken for
    // a wildcard.
    for (const char *p = word; *p; p += charLength(p))
        if (*p == '*' || *p == '?')
            return true;
    return false;
}

// The host's own lister with the whole command; its file patterns are
// expanded first, as for any other program. Its exit code, 1 when it
// cannot start.
int runExternalLister(int argc, char **argv, FILE *out) {
    std::vector<std::string> words{platform::LISTER_NAME};
    for (int i = 1; i < argc; ++i) {
        // Words that begin with `-` are passed on as written even if they hold a wildcard. So is a
        // pattern for which expandWildcard returns null.
        char **names =
            argv[i][0] != '-' && hasWildcard(argv[i]) ? expandWildcard(argv[i]) : nullptr;
        if (!names) {
            words.emplace_back(argv[i]);
            continue;
        }
        for (char **name = names; *name; ++name)
            words.emplace_back(*name);
        freeNames(names);
    }
    // The pointers are taken only once `words` is complete: adding to it can move the strings and
    // leave earlier pointers dangling. The null at the end marks the end of the argument list.
    std::vector<const char *> vector;
    for (const std::string &word : words)
        vector.push_back(word.c_str());
    vector.push_back(nullptr);
    int rc = out == stdout ? platform::spawnWait(vector.data())
                           : platform::spawnWaitWithOutput(vector.data(), out);
    return rc < 0 ? 1 : rc;
}

// Brings the list into key order and drops entries that compare equal to
// the one before them (a file named twice is listed once).
void sortUnique(FileList &list, int key) {
    sortList(list, key);
    // Without an order, equal entries need not be neighbours, so the pass below could not find
    // them reliably; repeated names stay.
    if (key == SORT_NONE)
        return;
    // After a removal `e` stays where it is and meets the following entry next. Of three equal
    // entries A, B, C, first B goes, then A is compared with C and C goes too.
    for (FileEntry *e = list.head; e && e->next;) {
        FileEntry *next = e->next;
        if (compareEntries(e, next, key) != 0) {
            e = next;
            continue;
        }
        e->next = next->next;
        if (next->next)
            next->next->prev = e;
        freeEntry(next);
        // The count must follow each removal, since listFiles uses it to decide whether
        // directories get headers: a directory named twice counts as one and gets none.
        --list.count;
    }
}

// What the search must tell of each entry besides its name. A short listing
// without colours or type characters, in an order that needs no size or
// time, prints nothing the directory itself does not tell; only the long
// form shows the attribute sizes.
unsigned searchDetail(const LsContext &context) {
    const LsSettings &settings = context.settings;
    // The remainder makes a key and its reversed form equal, so both ask the search for the same
    // detail.
    const int key = settings.sortKey % SORT_REVERSE;
    const bool byStatus =
        key == SORT_CREATED || key == SORT_ACCESSED || key == SORT_SIZE || key == SORT_WRITTEN;
    if (settings.longForm)
        return 0;
    // On a terminal, type characters are assumed even without the classify option. Piped, with
    // colours off, no classify and a sort by name, the kinds are enough; the same listing sorted
    // by size falls through to the last return.
    const bool typeCharacters = context.terminal || settings.classify;
    if (settings.noColor && !typeCharacters && !byStatus)
        return platform::FIND_KINDS_ONLY;
    return platform::FIND_NO_ATTRIBUTE_SIZES;
}

// Holds what one run of the command shares between its lists. `out` may be replaced by a block
// stream before printing starts, and `result` only goes from 0 to 1, so a later success never
// hides an earlier failure.
class Lister {
  public:
    explicit Lister(FILE *stream) : out(stream) {}

    LsContext context;
    FILE *out;
    int result = 0;

    // Only asks and clears nothing, so once one level of a recursive walk sees an interrupt, the
    // levels above it see it too and unwind.
    bool stopped() const { return interruptSignalled() || lsPagerQuit() || std::ferror(out); }

    void printList(const FileList &list);
    void listDirectory(const char *path);
    void header(const char *name, const char *tail);

  private:
    void reportUnreadable(const char *path);
};

// Prints in two passes: the first picks the visible entries and finds the widest name, the second
// prints them. Columns are filled downwards, so the order reads top to bottom and then to the
// right. In the long form the names are not measured and the width stays at 2.
void Lister::printList(const FileList &list) {
    LsSettings &settings = context.settings;
    std::vector<const FileEntry *> shown;
    shown.reserve(static_cast<size_t>(list.count));
    int width = 2;
    for (const FileEntry *e = list.head; e; e = e->next) {
        if (!isVisible(settings, *e))
            continue;
        shown.push_back(e);
        if (!settings.longForm) {
            int columns = shownColumns(context, e->name, e->nameLength);
            if (columns > width)
                width = columns;
        }
    }
    if (settings.longForm) {
        for (const FileEntry *e : shown) {
            printEntry(context, *e, width, list.directoryName, out);
            if (stopped())
                return;
        }
        return;
    }
    int n = static_cast<int>(shown.size());
    int space = screenWidth() - 1;
    // Each column takes the widest name plus two. With a screen of 80 and a width of 10, space is
    // 79 and 79 / 12 gives 6 columns; 14 names then need (14 + 5) / 6 = 3 rows. A name too wide
    // for the screen gives one column, never zero, which the next line divides by.
    int columns = !context.terminal || space < width + 2 ? 1 : space / (width + 2);
    int rows = (n + columns - 1) / columns;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            int index = column * rows + row;
            if (index >= n)
                break;
            // The last entry of a row is the one with no neighbour to its right. With 14 names in
            // 3 rows, index 11 ends its row because 11 + 3 reaches 14, although it is only in the
            // fourth column.
            settings.lastColumn = column == columns - 1 || index + rows >= n;
            printEntry(context, *shown[static_cast<size_t>(index)], width, list.directoryName, out);
        }
        lsNewline(out);
        if (stopped())
            break;
    }
    // The settings outlive this list, so the mark must not carry over into the next one.
    settings.lastColumn = false;
}

void Lister::reportUnreadable(const char *path) {
    // What was listed so far goes out before the message, so the two keep their order when they
    // share a terminal.
    std::fflush(out);
    // Works on a copy because the error stream may be a terminal when the listing is not, or the
    // reverse; the listing's own context must stay as it was.
    LsContext messages = context;
    messages.terminal = platform::isTerminal(stderr);
    std::string shown = messages.terminal ? safeText(messages, path) : std::string(path);
    reportError(ERR_NO_SUCH_DIRECTORY, "ls", shown.c_str());
    result = 1;
}

void Lister::header(const char *name, const char *tail) {
    if (!context.settings.noColor)
        endLsColor(out);
    int columns = writeShown(context, out, name, static_cast<int>(std::strlen(name)));
    std::fputs(tail, out);
    // The line length is counted in screen columns as writeShown returns them, not in the bytes of
    // the name.
    addLsLineLength(columns + static_cast<int>(std::strlen(tail)));
    lsNewline(out);
}

// Lists one directory, then calls itself for each subdirectory kept. Names that begin with a dot
// are never walked into, even when they are listed, which also keeps `.` and `..` from recursing
// for ever.
void Lister::listDirectory(const char *path) {
    const LsSettings &settings = context.settings;
    FileList listing, subdirectories;
    setDirectoryName(listing, path);
    {
        // The search lives in a block of its own so that it ends before anything is printed or
        // walked; otherwise a deep tree would keep one search per level.
        DirSearch search;
        unsigned status = search.openDirectory(path, FIND_EVERYTHING | searchDetail(context));
        // An empty result is not an error: with FIND_NO_MORE_FILES the loop does not run and an
        // empty list is printed.
        if (status != 0 && status != platform::FIND_NO_MORE_FILES) {
            reportUnreadable(path);
            return;
        }
        for (; search.status == 0; search.findNext()) {
            const platform::FindRecord &found = search.found;
            if (!isVisible(settings, found.name, found.attributes))
                continue;
            FileEntry *entry = makeEntry(search);
            if (!entry)
                continue;
            prepend(listing, entry);
            // A link is listed, never followed: a link to a parent would
            // make the walk endless.
            if (settings.recursive && (found.attributes & platform::ATTR_DIRECTORY) &&
                !(found.attributes & platform::ATTR_LINK) && found.name[0] != '.')
                if (FileEntry *copy = copyEntry(entry))
                    prepend(subdirectories, copy);
        }
    }
    sortList(listing, settings.sortKey);
    printList(listing);
    // Only the subdirectories wait for the walk below: the listing's memory
    // goes back before it.
    clearList(listing);
    sortList(subdirectories, settings.sortKey);
    for (const FileEntry *sub = subdirectories.head; sub && !stopped(); sub = sub->next) {
        // Below the current directory the names stay short: `src`, not `./src`.
        std::string subPath =
            std::strcmp(path, ".") == 0 ? std::string(sub->name) : joinPath(path, sub->name);
        lsNewline(out);
        header(subPath.c_str(), ":");
        listDirectory(subPath.c_str());
    }
}

// One file argument, or each of the names its pattern matches.
void addArgument(Lister &lister, const char *word, FileList &files, FileList &directories,
                 int &missing) {
    char **names = expandWildcard(word);
    // Wraps the word as a null-ended list of one, so that plain names and expanded patterns take
    // the same loop.
    char *single[] = {const_cast<char *>(word), nullptr};
    for (char **name = names ? names : single; *name; ++name) {
        // The search behind getEntry ignores case; on a host whose names
        // keep their case the name must exist exactly as written.
        platform::FindRecord record;
        FileEntry *entry = platform::queryPathInfo(*name, &record) == 0 ? getEntry(*name) : nullptr;
        if (!entry) {
            LsContext messages = lister.context;
            messages.terminal = platform::isTerminal(stderr);
            std::string shown = messages.terminal ? safeText(messages, *name) : std::string(*name);
            reportError(ERR_NO_SUCH_FILE_OR_DIRECTORY, shown.c_str());
            lister.result = 1;
            // Counted apart from `result` so that listFiles can tell "no names given" from "no
            // name found"; only the first lists the current directory.
            ++missing;
            continue;
        }
        prepend(entry->attributes & platform::ATTR_DIRECTORY ? directories : files, entry);
    }
    freeNames(names);
}

// The shell's standard output is line-buffered for the terminal's sake; to a
// file or a pipe a listing leaves in blocks through a stream of its own.
class BlockOutput {
  public:
    explicit BlockOutput(FILE *out)
        : stream(out == stdout && !platform::isTerminal(out) ? platform::blockStream(out)
                                                             : nullptr) {}
    // Closes the stream if finish was never reached; after close() the pointer is null and this
    // does nothing.
    ~BlockOutput() { close(); }
    // A copy would close the same stream a second time.
    BlockOutput(const BlockOutput &) = delete;
    BlockOutput &operator=(const BlockOutput &) = delete;

    FILE *get(FILE *otherwise) const { return stream ? stream : otherwise; }
    // False when the last of the output could not be written.
    bool close() {
        bool written = !stream || std::fclose(stream) == 0;
        stream = nullptr;
        return written;
    }

  private:
    FILE *stream;
};

// Ends the output and picks the exit code. An interrupt outranks a write error, and a write error
// outranks the result gathered while listing.
int finish(Lister &lister, BlockOutput &block) {
    if (!lister.context.settings.noColor && lister.context.terminal)
        endLsColor(lister.out);
    // Asked before close(), which forgets the stream.
    const bool ownStream = block.get(nullptr) != nullptr;
    // Cleared so that an old error is not taken for the reason. If the write failed earlier and
    // the flush itself sets nothing, the reason stays 0 and the message falls back to EIO.
    errno = 0;
    bool failed = std::fflush(lister.out) != 0 || std::ferror(lister.out);
    int reason = failed ? errno : 0;
    if (!block.close()) {
        failed = true;
        if (reason == 0)
            reason = errno;
    }
    if (interruptSignalled())
        return RESULT_INTERRUPTED;
    // The executor sees only the streams it gave: a write of the stream of
    // our own that failed is said here, once. A reader that went away (a
    // closed pipe) only ends the listing.
    if (failed && ownStream && reason != EPIPE)
        reportText(std::strerror(reason != 0 ? reason : EIO), "ls");
    // A closed pipe prints no message but still gives 1.
    return failed ? 1 : lister.result;
}

int lsBody(int argc, char **argv, FILE *out, Parameter &) {
    return listFiles(argc, argv, out);
}

} // namespace

int listFiles(int argc, char **argv, FILE *out) {
    Lister lister(out);
    LsSettings &settings = lister.context.settings;
    startLsContext(lister.context, out);
    // Done before the options are read, so `-o` or `--color` can still turn colours on for a file
    // or a pipe.
    if (!lister.context.terminal)
        settings.noColor = true;
    readLsColors(getVariable("LS_COLORS"));

    FileList files, directories;
    int missing = 0;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (!optionsEnd && word[0] == '-' && word[1] == '-') {
            // A bare "--" ends the options: a name may then begin with `-`.
            if (word[2] == '\0') {
                optionsEnd = true;
                continue;
            }
            Setter apply = findLongOption(word + 2);
            if (!apply) {
                reportError(ERR_UNKNOWN_OPTION, "ls", word);
                return 0;
            }
            apply(settings);
        } else if (!optionsEnd && word[0] == '-') {
            // A lone `-` has no letters: it changes nothing and is not taken as a name.
            for (const char *letter = word + 1; *letter; ++letter) {
                Setter apply = findLetter(*letter);
                if (!apply)
                    return runExternalLister(argc, argv, out);
                apply(settings);
            }
        } else {
            addArgument(lister, word, files, directories, missing);
        }
    }
    if (interruptSignalled())
        return RESULT_INTERRUPTED;
    BlockOutput block(out);
    // Both variables must switch together: text written through the old stream would come out of
    // order with the text waiting in the block stream. The terminal test was made earlier, on the
    // original stream.
    out = lister.out = block.get(out);

    LsLineMode mode;
    mode.color = !settings.noColor;
    mode.more = settings.more;
    mode.virge = settings.virge;
    mode.terminal = lister.context.terminal;
    beginLsLines(mode);

    if (files.head || directories.head) {
        sortUnique(files, settings.sortKey);
        sortUnique(directories, settings.sortKey);
        if (files.head) {
            // Hidden files named on the command line are shown.
            bool all = settings.all;
            settings.all = true;
            lister.printList(files);
            settings.all = all;
            if (directories.head)
                lsNewline(out);
        }
        // Counted after repeats were dropped. One file and one directory make 2, so the directory
        // gets its header; a single directory is listed without one.
        bool headers = files.count + directories.count > 1;
        for (const FileEntry *d = directories.head; d && !lister.stopped(); d = d->next) {
            if (headers)
                lister.header(d->name, " : ");
            lister.listDirectory(d->name);
            if (d->next && !lister.stopped())
                lsNewline(out);
        }
    } else if (missing == 0) {
        lister.listDirectory(".");
    }
    return finish(lister, block);
}

int lsCommand(FILE *, Parameter &param) {
    return runWithArgv(param, lsBody);
}

} // namespace trelk
