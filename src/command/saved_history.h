#pragma once
// The history kept between interactive sessions: a file private to the user
// ($XDG_STATE_HOME/trelk/history, else ~/.local/state/trelk/history, or what
// TRELKHISTFILE names; empty turns saving off) in the form that `history`
// prints and `source -h` reads. An interactive shell loads it once, when its
// list starts empty, and appends every line it adds, as it adds it; several
// shells may do so at once. The file is cut to the newest TRELKHISTSIZE
// lines (10000 when unset or not a number; 0 keeps no history, and leaves
// the file alone) now and then, never at every line. A problem
// with the file is reported once per session; the shell goes on.

namespace trelk {

// The newest lines of the file become the history list (and the recall
// list), and saving starts. For the interactive loop, after it has emptied
// the list.
void startSavedHistory();

// Appends the entry, which has the given number, to the file when saving is
// on. An entry holding a line break is not saved: a line of the file could
// not give it back.
void saveHistoryLine(const char *text, int number);

// Saving off, nothing reported yet (start-up state).
void resetSavedHistory();

} // namespace trelk
