/*
 * Moves text between the edit line and the system clipboard. On the way out, the bytes between
 * mark and cursor pass through putClipboard, which turns caret pairs back into control bytes. On
 * the way in, the text up to its first NUL is either inserted or merely shown in caret form.
 * Without a region or clipboard text, the edit functions change nothing and still return
 * EDIT_CONTINUE.
 */
#include "editor/clipboard.h"

#include <algorithm>
#include <string>

#include "editor/edit_functions.h"
#include "editor/shell_editor.h"
#include "platform/clipboard.h"

namespace trelk {

namespace {

// The caller checks that the partner at i + 1 lies in the copied range; a caret cut off from it
// goes out as a plain `^`.
bool isCaretPair(const Shell &shell, int i) {
    return shell.line[i] == '^' && shell.kinds[i] == 1 && shell.unitSize(i) == 2;
}

// The clipboard's text as far as a text goes: a NUL byte ends it.
bool clipboardText(std::string &text) {
    if (!platform::getClipboardText(text))
        return false;
    std::string::size_type nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return !text.empty();
}

} // namespace

void putClipboard(Shell &shell, int start, int count) {
    if (start < 0 || count <= 0 || start + count > shell.length)
        return;
    std::string text;
    text.reserve(static_cast<std::size_t>(count));
    int end = start + count;
    for (int i = start; i < end; ++i) {
        if (i + 1 < end && isCaretPair(shell, i)) {
            // Keeping the low five bits gives the control byte: `C` is 67 and 67 & 31 is 3, and
            // `c` (99) gives 3 as well.
            text += static_cast<char>(shell.line[i + 1] & 31);
            ++i;
        } else {
            text += shell.line[i];
        }
    }
    // The size goes along because a `^@` pair yields a NUL byte inside the text.
    platform::setClipboardText(text.data(), text.size());
}

bool hasRegion(const Shell &shell) {
    return shell.markPos >= 0 && shell.markPos <= shell.length && shell.markPos != shell.point;
}

// Needs a region that hasRegion accepts. Mark and cursor meet at the lower position before the gap
// closes: with the mark at 3 and the cursor at 7, the cursor moves to 3 and 4 bytes go.
void cutRegion(Shell &shell) {
    int n;
    if (shell.markPos > shell.point) {
        n = shell.markPos - shell.point;
        shell.markPos = shell.point;
    } else {
        n = shell.point - shell.markPos;
        shell.moveTo(shell.markPos);
    }
    int from = shell.point;
    shell.openGap(from, -n);
    shell.redrawFrom(from);
}

namespace edit {

int copy(Shell &shell) {
    if (hasRegion(shell)) {
        int start = std::min(shell.markPos, shell.point);
        putClipboard(shell, start, std::max(shell.markPos, shell.point) - start);
    }
    return EDIT_CONTINUE;
}

int cut(Shell &shell) {
    if (hasRegion(shell)) {
        copy(shell);
        cutRegion(shell);
        shell.modified = 1;
    }
    return EDIT_CONTINUE;
}

int paste(Shell &shell) {
    std::string text;
    if (clipboardText(text)) {
        shell.insertText(text.data(), static_cast<int>(text.size()));
        shell.modified = 1;
    }
    return EDIT_CONTINUE;
}

int paste_test(Shell &shell) {
    std::string text;
    if (!clipboardText(text))
        return EDIT_CONTINUE;
    std::string shown;
    shown.reserve(text.size() + 2);
    shown += '\n';
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // CR LF counts as one line break; a CR alone falls through to the caret form, 13 + 64
        // giving `^M`.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            shown += '\n';
            ++i;
        } else if (c == '\n') {
            shown += '\n';
        } else if (c < 32) {
            shown += '^';
            shown += static_cast<char>(c + 64);
        } else {
            shown += static_cast<char>(c);
        }
    }
    shown += '\n';
    // Below the whole line, not below the cursor's row; then the prompt and
    // the line again, the cursor where it was.
    int at = shell.point;
    shell.moveTo(shell.length);
    for (char c : shown)
        shell.putChar(static_cast<unsigned char>(c));
    shell.point = at;
    shell.redisplay();
    return EDIT_CONTINUE;
}

} // namespace edit

} // namespace trelk
