#pragma once
// The keyboard: raw input while a line is edited, and key codes, one per key
// press. 0 no key; 1-255 a byte; 256-511 an extended key (256 plus the code
// that follows a zero byte); 512 and above a character of several bytes (a
// double-byte character lead * 256 + trail, a UTF-8 character 0x10000 plus
// its code point).

namespace trelk {

void rawOn();
void rawOff();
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
// The cursor's column and row (0-based), asked of the terminal; false when
// it does not answer (it is then not asked again).
bool cursorPosition(int *column, int *row);
// The lower half of the cell (overwrite) or the whole cell (insert).
void setCursorShape(bool lowerHalf);
// Start-up state: no keys kept, the terminal asked again.
void resetKeyboard();

} // namespace trelk
