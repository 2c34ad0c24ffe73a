#pragma once
// The user's text clipboard, shared by every running shell of the user: the
// desktop's clipboard when one is reachable (WAYLAND_DISPLAY with
// wl-copy/wl-paste, DISPLAY with xclip or xsel), else a file of mode 0600 in
// the user's private runtime directory. TRELKCLIPBOARD=file forces the file.
// A clipboard tool gets a bounded time; one that hangs is killed.

#include <cstddef>
#include <string>

namespace trelk::platform {

// The most that is read back from the clipboard; the rest is dropped.
constexpr std::size_t CLIPBOARD_LIMIT = 16u << 20;
// How long a clipboard tool may take, in milliseconds.
constexpr int CLIPBOARD_TOOL_TIME = 2000;

// Replaces the clipboard's text with the n bytes; false when no clipboard
// took them.
bool setClipboardText(const char *text, std::size_t n);
// The clipboard's text (at most CLIPBOARD_LIMIT bytes); false when there is
// none or it cannot be read.
bool getClipboardText(std::string &text);

} // namespace trelk::platform
