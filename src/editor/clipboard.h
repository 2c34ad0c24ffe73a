#pragma once
// The editor's side of the clipboard: the region between the mark and the
// cursor goes onto it (copy, cut), what kill_line removes goes onto it, and
// its text comes back at the cursor (paste) or below the line (paste_test).

namespace trelk {

class Shell;

// Puts the count bytes of the line from start on the clipboard, each caret
// pair as its one control byte.
void putClipboard(Shell &shell, int start, int count);

// The region exists: the mark lies inside the line and away from the cursor.
bool hasRegion(const Shell &shell);
// Deletes the region; the cursor ends where it began.
void cutRegion(Shell &shell);

} // namespace trelk
