#pragma once
// Japanese input through the kana-kanji conversion library: while it is
// ready, every key of the line editor passes through it; the text being
// converted is shown at the cursor, the mode on the bottom row, and
// committed text comes back as keys in the process code page.

namespace trelk {

class Edlin2;

// Loads the library and connects to its server, within five seconds. The
// library missing means no input method and no message; "quiet" (-q) leaves
// out the line that says it was loaded. 0 or 1 as the input method stays
// off or not; success shows in inputMethodReady.
int startInputMethod(bool quiet);
bool inputMethodReady();

// Edlin2's key reading while the input method is ready.
int inputMethodKey(Edlin2 &editor);

// Start-up state: not ready, nothing pending, no mode text (tests).
void resetInputMethod();

} // namespace trelk
