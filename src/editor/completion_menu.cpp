// Menu completion: the candidates one at a time at the cursor, stepped with
// the menu keys, fixed or cancelled.

#include <string>

#include "editor/bindings.h"
#include "editor/completion_candidates.h"
#include "editor/completion_common.h"
#include "editor/completion_word.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "platform/directory_search.h"

namespace trelk {

int Shell::completeCycle() {
    WordAt word = currentWord(*this);
    CandidateList list;
    int n = collectCandidates(list, word, word.boundary <= 1, true);
    if (n == 0) {
        beep();
        return 0;
    }
    const int end = point;
    // Uses the size of prefix, not prefixLength, which collectCandidates sets to 0 after a
    // wildcard match: for `*.c` the three typed characters still have to be replaced.
    int from = end - static_cast<int>(list.prefix.size());
    if (from < word.start)
        from = word.start;
    moveTo(from);
    const FileEntry *c = list.entries.head;
    for (;;) {
        bool directory = (c->attributes & platform::ATTR_DIRECTORY) != 0;
        std::string shown = displayText(c->name, c->nameLength);
        if (directory)
            shown += directorySeparator(list);
        showInline("%s", shown.c_str());
        terminal().flush();
        int key = nextKey();
        int keyClass = key < 512 ? menuKeyClass(key) : MENU_DEFAULT;
        // The end of input cancels, so that it does not fix a name nobody chose.
        if (key == 0 && keyboardEnded())
            keyClass = MENU_CANCEL;
        if (keyClass == MENU_PREVIOUS) {
            c = c->prev ? c->prev : lastEntry(list.entries);
            continue;
        }
        if (keyClass == MENU_NEXT) {
            c = c->next ? c->next : list.entries.head;
            continue;
        }
        hideInline();
        if (keyClass == MENU_CANCEL) {
            moveTo(end);
            return 0;
        }
        // A key with no menu meaning fixes the name and is put back, to be read again as an
        // ordinary key.
        if (keyClass == MENU_DEFAULT)
            ungetKey(key);
        int usable = insertableLength(c->name, c->nameLength);
        std::string text(c->name, static_cast<std::size_t>(usable));
        bool quoted = word.quoted;
        int to = end;
        // The opening quote shifts both ends by one. In `type my` with `my file` chosen, 5 and 7
        // become 6 and 8, and the line ends as `type "my file"`.
        if (!quoted && needsQuotes(c->name, usable)) {
            moveTo(word.start);
            insertText("\"", 1);
            quoted = true;
            ++from;
            ++to;
        }
        // A name cut short gets neither separator nor closing quote, so the word stays open for
        // typing.
        if (usable == c->nameLength) {
            if (directory)
                text += directorySeparator(list);
            if (quoted)
                text += '"';
        } else {
            beep();
        }
        replaceText(*this, from, to, text);
        return 1;
    }
}

} // namespace trelk
