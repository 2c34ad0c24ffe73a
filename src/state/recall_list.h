#pragma once
// The editor's recall list: every line entered, newest first, walked by the
// history keys. Separate from the shell's numbered history list, which
// replaces the newest entry with the expanded form of the line it runs and
// appends the lines of a loaded history file.

#include <cstddef>

namespace trelk {

struct RecallEntry {
    RecallEntry *older; // null for the oldest entry
    RecallEntry *newer; // null for the newest entry
    char *text;         // owned, NUL-terminated
    size_t room;        // bytes allocated for text
};

// The newest entry, or null when the list is empty.
RecallEntry *newestRecall();

// A copy of `text` (or, when it is null, of `currentLine`) becomes the newest
// entry, and the editor's walk position `recallPos` starts again from the top
// (null). 0, or -1 when memory is short (nothing is stored).
int addRecall(RecallEntry *&recallPos, const char *text, const char *currentLine);

// A copy of `text` becomes the newest entry. 0, or -1 when memory is short.
int appendRecall(const char *text);

// A copy of `text` takes the place of the newest entry's text (in its
// storage when it fits); on an empty list it becomes the only entry. The entry itself stays where
// it is, so a walk position that points at it stays valid. 0, or -1 when memory is short (the
// newest entry is then left as it was).
int replaceNewestRecall(const char *text);

// Frees every entry (start-up state).
void resetRecall();

} // namespace trelk
