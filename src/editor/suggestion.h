#pragma once
// Suggestions from the recall list: while the cursor stands at the end of
// the line, the rest of the newest entry that begins with the typed text
// shows dimmed after it (it is no part of the line). Right or End there take
// it all, forward_word its next word. TRELKSUGGEST=0 or off turns them off,
// TRELKSUGGESTCOLOR gives their colour; never on TERM=dumb, nor when the
// line does not fit on its first row.

#include <cstddef>
#include <string>

namespace trelk {

class Shell;
struct RecallEntry;

class LineSuggestion {
  public:
    // A new line: the settings are read again.
    void startLine(const Shell &shell);
    // Before a key runs: true when the key took (part of) the suggestion and
    // is done; otherwise what is shown is dropped or typed over.
    bool beforeKey(Shell &shell, int key, bool typing);
    // After a key: the suggestion for the line as it is now.
    void afterKey(Shell &shell);
    // The line is done: nothing shows after it.
    void finish(Shell &shell);

    bool enabled() const { return on; }

  private:
    const RecallEntry *find(const std::string &typed);
    bool take(Shell &shell, bool wholeRest);

    bool on = false;
    std::string colour = "\x1b[2m";
    std::string shownRest; // the text whose display stands after the line
    std::string typedBefore;
    bool typingOver = false;
    // The last search: entries newer than `found` do not begin with `prefix`.
    std::string prefix;
    const RecallEntry *found = nullptr;
    const RecallEntry *newest = nullptr;
    bool searched = false;
};

// The text in display form for the screen (control characters as ^X, bytes
// that are no character as one replacement each), at most maxColumns wide:
// its columns.
int displayForm(const std::string &text, int maxColumns, std::string &out);

// "\e[" + value + "m" when the value is SGR parameters (digits, ';' and ':',
// at most 32 of them), else the fallback.
std::string colourSetting(const char *name, const char *fallback);

// The variable is set to 0 or off (any case).
bool settingIsOff(const char *name);

} // namespace trelk
