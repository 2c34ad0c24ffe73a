#pragma once
// The keyboard: raw input while a line is edited, and key codes, one per key
// press. 0 no key; 1-255 a byte; 256-511 an extended key (256 plus the code
// that follows a zero byte); 512 and above a character of several bytes (a
// double-byte character lead * 256 + trail, a UTF-8 character 0x10000 plus
// its code point).

#include <string>

namespace trelk {

// Raw input for editing a line: on standard input, or with option
// direct_key on the terminal itself (standard input then keeps its
// settings). rawOff puts back what rawOn changed.
void rawOn();
void rawOff();
// After rawOn while a line is read: the terminal marks pasted text, which
// then comes as one PASTE_KEY (off again with rawOff). Not with option
// esc_key_sequences, whose decoder would take the marks for keys.
void pasteOn();
// The key code of a paste, and its text (given once, after nextKey gave the
// key).
constexpr int PASTE_KEY = 510;
std::string takePaste();
// One byte from the keyboard; 0 on failure or at the end of the input.
int readByte();
// One key code.
int nextKey();
// `code` becomes the next key nextKey returns (16 at most are kept).
void ungetKey(int code);
// Keys are waiting that nextKey would return at once.
bool keysPending();
// The terminal hung up or the input ended: no more keys will come.
bool keyboardEnded();
// Called when a wait for a key is cut short by a change of the window size.
void setResizeHook(void (*hook)(void *), void *context);
// The cursor's column and row (0-based), asked of the terminal; false when
// it does not answer (it is then not asked again).
bool cursorPosition(int *column, int *row);
// The lower half of the cell (overwrite) or the whole cell (insert).
void setCursorShape(bool lowerHalf);
// Start-up state: no keys kept, the terminal asked again.
void resetKeyboard();
// Tests that feed keys from elsewhere: rawOn and rawOff change no terminal's
// settings (until resetKeyboard).
void keepTerminalModes(bool keep);

} // namespace trelk
