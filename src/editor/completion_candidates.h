#pragma once
// The names completion offers for the word at the cursor: file and directory
// names for an argument, command names for the first word of a line, plus
// the shell's extra names (built-in commands, aliases, option names).

#include <string>
#include <vector>

#include "files/file_list.h"

namespace trelk {

enum CandidateKind : int {
    KIND_COMMAND = 1,      // a command word is being collected
    KIND_FILES = 2,        // a file-name list
    KIND_COMMAND_LIST = 3, // a command list was built
};

struct CandidateList {
    FileList entries;
    std::string pattern; // the directory to search, ending in "."
    std::string prefix;  // the part of the word after its last separator
    int prefixLength = 0;
    int widest = 0;    // display columns of the widest name
    int separator = 0; // the word's last separator, 0 for none or a drive colon
    int kind = 0;
};

// The word at the cursor.
struct WordAt {
    int boundary = 0;    // where the word begins (its opening quote if any)
    int start = 0;       // index of its first character (after an opening quote)
    bool quoted = false; // it began with a double quote
    std::string text;    // the word from start to the cursor, quotes left out
};
// Where the word before `point` begins: after the last blank outside double
// quotes, after a `<` or `>` that starts a word, after any character of
// `notPathChars` (unless it is the last byte of the line).
WordAt wordAt(const char *line, int length, int point, const char *notPathChars);

// Fills pattern and prefix from the word; the last separator (`\`, `/`), 0
// for none, a drive colon or a directory part that is only `~`.
int splitWord(const std::string &word, CandidateList &list);

int collectFileNames(CandidateList &list, const std::string &word);
int collectCommandNames(CandidateList &list, const std::string &word);
// Every name the word matches as a wildcard pattern.
int collectWildcardMatches(CandidateList &list, const std::string &pattern);
// Built-in commands and aliases after a command list; otherwise, with option
// complete_etc, the desktop object names and the option names.
int addExtraCandidates(CandidateList &list);

// Sorts by name (byte order) and drops entries whose text after the prefix
// equals that of the entry before.
void sortCandidates(CandidateList &list);

// The name begins with the prefix without regard to case (single bytes
// through the case table, double-byte characters exactly).
bool beginsWithNoCase(const char *name, int nameLength, const char *prefix, int prefixLength);

// The character completion appends to a directory.
char directorySeparator(const CandidateList &list);

} // namespace trelk
