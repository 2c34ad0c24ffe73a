/*
 * Offers the rest of a matching recall entry after the typed text and lets keys take it. startLine
 * reads the settings; then beforeKey runs ahead of a key and afterKey behind it, until finish
 * clears the display. beforeKey takes the text, drops it or, for typing at the end, sets
 * typingOver and saves typedBefore, which afterKey compares with the new line. afterKey then asks
 * find for an entry and displayForm for what fits. shownRest holds the raw text behind the display
 * and is emptied along with it.
 */
#include "editor/suggestion.h"

#include <cstring>

#include "editor/bindings.h"
#include "editor/edit_functions.h"
#include "editor/shell_editor.h"
#include "foundation/multibyte.h"
#include "state/recall_list.h"
#include "state/variables.h"

namespace trelk {

namespace {

constexpr std::size_t COLOUR_PARAMETERS = 32;

} // namespace

// Appends to out without clearing it, and stops before the first character that does not fit
// whole. With "a", a tab and maxColumns 2, the a takes one column, the tab becomes ^I (9 + 64 is
// I) and needs two, so out gets "a" and 1 is returned.
int displayForm(const std::string &text, int maxColumns, std::string &out) {
    const char *at = text.data(), *end = at + text.size();
    int columns = 0;
    while (at < end) {
        unsigned char b = static_cast<unsigned char>(*at);
        std::string piece;
        int w, n;
        if (b < 0x20 || b == 0x7F) {
            piece = '^';
            piece += b == 0x7F ? '?' : static_cast<char>(b + 64);
            w = 2;
            n = 1;
        } else {
            CharShape shape = charShape(at, end);
            n = shape.length;
            if (shape.printable) {
                piece.assign(at, static_cast<std::size_t>(n));
                w = shape.columns;
            } else {
                piece = utf8Characters() ? "\xEF\xBF\xBD" : "?";
                w = 1;
            }
        }
        if (columns + w > maxColumns)
            break;
        out += piece;
        columns += w;
        at += n;
    }
    return columns;
}

std::string colourSetting(const char *name, const char *fallback) {
    const char *value = getVariable(name);
    if (value == nullptr || *value == '\0' || std::strlen(value) > COLOUR_PARAMETERS)
        return fallback;
    for (const char *p = value; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == ';' || *p == ':'))
            return fallback; // nothing but parameters reaches the terminal
    return std::string("\x1b[") + value + "m";
}

// Unset or empty does not count as off, nor does "00": the whole value has to match.
bool settingIsOff(const char *name) {
    const char *value = getVariable(name);
    return value != nullptr && (std::strcmp(value, "0") == 0 || compareNoCase(value, "off") == 0);
}

void LineSuggestion::startLine(const Shell &shell) {
    const char *term = getVariable("TERM");
    on = shell.isInteractive() && !(term != nullptr && std::strcmp(term, "dumb") == 0) &&
         !settingIsOff("TRELKSUGGEST");
    colour = colourSetting("TRELKSUGGESTCOLOR", "\x1b[2m");
    shownRest.clear();
    typingOver = false;
    searched = false;
}

// After gi found git push, typing t resumes at that entry, as long as the list still has the same
// newest one. Going back to g no longer begins with the kept prefix, so the walk restarts at the
// top.
const RecallEntry *LineSuggestion::find(const std::string &typed) {
    const RecallEntry *top = newestRecall();
    const RecallEntry *e = top;
    // The newest entry that begins with the longer text is no newer than
    // the one that began with the shorter.
    if (searched && newest == top && typed.compare(0, prefix.size(), prefix) == 0) {
        // A miss is kept too, so typing on after one walks nothing.
        if (found == nullptr)
            return nullptr;
        e = found;
    }
    std::size_t n = typed.size();
    for (; e != nullptr; e = e->older) {
        const char *t = e->text;
        // A line of several lines is no suggestion for one.
        if (std::strncmp(t, typed.data(), n) == 0 && t[n] != '\0' &&
            std::strpbrk(t + n, "\r\n") == nullptr)
            break;
    }
    prefix = typed;
    found = e;
    newest = top;
    searched = true;
    return e;
}

// With " push origin" showing, one word takes " push" and leaves " origin".
bool LineSuggestion::take(Shell &shell, bool wholeRest) {
    std::size_t n = shownRest.size();
    if (!wholeRest) {
        // The blanks before the next word, then the word.
        std::size_t i = 0;
        while (i < n && isBlank(shownRest[i]))
            ++i;
        while (i < n && !isBlank(shownRest[i]))
            ++i;
        n = i;
    }
    std::string part = shownRest.substr(0, n);
    shell.typingOverAfterLine = true;
    shell.insertText(part.data(), static_cast<int>(part.size()));
    shell.typingOverAfterLine = false;
    shell.modified = 1;
    shownRest.erase(0, n);
    if (shell.afterLineColumns() == 0)
        shownRest.clear();
    return true;
}

bool LineSuggestion::beforeKey(Shell &shell, int key, bool typing) {
    typingOver = false;
    if (shell.afterLineColumns() == 0) {
        shownRest.clear();
        return false;
    }
    if (shell.point == shell.length && !shownRest.empty()) {
        // The bound function decides, not the key code, so rebound keys take the suggestion as
        // well.
        EditorFunction fn = functionOf(key);
        if (fn == edit::forward_char || fn == edit::end_of_line)
            return take(shell, true);
        if (fn == edit::forward_word)
            return take(shell, false);
        if (typing) {
            // The typed text goes over what is shown; if it is what is shown
            // the rest stays as it stands.
            shell.plainText(typedBefore);
            typingOver = true;
            shell.typingOverAfterLine = true;
            return false;
        }
    }
    shell.dropAfterLine();
    shownRest.clear();
    return false;
}

void LineSuggestion::afterKey(Shell &shell) {
    if (!on && shell.afterLineColumns() == 0)
        return;
    bool stale = false; // what stands after the line is not shownRest
    if (typingOver) {
        shell.typingOverAfterLine = false;
        typingOver = false;
        std::string now;
        shell.plainText(now);
        // With gi before and git now, typedCount is 1; if shownRest was "t push", the t matches
        // and " push" stays. Other text, or more than shownRest holds, makes it stale.
        bool grew = now.size() >= typedBefore.size() &&
                    now.compare(0, typedBefore.size(), typedBefore) == 0;
        std::size_t typedCount = grew ? now.size() - typedBefore.size() : 0;
        if (grew && shownRest.compare(0, typedCount, now, typedBefore.size(), typedCount) == 0)
            shownRest.erase(0, typedCount);
        else
            stale = true;
    }
    if (shell.afterLineColumns() == 0)
        shownRest.clear();
    std::string want;
    // An empty line would match any entry that has text, hence the length check.
    if (on && shell.point == shell.length && shell.length > 0 && shell.overlayWidth == 0 &&
        !shell.markActive && shell.statusShown == 0) {
        std::string typed;
        shell.plainText(typed);
        if (const RecallEntry *e = find(typed))
            want = e->text + typed.size();
    }
    // When the typing followed the suggestion, the display is already right and is not drawn
    // again.
    if (!stale && shell.afterLineColumns() > 0 && want == shownRest)
        return;
    int room = shell.columnsLeftOnRow() - 1; // never the last column
    std::string shown;
    int columns = 0;
    if (!want.empty() && room > 0)
        columns = displayForm(want, room, shown);
    // Also reached when the first character is wider than the room.
    if (columns == 0) {
        shell.dropAfterLine();
        shownRest.clear();
        return;
    }
    shell.showAfterLine(shown, columns, colour.c_str());
    // Taking it takes the whole entry, also what the row had no room for.
    shownRest = want;
}

// Clears the typing-over flags too, so a line that ends between beforeKey and afterKey leaves
// neither set.
void LineSuggestion::finish(Shell &shell) {
    shell.typingOverAfterLine = false;
    typingOver = false;
    shell.dropAfterLine();
    shownRest.clear();
}

} // namespace trelk
