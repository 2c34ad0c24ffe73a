#pragma once
// What keys do: every editing function takes the editor and returns a
// result code that tells the line reader whether to go on.

namespace trelk {

class Shell;

// 0 go on editing, 1 accept the line, 2 accept it as empty, -1 end of input,
// -2 abort.
using EditorFunction = int (*)(Shell &);

enum EditResult : int {
    EDIT_CONTINUE = 0,
    EDIT_ACCEPT = 1,
    EDIT_ACCEPT_EMPTY = 2,
    EDIT_END_OF_INPUT = -1,
    EDIT_ABORT = -2,
    EDIT_NO_MEMORY = -3,
};

namespace edit {

int self_insert(Shell &shell);
int quoted_insert(Shell &shell);
int keyname(Shell &shell);
int forward_char(Shell &shell);
int backward_char(Shell &shell);
int forward_word(Shell &shell);
int backward_word(Shell &shell);
int beginning_of_line(Shell &shell);
int end_of_line(Shell &shell);
int delete_char(Shell &shell);
int backward_delete_char(Shell &shell);
int delete_char_or_list(Shell &shell);
int kill_line(Shell &shell);
int kill_top_of_line(Shell &shell);
int kill_whole_line(Shell &shell);
int backward_kill_word(Shell &shell);
int kill_word(Shell &shell);
int undo(Shell &shell);
int redo(Shell &shell);
int swapchars(Shell &shell);
int flip_overwrite(Shell &shell);
int mark(Shell &shell);
int clear_screen(Shell &shell);
int newline(Shell &shell);
int bye(Shell &shell);
int abort(Shell &shell);
int previous_history(Shell &shell);
int next_history(Shell &shell);
int vz_prev_history(Shell &shell);
int vz_next_history(Shell &shell);

// Completion, incremental search and the clipboard plug in here: the key
// sets bind these names, each calls the unit that provides it.
int complete(Shell &shell);
int complete_first(Shell &shell);
int complete_to_fullpath(Shell &shell);
int complete_to_url(Shell &shell);
int i_search(Shell &shell);
int rev_i_search(Shell &shell);
int copy(Shell &shell);
int cut(Shell &shell);
int paste(Shell &shell);
int paste_test(Shell &shell);

} // namespace edit

// The function-name table: name and function, sorted, found without regard
// to case; null when there is no such name.
struct FunctionName {
    const char *name;
    EditorFunction function;
};
const FunctionName *functionNameTable(int *count);
const FunctionName *findFunctionName(const char *name);

} // namespace trelk
