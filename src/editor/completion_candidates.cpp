/*
 * Gathers the names that could complete a typed word into a linked list and puts them in order.
 * wordAt cuts the word out of the line, splitWord turns it into a directory pattern and a prefix,
 * and a collector fills the list from a directory, the command names or a wildcard search. The
 * caller then runs addExtraCandidates and sortCandidates, in that order, and both rely on what the
 * collector left in the list.
 */
#include "editor/completion_candidates.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "command/alias_table.h"
#include "command/builtin_table.h"
#include "editor/completion_common.h"
#include "files/command_cache.h"
#include "files/dir_search.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "platform/directory_search.h"
#include "platform/paths.h"
#include "state/variables.h"

namespace trelk {

namespace {

bool isSlash(char c) {
    return c == '\\' || c == '/';
}

bool hasWildcard(const std::string &text) {
    return text.find_first_of("*?") != std::string::npos;
}

// The extension (text after the last dot) is one of the list, letter case
// aside.
bool hasExtension(const char *name, const char *const *extensions) {
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return false;
    const CharTable &upper = upperCaseTable();
    // Only the name's side is folded, so the lists must be spelled in upper case. `setup.cmd`
    // matches `CMD`; `a.cmdx` does not, because its `x` is left over when the listed extension
    // ends.
    for (const char *const *e = extensions; *e; ++e) {
        const char *a = dot + 1, *b = *e;
        while (*a && *b && upper[*a] == *b)
            ++a, ++b;
        if (*a == '\0' && *b == '\0')
            return true;
    }
    return false;
}

const char *const programExtensions[] = {"EXE", "CMD", "BAT", "COM", "CLASS", nullptr};
// Has no BAT: for a bare command word the scan of the current directory takes a `.bat` file only
// when it carries the executable attribute, while a word with a path takes it by its extension.
const char *const startExtensions[] = {"EXE", "CMD", "COM", "CLASS", nullptr};

void noteWidth(CandidateList &list, const FileEntry *e) {
    int columns = displayColumns(e->name, e->nameLength);
    if (columns > list.widest)
        list.widest = columns;
}

// New entries go through here so that widest is at least the width of each name; layoutColumns
// subtracts from it and must not go below zero. It does not shrink when sortCandidates frees the
// widest entry.
void add(CandidateList &list, FileEntry *e) {
    noteWidth(list, e);
    prepend(list.entries, e);
}

// Searches the directory `pattern` for names that may begin with the prefix
// (a wildcard-free prefix narrows the search itself, so that only those
// names cost a status call).
// Without programs to pick, what the directory tells of each entry is enough.
unsigned openSearch(DirSearch &search, const CandidateList &list, bool executablesOnly) {
    std::string path = list.pattern;
    path += platform::PATH_SEPARATOR;
    if (!hasWildcard(list.prefix))
        path += list.prefix;
    path += '*';
    return search.openPattern(path.c_str(), executablesOnly
                                                ? FIND_EVERYTHING
                                                : FIND_EVERYTHING | platform::FIND_KINDS_ONLY);
}

// Adds the matching entries unsorted and returns how many were added, before duplicates are
// dropped. withDirectories matters only together with executablesOnly; without that, directories
// pass like files.
int scanDirectory(CandidateList &list, bool executablesOnly, bool withDirectories) {
    list.prefixLength = static_cast<int>(list.prefix.size());
    DirSearch search;
    int added = 0;
    for (unsigned rc = openSearch(search, list, executablesOnly); rc == 0; rc = search.findNext()) {
        const platform::FindRecord &f = search.found;
        if (f.name[0] == '.' && (f.name[1] == '\0' || f.name[1] == '.'))
            continue;
        if (list.prefixLength > 0 &&
            !beginsWithNoCase(f.name, f.nameLength, list.prefix.data(), list.prefixLength))
            continue;
        bool directory = (f.attributes & platform::ATTR_DIRECTORY) != 0;
        if (executablesOnly) {
            if (directory ? !withDirectories
                          : !(f.attributes & platform::ATTR_EXECUTABLE) &&
                                !hasExtension(f.name, programExtensions))
                continue;
        }
        if ((f.attributes & platform::ATTR_HIDDEN) && !opt::complete_hidden)
            continue;
        if (f.nameLength > 0 && f.name[f.nameLength - 1] == '~' && !opt::complete_tilda)
            continue;
        FileEntry *e = makeEntry(search);
        if (e == nullptr)
            continue; // left out when memory is short
        add(list, e);
        ++added;
    }
    return added;
}

// Leaves pattern and prefix alone: the collectors call splitWord right afterwards to set them.
void startList(CandidateList &list, int kind) {
    list.kind = kind;
    list.widest = 0;
    clearList(list.entries);
}

// The result is added up as a count by addExtraCandidates, so a name left out for want of memory
// is reported like one that does not match.
bool addName(CandidateList &list, const char *name) {
    int n = static_cast<int>(std::strlen(name));
    if (n < list.prefixLength || !beginsWithNoCase(name, n, list.prefix.data(), list.prefixLength))
        return false;
    FileEntry *e = newEntry(name, n);
    if (e == nullptr)
        return false;
    add(list, e);
    return true;
}

} // namespace

bool beginsWithNoCase(const char *name, int nameLength, const char *prefix, int prefixLength) {
    if (nameLength < prefixLength)
        return false;
    const CharTable &lower = lowerCaseTable();
    for (int i = 0; i < prefixLength;) {
        int n = charLength(prefix + i, prefix + prefixLength);
        // A two-byte character is compared byte for byte, since its second byte can have the value
        // of a letter and folding it would equate different characters. The length test above
        // keeps name[i + 1] inside the name.
        if (n == 2) {
            if (name[i] != prefix[i] || name[i + 1] != prefix[i + 1])
                return false;
        } else if (lower[name[i]] != lower[prefix[i]]) {
            return false;
        }
        i += n;
    }
    return true;
}

WordAt wordAt(const char *line, int length, int point, const char *notPathChars) {
    if (point > length)
        point = length;
    int start = 0;
    bool inQuote = false;
    for (int i = 0; i < point;) {
        char c = line[i];
        int n = charLength(line + i, line + point);
        if (n == 1) {
            if (c == '"') {
                inQuote = !inQuote;
            } else if (!inQuote) {
                // A redirection sign is split off only where a word starts: `>>out` moves start to
                // 1, then to 2, and leaves `out`. The test for a zero byte is needed because
                // strchr would find the terminator of notPathChars.
                if (c == ' ' || c == '\t')
                    start = i + 1;
                else if ((c == '<' || c == '>') && i == start)
                    start = i + 1;
                else if (notPathChars && c != '\0' && std::strchr(notPathChars, c) &&
                         i + 1 < length)
                    start = i + 1;
            }
        }
        i += n;
    }
    // For `cd "My Doc` with the cursor at 10, the blank at 6 is inside quotes, so boundary is 3,
    // start is 4 and the text is `My Doc`.
    WordAt w;
    w.boundary = start;
    w.start = start;
    if (start < point && line[start] == '"') {
        w.quoted = true;
        w.start = start + 1;
    }
    for (int i = w.start; i < point; ++i)
        if (line[i] != '"')
            w.text += line[i];
    return w;
}

int splitWord(const std::string &word, CandidateList &list) {
    const char *p = word.c_str();
    const char *end = p + word.size();
    const char *last = nullptr;
    for (const char *q = p; q < end;) {
        int n = charLength(q, end);
        if (n == 1 && (isSlash(*q) || *q == ':'))
            last = q;
        q += n;
    }
    // Without a separator the whole word is the prefix, so a bare `...` is not expanded into
    // parent directories.
    if (last == nullptr && word[0] != '~') {
        list.pattern = ".";
        list.prefix = word;
        list.prefixLength = static_cast<int>(word.size());
        return 0;
    }
    std::string dir;
    const char *rest = p;
    if (*p == '~' && (opt::tilda_without_root || isSlash(p[1]) || p[1] == ':')) {
        if (p[1] == ':') {
            const char *ini = getVariable("SYSTEM_INI");
            dir += ini && *ini ? *ini : '~';
            dir += ':';
            rest = p + 2;
        } else {
            const char *home = getVariable("HOME");
            dir += home ? home : "~";
            rest = p + 1;
            // `~bob/x` means a sibling of the home directory: dir becomes HOME, `..` and a
            // separator, and `bob/` is appended further down.
            if (!isSlash(*rest)) {
                dir += platform::PATH_SEPARATOR;
                dir += "..";
                dir += platform::PATH_SEPARATOR;
            }
        }
    } else if (p[0] == '.' && p[1] == '.' && p[2] == '.') {
        dir += "..";
        rest = p + 2;
        // Each dot after the second climbs one more level: `.../a` gives `../..`, then the typed
        // `/` is appended, so the pattern is `../../.` and the prefix `a`.
        while (*rest == '.') {
            dir += platform::PATH_SEPARATOR;
            dir += "..";
            ++rest;
        }
    }
    if (last == nullptr) {
        // Only `~name`: the prefix is the name.
        list.pattern = dir + ".";
        list.prefix = std::string(rest, end);
        list.prefixLength = static_cast<int>(list.prefix.size());
        return 0;
    }
    // In `~:name` the colon is already consumed, so rest lies beyond last; a separator is added to
    // search the drive's root. Otherwise the typed text up to and including the last separator is
    // kept.
    if (rest <= last)
        dir.append(rest, last + 1);
    else if (!dir.empty() && !isSlash(dir.back()))
        dir += platform::PATH_SEPARATOR;
    list.pattern = dir + ".";
    list.prefix = std::string(last + 1, end);
    list.prefixLength = static_cast<int>(list.prefix.size());
    // A drive colon is reported as 0, so directorySeparator falls back on the option instead of
    // repeating the colon.
    return *last == ':' ? 0 : *last;
}

int collectFileNames(CandidateList &list, const std::string &word) {
    startList(list, KIND_FILES);
    list.separator = splitWord(word, list);
    scanDirectory(list, false, false);
    sortCandidates(list);
    return list.entries.count;
}

int collectCommandNames(CandidateList &list, const std::string &word) {
    startList(list, KIND_COMMAND);
    list.separator = splitWord(word, list);
    bool hasDirectory = false;
    for (char c : word)
        if (isSlash(c) || c == ':')
            hasDirectory = true;
    // The kind stays KIND_COMMAND here, which keeps addExtraCandidates from offering built-ins and
    // aliases after a path. The list is still unsorted.
    if (hasDirectory)
        return scanDirectory(list, true, true);
    list.prefix = word;
    list.prefixLength = static_cast<int>(word.size());
    std::vector<std::string> names;
    findCommands(list.prefix.c_str(), names);
    for (const std::string &name : names)
        addName(list, name.c_str());
    DirSearch search;
    for (unsigned rc = openSearch(search, list, true); rc == 0; rc = search.findNext()) {
        const platform::FindRecord &f = search.found;
        // Dot names, hidden files and names ending in `~` are left out whatever the completion
        // options say, unlike in scanDirectory.
        if (f.name[0] == '.' || f.name[f.nameLength - 1] == '~' ||
            (f.attributes & platform::ATTR_HIDDEN))
            continue;
        if (!beginsWithNoCase(f.name, f.nameLength, list.prefix.data(), list.prefixLength))
            continue;
        if (!(f.attributes & (platform::ATTR_DIRECTORY | platform::ATTR_EXECUTABLE)) &&
            !hasExtension(f.name, startExtensions))
            continue;
        if (FileEntry *e = makeEntry(search))
            add(list, e);
    }
    list.kind = KIND_COMMAND_LIST;
    sortCandidates(list);
    return list.entries.count;
}

// Adds to the list as it stands and does not sort. The caller must set prefixLength to 0 before
// sorting: with the 3 of `*.c`, `abc.c` and `abd.c` would both be compared as `.c` and one would
// be lost.
int collectWildcardMatches(CandidateList &list, const std::string &pattern) {
    DirSearch search;
    int added = 0;
    for (unsigned rc = search.openPattern(pattern.c_str(), FIND_EVERYTHING); rc == 0;
         rc = search.findNext()) {
        const platform::FindRecord &f = search.found;
        if (f.name[0] == '.' && (f.name[1] == '\0' || (f.name[1] == '.' && f.name[2] == '\0')))
            continue;
        if (FileEntry *e = makeEntry(search)) {
            add(list, e);
            ++added;
        }
    }
    return added;
}

// Names are added unsorted and may repeat ones already listed, so sortCandidates has to run
// afterwards.
int addExtraCandidates(CandidateList &list) {
    int added = 0;
    if (list.kind == KIND_COMMAND_LIST) {
        for (const Command *c = builtinTable(); c->name; ++c)
            added += addName(list, c->name);
        HashIterator it;
        for (bool more = it.first(aliasTable()); more; more = it.next())
            added += addName(list, it.key());
    } else if (opt::complete_etc) {
        static const char *const objects[] = {"<WP_CONFIG>", "<WP_DESKTOP>", "<WP_DRIVE>",
                                              "<WP_INFO>",   "<WP_NOWHERE>", "<WP_START>",
                                              "<WP_SYSTEM>", "<WP_TEMPS>"};
        for (const char *name : objects)
            added += addName(list, name);
        for (const OptionRow *row = optionTable(); row->name; ++row)
            added += addName(list, row->name);
    }
    return added;
}

void sortCandidates(CandidateList &list) {
    std::vector<FileEntry *> all;
    all.reserve(static_cast<std::size_t>(list.entries.count));
    // The link is read before it is cleared. The list is emptied below because prepend builds it
    // anew from the entries that are kept.
    for (FileEntry *e = list.entries.head; e;) {
        FileEntry *next = e->next;
        e->next = e->prev = nullptr;
        all.push_back(e);
        e = next;
    }
    list.entries.head = nullptr;
    list.entries.count = 0;
    std::stable_sort(all.begin(), all.end(), [](const FileEntry *a, const FileEntry *b) {
        return std::strcmp(a->name, b->name) < 0;
    });
    std::size_t skip = static_cast<std::size_t>(list.prefixLength);
    std::vector<FileEntry *> kept;
    kept.reserve(all.size());
    // An entry is compared only with the last one kept. With prefix `d`, neighbours `Dir` and
    // `dir` both leave `ir`, so `dir` is freed; with `Doc` sorted between them both stay. A name
    // shorter than the prefix counts as empty text, which avoids reading past its end.
    for (FileEntry *e : all) {
        if (!kept.empty()) {
            const FileEntry *p = kept.back();
            const char *a = static_cast<std::size_t>(p->nameLength) >= skip ? p->name + skip : "";
            const char *b = static_cast<std::size_t>(e->nameLength) >= skip ? e->name + skip : "";
            if (std::strcmp(a, b) == 0) {
                freeEntry(e);
                continue;
            }
        }
        kept.push_back(e);
    }
    // Prepending from the back leaves the list in ascending order.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        prepend(list.entries, *it);
}

// The separator typed in the word wins, so `src/ed` is completed with `/`. Without one the option
// decides, and a backslash there stands for the platform's own separator.
char directorySeparator(const CandidateList &list) {
    if (list.separator == '\\' || list.separator == '/')
        return static_cast<char>(list.separator);
    return opt::complete_tail_slash == '\\' ? platform::PATH_SEPARATOR
                                            : static_cast<char>(opt::complete_tail_slash);
}

} // namespace trelk
