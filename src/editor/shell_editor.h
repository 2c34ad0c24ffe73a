#pragma once
// The interactive editor the shell reads its lines with: the edit buffer
// plus the prompt, overwrite mode, the recall walk and the read-line loop.
// Each reader (the prompt loop, foreach, REXX line input) makes its own.

#include <cstdio>
#include <deque>
#include <string>

#include "editor/command_colour.h"
#include "editor/edit_line.h"
#include "editor/suggestion.h"
#include "editor/undo.h"
#include "state/recall_list.h"

namespace trelk {

class Shell : public Edlin2 {
  public:
    explicit Shell(FILE *stream);
    ~Shell() override;

    void beep() override;
    void clearScreen() override;
    // Completion of the word at the cursor.
    int complete() override;
    int completeCycle() override;
    int completeToFullPath(const char *prefixText) override;
    void listCandidates() override;
    void beforeChange() override { steps.beforeChange(*this); }
    void colourSpans() override { colours.colour(*this); }
    // Lines are read from a terminal that shows them.
    bool isInteractive() const { return term.isTerminal(); }

    // Writes the prompt and learns where the text starts (asking the
    // terminal for the column when it answers).
    void startLine();
    // The prompt and the whole line again, the cursor at point.
    void redisplay();

    const char *prompt = nullptr;
    unsigned char homeClear = 1;
    unsigned char modified = 0;
    unsigned char overwrite = 0;
    int key = 0;
    int lastKey = 511;
    int completeState = 0;
    RecallEntry *recallPos = nullptr;
    // The line's states for undo and redo.
    LineHistory steps;
    // What shows beside the typed text: a suggestion after it, the command
    // words in colour.
    LineSuggestion suggestion;
    CommandColours colours;

    // Inserts pasted text as text, never as keys: a line break or a control
    // character shows in caret form, as a literal one does. On Enter a line
    // holding pasted line breaks runs up to the first of them; each line
    // after it then comes as if typed and accepted on its own.
    void insertPaste(std::string text);
    // Forgets the pasted lines still to come (after an interrupted command).
    void dropPastedLines() { pastedLines.clear(); }

  private:
    friend int readOneLine(Shell &shell, const char *prompt);
    int insertBurst(int first);
    // The next pasted line put in the empty line; false when none waits.
    bool takePastedLine();
    // At Enter: the line is cut at its first pasted line break and what
    // follows waits in pastedLines.
    void keepPastedRest();

    std::deque<std::string> pastedLines;
    bool pastedBreak = false; // a paste put a line break in this line
    // After a key: the cells that still show the colours of before are drawn
    // again where those changed, then the suggestion.
    void afterKey(const std::vector<ColourSpan> &before);
    static void onResize(void *self);
};

// Reads one screen line: the result code of the function that ended it, the
// length for an accepted line (control characters decoded), 0 for a blank
// one, -1 at the end of the input.
int readOneLine(Shell &shell, const char *prompt);

// Reads one logical line: a line ending in `^` goes on after a newline with
// contPrompt. A positive count with *result a heap copy (free() it, it is
// also the newest recall entry); 0 for a blank line (*result null); -1 end
// of input; -2 aborted; -3 out of memory.
int readLine(Shell &shell, const char *prompt, const char *contPrompt, char **result);

} // namespace trelk
