#pragma once
// Incremental search over the recall list: while the user types a search
// text, the newest (or, going forward, the next newer) line that contains it
// is shown in a message right of the cursor; the line itself changes only
// when the search ends on a match.

#include "state/recall_list.h"

namespace trelk {

// From entry on (itself included) towards older (newer) entries: the first
// whose text contains `text`, case-sensitively, with the byte offset of the
// first occurrence. None found: BEL on standard error, and null.
RecallEntry *searchOlder(RecallEntry *entry, const char *text, int *offset);
RecallEntry *searchNewer(RecallEntry *entry, const char *text, int *offset);

} // namespace trelk
