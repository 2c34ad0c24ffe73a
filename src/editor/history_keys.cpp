// The history keys over the recall list: older and newer lines, and the
// completion of the current word from the lines entered before.

#include <cstring>
#include <string>
#include <vector>

#include "editor/bindings.h"
#include "editor/completion_common.h"
#include "editor/edit_functions.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"

namespace trelk {

namespace {

bool sameText(const RecallEntry *a, const RecallEntry *b) {
    return std::strcmp(a->text, b->text) == 0;
}

// A null entry leaves the line empty. Clearing modified lets the next previous_history go on from
// recallPos instead of starting again at the newest entry.
void show(Shell &shell, const RecallEntry *entry) {
    shell.eraseLine();
    if (entry != nullptr)
        shell.insertText(entry->text);
    shell.modified = 0;
}

// A half-open byte range: the words of `a "b c"` are {0, 1} and {2, 7}.
struct Word {
    int start, end;
};

// Words separated by blanks outside quotes; double-byte characters whole.
std::vector<Word> wordsOf(const char *text, int n) {
    std::vector<Word> words;
    bool inDouble = false, inSingle = false;
    int start = -1;
    const char *end = text + n;
    for (const char *p = text; p < end;) {
        char c = *p;
        if (c == '"' && !inSingle)
            inDouble = !inDouble;
        else if (c == '\'' && opt::single_quote && !inDouble)
            inSingle = !inSingle;
        bool separator = isBlank(c) && !inDouble && !inSingle;
        int i = static_cast<int>(p - text);
        if (separator && start >= 0) {
            words.push_back({start, i});
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
        // Steps by whole characters, so that a trail byte is never tested as a quote or a blank.
        p += charLength(p, end);
    }
    if (start >= 0)
        words.push_back({start, n});
    return words;
}

// The completions of the typed text from the recall list, newest first, found
// as they are asked for: the first key shows the first at once, however long
// the list. A line that repeats the one before it counts once.
class RecallCandidates {
  public:
    // `wholeLine`: the typed text begins the line and completes to the rest
    // of a line; else it completes any word but the first of a line.
    RecallCandidates(const char *typed, int length, bool wholeLine)
        : typed(typed, static_cast<std::size_t>(length)), length(length), wholeLine(wholeLine),
          entry(newestRecall()) {}

    std::size_t size() const { return found.size(); }
    const std::string &operator[](std::size_t i) const { return found[i]; }

    // True when there is a candidate beyond those found so far (which it
    // then finds).
    bool more() {
        const std::size_t before = found.size();
        while (found.size() == before && entry != nullptr) {
            if (wordIndex == 0)
                readEntry();
            else
                nextWord();
        }
        return found.size() > before;
    }

  private:
    // The first look at an entry: the whole line, or its words.
    void readEntry() {
        const char *text = entry->text;
        int n = static_cast<int>(std::strlen(text));
        if (wholeLine) {
            if (n > length &&
                std::memcmp(text, typed.data(), static_cast<std::size_t>(length)) == 0)
                found.emplace_back(text + length);
            advance();
            return;
        }
        words = wordsOf(text, n);
        wordIndex = 1;
        nextWord();
    }

    void nextWord() {
        const char *text = entry->text;
        while (wordIndex < words.size()) {
            const Word &word = words[wordIndex++];
            if (word.end - word.start > length &&
                std::memcmp(text + word.start, typed.data(), static_cast<std::size_t>(length)) ==
                    0) {
                found.emplace_back(text + word.start + length,
                                   static_cast<std::size_t>(word.end - word.start - length));
                if (wordIndex == words.size())
                    advance();
                return;
            }
        }
        advance();
    }

    void advance() {
        RecallEntry *older = entry->older;
        while (older != nullptr && sameText(older, entry))
            older = older->older;
        entry = older;
        wordIndex = 0;
    }

    std::string typed; // a copy: the line is redrawn while the walk goes on
    int length;
    bool wholeLine;
    RecallEntry *entry; // the next entry to read, null at the end
    std::vector<Word> words;
    std::size_t wordIndex = 0; // 0: the entry is not read yet
    std::vector<std::string> found;
};

bool isOlderKey(EditorFunction fn) {
    return fn == edit::vz_prev_history || fn == edit::previous_history;
}

bool isNewerKey(EditorFunction fn) {
    return fn == edit::vz_next_history || fn == edit::next_history;
}

} // namespace

namespace edit {

// Going past the oldest entry leaves recallPos null and the line empty, so the next press begins
// again at the newest. An edited line begins there too.
int previous_history(Shell &shell) {
    if (shell.recallPos == nullptr || shell.modified) {
        shell.recallPos = newestRecall();
    } else {
        // Past every entry equal to the one shown: a run goes in one step.
        RecallEntry *e = shell.recallPos->older;
        while (e != nullptr && sameText(e, shell.recallPos))
            e = e->older;
        shell.recallPos = e;
    }
    show(shell, shell.recallPos);
    return EDIT_CONTINUE;
}

// modified is not consulted: edits are discarded and the walk goes on from recallPos. With a null
// recallPos, or past the newest entry, the line is just emptied.
int next_history(Shell &shell) {
    shell.eraseLine();
    if (shell.recallPos != nullptr) {
        RecallEntry *e = shell.recallPos->newer;
        while (e != nullptr && sameText(e, shell.recallPos))
            e = e->newer;
        shell.recallPos = e;
        if (e != nullptr)
            shell.insertText(e->text);
    }
    shell.modified = 0;
    return EDIT_CONTINUE;
}

// Does nothing by itself; vz_prev_history's loop recognises a key bound to it through isNewerKey
// and steps back one candidate.
int vz_next_history(Shell &) {
    return EDIT_CONTINUE;
}

int vz_prev_history(Shell &shell) {
    // The current word: the first whose end is at or beyond the cursor (the
    // next word when the cursor is in blanks between two); none after the
    // last word.
    std::vector<Word> words = wordsOf(shell.line, shell.length);
    int s = shell.point, w = 0;
    for (const Word &word : words) {
        if (word.end >= shell.point) {
            s = word.start;
            w = word.end - word.start;
            break;
        }
    }
    if (s == 0)
        w = shell.length;
    int r = s + w - shell.point; // bytes of it right of the cursor
    const char *typed = shell.line + s;

    RecallCandidates candidates(typed, w, s == 0);
    if (!candidates.more())
        return EDIT_CONTINUE;

    std::string right(shell.line + shell.point, static_cast<std::size_t>(r));
    std::size_t i = 0;
    for (;;) {
        // Recalled text in caret form, as the line itself shows it.
        shell.showInline(
            "%s%s", right.c_str(),
            displayText(candidates[i].data(), static_cast<int>(candidates[i].size())).c_str());
        int k = nextKey();
        shell.hideInline();
        EditorFunction fn = functionOf(k);
        if (k == 0 && keyboardEnded()) {
            ungetKey(k);
            return EDIT_CONTINUE;
        }
        if (isOlderKey(fn)) {
            i = i + 1 < candidates.size() || candidates.more() ? i + 1 : 0;
        } else if (isNewerKey(fn)) {
            if (i == 0)
                return EDIT_CONTINUE;
            --i;
        } else {
            shell.moveTo(shell.point + r);
            shell.insertText(candidates[i].data(), static_cast<int>(candidates[i].size()));
            shell.modified = 1;
            ungetKey(k);
            return EDIT_CONTINUE;
        }
    }
}

} // namespace edit

} // namespace trelk
