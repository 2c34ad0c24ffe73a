#include "editor/search.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/bindings.h"
#include "editor/completion_common.h"
#include "editor/edit_functions.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/multibyte.h"

namespace trelk {

namespace {

// The longest search text, in bytes.
constexpr std::size_t SEARCH_TEXT_LIMIT = 255;

// The entry passed in is tested too, so a caller that wants the next match steps past the current
// one first. On failure *offset keeps its value; a null entry just sounds the bell.
RecallEntry *searchFrom(RecallEntry *entry, const char *text, int *offset, bool older) {
    for (; entry != nullptr; entry = older ? entry->older : entry->newer) {
        if (const char *found = std::strstr(entry->text, text)) {
            *offset = static_cast<int>(found - entry->text);
            return entry;
        }
    }
    std::fputc(7, stderr);
    std::fflush(stderr);
    return nullptr;
}

// The line index where byte n of the text ends up once it is inserted: a
// control byte takes two cells (caret form). Never inside a unit.
int lineIndexOf(const Shell &shell, const char *text, int n) {
    int index = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        index += c >= 1 && c <= 31 ? 2 : 1;
    }
    // Whole units are stepped over, so an index that falls inside one moves to its end. For the
    // bytes a, 1, b and n = 2 the index is 1 + 2 = 3, just before the b.
    int i = 0;
    while (i < index && i < shell.length)
        i += shell.unitSize(i);
    return i;
}

int search(Shell &shell, bool reverse) {
    RecallEntry *newest = newestRecall();
    if (newest == nullptr)
        return EDIT_CONTINUE;
    std::string text;
    RecallEntry *match = nullptr;
    int offset = 0;
    int matched = 0; // bytes of the search text that the match holds
    int key;
    // A successful search makes its entry the match; a failed one leaves it,
    // with what of the text it held.
    int at = 0;
    auto take = [&](RecallEntry *found) {
        if (found != nullptr) {
            match = found;
            offset = at;
            matched = static_cast<int>(text.size());
        }
    };
    for (;;) {
        // The entry is the user's text: its control characters in caret
        // form, so that none of them acts on the terminal.
        std::string shown =
            match ? displayText(match->text, static_cast<int>(std::strlen(match->text))) : "";
        shell.showInline("(%si-search)`%s':%s", reverse ? "reverse-" : "", text.c_str(),
                         shown.c_str());
        key = shell.getKey();
        if (key == 0 && keyboardEnded()) {
            shell.hideInline();
            return EDIT_END_OF_INPUT;
        }
        EditorFunction fn = functionOf(key);
        if (key >= 512 || (key >= 32 && key < 256 && fn == edit::self_insert)) {
            char bytes[4];
            int n = keyCodeBytes(key, bytes);
            if (text.size() + static_cast<std::size_t>(n) > SEARCH_TEXT_LIMIT) {
                shell.beep();
                continue;
            }
            text.append(bytes, static_cast<std::size_t>(n));
            if (reverse)
                take(searchOlder(match ? match : newest, text.c_str(), &at));
            else if (match != nullptr)
                take(searchNewer(match, text.c_str(), &at));
        } else if (fn == edit::rev_i_search) {
            reverse = true;
            RecallEntry *from = match && match->older ? match->older : newest;
            take(searchOlder(from, text.c_str(), &at));
        } else if (fn == edit::i_search) {
            reverse = false;
            if (match != nullptr && match->newer != nullptr)
                take(searchNewer(match->newer, text.c_str(), &at));
        } else {
            break;
        }
    }
    if (match != nullptr && key != 7) {
        shell.eraseLine();
        shell.insertText(match->text);
        shell.moveTo(lineIndexOf(shell, match->text, offset + matched));
        shell.modified = 0;
        shell.recallPos = match;
    } else {
        shell.hideInline();
    }
    // A paste ends the search and goes into the line.
    if (key == PASTE_KEY) {
        ungetKey(key);
        return EDIT_CONTINUE;
    }
    EditorFunction fn = functionOf(key);
    if (key < 512 && fn == edit::newline)
        return EDIT_CONTINUE;
    shell.key = key;
    return bindingOf(key).invoke(shell);
}

} // namespace

RecallEntry *searchOlder(RecallEntry *entry, const char *text, int *offset) {
    return searchFrom(entry, text, offset, true);
}

RecallEntry *searchNewer(RecallEntry *entry, const char *text, int *offset) {
    return searchFrom(entry, text, offset, false);
}

namespace edit {

int i_search(Shell &shell) {
    return search(shell, false);
}

int rev_i_search(Shell &shell) {
    return search(shell, true);
}

} // namespace edit

} // namespace trelk
