// The editing functions that insert, move, delete and kill, and the
// function-name table the bindings are made from.

#include "editor/edit_functions.h"

#include <cstring>

#include "editor/clipboard.h"
#include "editor/key_names.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"

namespace trelk {

namespace {

// A byte of a longer unit or a caret pair has a nonzero kind, so it is no blank even if its value
// equals one.
bool blankAt(const Shell &shell, int i) {
    return shell.kinds[i] == 0 && isBlank(shell.line[i]);
}

// Where forward_word goes: past the rest of the word, then the blanks.
int nextWordStart(const Shell &shell) {
    int i = shell.point;
    while (i < shell.length && !blankAt(shell, i))
        i += shell.unitSize(i);
    while (i < shell.length && blankAt(shell, i))
        ++i;
    return i;
}

// Where backward_word goes: back over blanks, then to the word's start.
int wordStartBefore(const Shell &shell) {
    int i = shell.point;
    while (i > 0 && blankAt(shell, i - 1))
        --i;
    while (i > 0 && !blankAt(shell, shell.unitStartBefore(i)))
        i = shell.unitStartBefore(i);
    return i;
}

// Puts the cells [from, to) on the clipboard and deletes them; the cursor
// stands at from.
void killCells(Shell &shell, int from, int to) {
    if (to <= from)
        return;
    putClipboard(shell, from, to - from);
    shell.moveTo(from);
    if (shell.openGap(from, from - to) == 0)
        shell.redrawTail();
    shell.modified = 1;
}

const FunctionName functionNames[] = {
    {"accept_line", edit::newline},
    {"backward_char", edit::backward_char},
    {"backward_delete_char", edit::backward_delete_char},
    {"backward_kill_word", edit::backward_kill_word},
    {"backward_word", edit::backward_word},
    {"beginning_of_line", edit::beginning_of_line},
    {"bye", edit::bye},
    {"clear_screen", edit::clear_screen},
    {"complete", edit::complete},
    {"complete2", edit::complete_first},
    {"complete_first", edit::complete_first},
    {"complete_to_fullpath", edit::complete_to_fullpath},
    {"complete_to_url", edit::complete_to_url},
    {"copy", edit::copy},
    {"copy", edit::copy},
    {"cut", edit::cut},
    {"cut", edit::cut},
    {"delete_char", edit::delete_char},
    {"delete_char_or_list", edit::delete_char_or_list},
    {"down_history", edit::next_history},
    {"end_of_line", edit::end_of_line},
    {"flip_overwrite", edit::flip_overwrite},
    {"forward_char", edit::forward_char},
    {"forward_word", edit::forward_word},
    {"i_search", edit::i_search},
    {"keyname", edit::keyname},
    {"kill_line", edit::kill_line},
    {"kill_top_of_line", edit::kill_top_of_line},
    {"kill_whole_line", edit::kill_whole_line},
    {"kill_word", edit::kill_word},
    {"mark", edit::mark},
    {"newline", edit::newline},
    {"next_history", edit::next_history},
    {"paste", edit::paste},
    {"paste", edit::paste},
    {"paste_test", edit::paste_test},
    {"previous_history", edit::previous_history},
    {"quoted_insert", edit::quoted_insert},
    {"redo", edit::redo},
    {"rev_i_search", edit::rev_i_search},
    {"self_insert", edit::self_insert},
    {"undo", edit::undo},
    {"up_history", edit::previous_history},
    {"vz_next_history", edit::vz_next_history},
    {"vz_prev_history", edit::vz_prev_history},
};

constexpr int FUNCTION_NAME_COUNT = sizeof functionNames / sizeof functionNames[0];

} // namespace

const FunctionName *functionNameTable(int *count) {
    *count = FUNCTION_NAME_COUNT;
    return functionNames;
}

const FunctionName *findFunctionName(const char *name) {
    return findSortedName(functionNames, FUNCTION_NAME_COUNT, name);
}

namespace edit {

// Takes codes 32 to 255 and 512 upwards. In overwrite mode the whole unit under the cursor goes
// first, whatever its width; at the end of the line deleteUnit does nothing, so the character is
// appended.
int self_insert(Shell &shell) {
    int k = shell.key;
    if (!(k >= 512 || (k >= 32 && k < 256)))
        return EDIT_CONTINUE; // control characters and extended keys
    if (shell.overwrite)
        shell.deleteUnit();
    shell.insertCharacter(k);
    shell.modified = 1;
    return EDIT_CONTINUE;
}

int quoted_insert(Shell &shell) {
    int k = shell.getKey();
    if (k == PASTE_KEY)
        shell.insertPaste(takePaste());
    else
        shell.insertLiteral(k);
    shell.modified = 1;
    return EDIT_CONTINUE;
}

int keyname(Shell &shell) {
    int k = shell.getKey();
    // A key without a row in the name table leaves the line and modified as they were.
    if (const KeyName *row = keyNameOf(k)) {
        shell.insertText(row->name);
        shell.modified = 1;
    }
    return EDIT_CONTINUE;
}

int forward_char(Shell &shell) {
    shell.stepRight();
    return EDIT_CONTINUE;
}

int backward_char(Shell &shell) {
    shell.stepLeft();
    return EDIT_CONTINUE;
}

int forward_word(Shell &shell) {
    shell.moveTo(nextWordStart(shell));
    return EDIT_CONTINUE;
}

int backward_word(Shell &shell) {
    shell.moveTo(wordStartBefore(shell));
    return EDIT_CONTINUE;
}

int beginning_of_line(Shell &shell) {
    shell.moveTo(0);
    return EDIT_CONTINUE;
}

int end_of_line(Shell &shell) {
    shell.moveTo(shell.length);
    return EDIT_CONTINUE;
}

int delete_char(Shell &shell) {
    // Tested before the deletion, since afterwards the cursor may stand at the end of the line.
    if (shell.point < shell.length)
        shell.modified = 1;
    shell.deleteUnit();
    return EDIT_CONTINUE;
}

int backward_delete_char(Shell &shell) {
    shell.stepLeft();
    shell.deleteUnit();
    shell.modified = 1;
    return EDIT_CONTINUE;
}

// Deletes the unit under the cursor if there is one. At the end of a non-empty line it lists the
// candidates instead, and on an empty line opt::ctrl_d_eof decides whether input ends.
int delete_char_or_list(Shell &shell) {
    if (shell.point < shell.length) {
        shell.modified = 1;
        shell.deleteUnit();
        return EDIT_CONTINUE;
    }
    if (shell.length > 0) {
        shell.listCandidates();
        return EDIT_CONTINUE;
    }
    return opt::ctrl_d_eof ? EDIT_END_OF_INPUT : EDIT_CONTINUE;
}

int kill_line(Shell &shell) {
    if (shell.point < shell.length) {
        // The tail is copied before openGap removes it. With length 10 and point 4, six bytes are
        // copied and openGap gets -6.
        putClipboard(shell, shell.point, shell.length - shell.point);
        shell.openGap(shell.point, shell.point - shell.length);
        shell.redrawTail();
        shell.modified = 1;
    }
    return EDIT_CONTINUE;
}

int kill_top_of_line(Shell &shell) {
    if (shell.point > 0) {
        int n = shell.point;
        shell.openGap(0, -n);
        // openGap leaves point alone, so it must be set before redrawFrom, which puts the screen
        // cursor at point.
        shell.point = 0;
        shell.redrawFrom(0);
        shell.modified = 1;
    }
    return EDIT_CONTINUE;
}

int kill_whole_line(Shell &shell) {
    shell.eraseLine();
    shell.modified = 0;
    shell.recallPos = nullptr;
    return EDIT_CONTINUE;
}

int backward_kill_word(Shell &shell) {
    killCells(shell, wordStartBefore(shell), shell.point);
    return EDIT_CONTINUE;
}

int kill_word(Shell &shell) {
    killCells(shell, shell.point, nextWordStart(shell));
    return EDIT_CONTINUE;
}

int undo(Shell &shell) {
    if (shell.steps.undo(shell))
        shell.modified = 1;
    else
        shell.beep();
    return EDIT_CONTINUE;
}

int redo(Shell &shell) {
    if (shell.steps.redo(shell))
        shell.modified = 1;
    else
        shell.beep();
    return EDIT_CONTINUE;
}

int swapchars(Shell &shell) {
    if (shell.point < shell.length)
        shell.stepRight();
    int p = shell.point;
    int b = shell.unitStartBefore(p); // the right-hand character
    if (b <= 0)
        return EDIT_CONTINUE;
    int a = shell.unitStartBefore(b); // the left-hand one
    int left = b - a, right = p - b;
    char bytes[2][64], cellKinds[2][64];
    if (left > 64 || right > 64)
        return EDIT_CONTINUE; // a character with very many marks stays
    shell.beforeChange();
    std::memcpy(bytes[0], shell.line + a, static_cast<std::size_t>(left));
    std::memcpy(cellKinds[0], shell.kinds + a, static_cast<std::size_t>(left));
    std::memcpy(bytes[1], shell.line + b, static_cast<std::size_t>(right));
    std::memcpy(cellKinds[1], shell.kinds + b, static_cast<std::size_t>(right));
    std::memcpy(shell.line + a, bytes[1], static_cast<std::size_t>(right));
    std::memcpy(shell.kinds + a, cellKinds[1], static_cast<std::size_t>(right));
    std::memcpy(shell.line + a + right, bytes[0], static_cast<std::size_t>(left));
    std::memcpy(shell.kinds + a + right, cellKinds[0], static_cast<std::size_t>(left));
    // The mark keeps the position it marked, left or right.
    if (shell.markPos == b)
        shell.markPos = a + right;
    shell.openGap(a, 0); // the layout from a on is new
    shell.redrawFrom(a);
    shell.modified = 1;
    return EDIT_CONTINUE;
}

int flip_overwrite(Shell &shell) {
    shell.overwrite = !shell.overwrite;
    if (opt::vio)
        setCursorShape(shell.overwrite != 0);
    return EDIT_CONTINUE;
}

int mark(Shell &shell) {
    shell.setMark();
    return EDIT_CONTINUE;
}

int clear_screen(Shell &shell) {
    shell.clearScreen();
    return EDIT_CONTINUE;
}

int newline(Shell &shell) {
    // Leaves the cursor behind the text, so that later output does not start in the middle of the
    // line.
    shell.moveTo(shell.length);
    if (shell.markActive) {
        // The finished line shows without the mark.
        int from = shell.markPos;
        // Cleared before the redraw, because renderUnits colours the unit at markPos while
        // markActive is set.
        shell.markActive = 0;
        shell.redrawFrom(from);
    }
    // One non-blank unit is enough for EDIT_ACCEPT; a line of blanks counts as empty, like one of
    // length 0.
    for (int i = 0; i < shell.length; ++i)
        if (!blankAt(shell, i))
            return EDIT_ACCEPT;
    return EDIT_ACCEPT_EMPTY;
}

int bye(Shell &) {
    return EDIT_END_OF_INPUT;
}

int abort(Shell &) {
    return EDIT_ABORT;
}

// Completion calls the editor's completion operations; incremental search
// (search.cpp) and the clipboard (clipboard.cpp) are units of their own.
int complete(Shell &shell) {
    // A second TAB after one that did not finish the word lists the names.
    if (shell.lastKey == 9 && shell.completeState != 1) {
        // On an empty line nothing is listed, yet the key is still used up.
        if (shell.length > 0)
            shell.listCandidates();
        return EDIT_CONTINUE;
    }
    // The result is kept for the next TAB: after 1 it completes again, after another value it
    // lists.
    shell.completeState = shell.complete();
    shell.modified = 1;
    return EDIT_CONTINUE;
}

int complete_first(Shell &shell) {
    shell.completeState = shell.completeCycle();
    return EDIT_CONTINUE;
}

int complete_to_fullpath(Shell &shell) {
    shell.completeState = shell.completeToFullPath(nullptr);
    return EDIT_CONTINUE;
}

int complete_to_url(Shell &shell) {
    shell.completeState = shell.completeToFullPath("file:///");
    return EDIT_CONTINUE;
}

} // namespace edit

} // namespace trelk
