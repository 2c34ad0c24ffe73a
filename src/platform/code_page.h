#pragma once
// The process code page and the byte ranges of its double-byte characters.

namespace trelk::platform {

// The process code page starts from the page a parent shell handed down in
// TRELKCODEPAGE, else from the locale: Shift_JIS/CP932 932, EUC-JP 954,
// UTF-8 1208, anything else 850.

int queryCodePage();
// 0 when the page is known (it is then the process code page), else non-zero.
int setCodePage(int codePage);
// Makes the page the one that programs started from now on begin with (as a
// child inherits the process code page): sets TRELKCODEPAGE.
void handDownCodePage(int codePage);
bool isKnownCodePage(int codePage);
// (first, last) pairs ending with (0, 0), as setLeadByteRanges takes them;
// the empty list for pages without double-byte characters.
const unsigned char (*leadByteRanges(int codePage))[2];
// The bytes that may follow a lead byte in a double-byte character, in the
// same form.
const unsigned char (*trailByteRanges(int codePage))[2];
// A page with the lead and trail bytes of the process code page: the page
// itself, or one like it found without loading the locale where the
// locale's name tells them (queryCodePage gives the number later).
int byteRangesCodePage();
// Whether the locale the environment names (LC_ALL, LC_CTYPE, LANG) is a
// Japanese one: its language part is `ja` (ja, ja_JP.UTF-8, ja_JP.SJIS...).
bool localeIsJapanese();
// Back to the locale's code page.
void resetCodePage();

} // namespace trelk::platform
