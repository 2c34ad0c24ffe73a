#pragma once
// The numbered list of every command line the shell has run, in its form
// after history expansion. Entry numbers run from 1 (oldest) to
// history_count() (newest) and stay fixed until the list is emptied.

#include <cstddef>
#include <cstdio>
#include <string>

namespace trelk {

// Entries are not allocated one by one (they share blocks of memory): only
// history_clear gives them back, all at once.
struct history_entry {
    char *text;           // the list's; null only in the sentinel at the oldest end
    history_entry *older; // the sentinel for the oldest real entry
    history_entry *newer; // null for the newest entry
};

// Stores a copy of the line as the newest entry, unless it is empty or all
// blanks, and then puts the same text in place of the editor's newest recall
// entry. A line that cannot be copied is not stored.
void history_add(const char *line);

// Entry n counted from the oldest (0 and 1 both give the oldest); null when
// there is no such entry.
const char *history_from_oldest(int n);

// The entry k places older than the newest (0 is the newest), or null.
const char *history_from_newest(int k);

// The newest entry whose first `length` bytes are those of `text`, or null.
// An empty prefix matches only an empty entry.
const char *history_find_prefix(const char *text, int length);

// The newest entry that contains `text`, or null.
const char *history_find_substring(const char *text);

// Appends the entries of a file written by `history` (the number before the
// first colon is dropped, so loaded entries are numbered after the present
// ones) to this list and to the recall list. 0, or -1 when the file cannot be
// opened.
int history_load(const char *fileName);

// As history_load, for the text of a history file held in memory: every
// line of the text, the last one too when its newline is missing.
void history_load_text(const char *text, std::size_t size);

// Frees every entry; numbering starts again at 1.
void history_clear();

// Number of entries added since the list was last emptied (the number of the
// newest entry).
int history_count();

// Writes the text; on a terminal every byte 1 to 31 shows as a caret and the
// byte plus 64 (escape as ^[).
void put_caret_string(const char *text, FILE *stream);
// The same text added to `out`, in caret form when `terminal`.
void appendCaretString(std::string &out, const char *text, bool terminal);

// The newest entry, or null when the list is empty; walk `older` until the
// entry whose text is null.
const history_entry *history_newest();

// Start-up state: the list empty.
void resetHistory();

} // namespace trelk
