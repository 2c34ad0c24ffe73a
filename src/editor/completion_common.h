#pragma once
// What completion inserts: the longest part all candidates share after the
// typed prefix, the name whose spelling wins, and whether a name must go
// between double quotes to stay one plain word.

#include <string>

namespace trelk {

struct CandidateList;
struct FileEntry;

// The shortest name; among equally short names the first, except that a
// later directory replaces an earlier entry of the same length.
const FileEntry *bestCandidate(const CandidateList &list);

// The text after the prefix that every candidate shares (single bytes
// without regard to case, other characters exactly), spelled as the best
// candidate spells it. It ends before a character that cannot be inserted
// as data (see insertableLength) and never inside a character.
std::string commonExtension(const CandidateList &list);

// Bytes of the name that can be inserted into the line as data: up to a
// double quote, a back quote or a control character, none of which double
// quotes can keep from acting.
int insertableLength(const char *name, int length);

// The name holds a character the command line would read as syntax (a
// blank or tab, `^`, `!`, `&`, `|`, `<`, `>`, `(`, `)`, `%`, `;`, `'`): it
// has to be double-quoted. `,` and `=` are ordinary characters to the
// lexer and to trelk-cmd.
bool needsQuotes(const char *name, int length);

// The columns a name takes in a listing, control characters in caret form
// and bytes that are no character as one column.
int displayColumns(const char *name, int length);
// The name as a listing shows it: control characters as `^X`, bytes that
// start no character as U+FFFD in UTF-8 (`?` otherwise).
std::string displayText(const char *name, int length);

} // namespace trelk
