#pragma once
// Japanese input through the kana-kanji conversion library: while it is
// ready, every key of the line editor passes through it; the text being
// converted is shown at the cursor, the mode on the bottom row, and
// committed text comes back as keys in the process code page.

namespace trelk {

class Edlin2;

// Whether the user wants the input method: CANTRELK is set, HOME/.canna
// exists, or the code page (932, 942, 943, 954) or the locale is Japanese.
bool inputMethodWanted();

// When it is wanted, loads the library and connects to its server, within
// five seconds; otherwise does nothing. The library missing means no input
// method and no message; "quiet" (-q) leaves out the line that says it was
// loaded; a server that cannot be reached is one line "trelk: " with the
// library's text on standard error. 0 or 1 as the input method stays off or
// not; success shows in inputMethodReady.
int startInputMethod(bool quiet);
bool inputMethodReady();

// Edlin2's key reading while the input method is ready.
int inputMethodKey(Edlin2 &editor);

// Start-up state: not ready, nothing pending, no mode text (tests).
void resetInputMethod();

} // namespace trelk
