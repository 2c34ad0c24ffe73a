#include "editor/bindings.h"

#include <memory>

#include "editor/key_names.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/executor.h"

namespace trelk {

namespace {

// The commands bound to the keys and the keys' classes in a candidate menu.
// Made when a binding is first needed and never taken apart: a run that
// edits no line never makes it, and the shell ends with it.
struct KeyTable {
    std::unique_ptr<BindCommand0> bindings[BINDING_COUNT];
    int menuClasses[BINDING_COUNT] = {};
};

KeyTable &keyTable() {
    static KeyTable &table = *new KeyTable();
    return table;
}

// While this is false the slots may be null, so code that reads or changes a single slot checks it
// first.
bool installed = false;
bool menuClassesFilled = false;

// The position of a name is the class number that setMenuKey stores, so the order has to match
// MenuKeyClass: "complete_next" is at 2, which is MENU_NEXT.
const char *const menuClassNames[] = {"complete_cancel", "complete_prev", "complete_next",
                                      "complete_fix", "complete_default"};

// One row of a built-in key set.
struct KeySetRow {
    const char *key;
    // Shown by the listing only; it may differ from the function's name, as "complete2" does for
    // complete_first.
    const char *label;
    EditorFunction function;
};

const KeySetRow defaultSet[] = {
    {"CTRL_H", "backward_delete_char", edit::backward_delete_char},
    {"UP", "vz_prev_history", edit::vz_prev_history},
    {"DOWN", "vz_next_history", edit::vz_next_history},
    {"RIGHT", "forward_char", edit::forward_char},
    {"LEFT", "backward_char", edit::backward_char},
    {"DEL", "delete_char", edit::delete_char},
    {"INS", "flip_overwrite", edit::flip_overwrite},
    {"ALT_F4", "bye", edit::bye},
    {"TAB", "complete", edit::complete},
    {"CTRL_TAB", "complete2", edit::complete_first},
    {"ALT_RETURN", "complete2", edit::complete_first},
    {"ENTER", "newline", edit::newline},
    {"CTRL_L", "clear_screen", edit::clear_screen},
    {"HOME", "beginning_of_line", edit::beginning_of_line},
    {"END", "end_of_line", edit::end_of_line},
    {"CTRL_U", "kill_whole_line", edit::kill_whole_line},
    {"ESCAPE", "kill_whole_line", edit::kill_whole_line},
    {"CTRL_C", "abort", edit::abort},
    {"F1", "complete_to_fullpath", edit::complete_to_fullpath},
    {"F2", "complete_to_url", edit::complete_to_url},
    {"CTRL_V", "quoted_insert", edit::quoted_insert},
    {"CTRL_INS", "copy", edit::copy},
    {"SHIFT_INS", "paste", edit::paste},
    {"CTRL_DEL", "cut", edit::cut},
    {"ALT_X", "cut", edit::cut},
    {"ALT_C", "copy", edit::copy},
    {"ALT_V", "paste", edit::paste},
    {"ALT_N", "name", edit::keyname},
    {"ALT_Y", "paste_test", edit::paste_test},
    {"ALT_BACKSPACE", "backward_kill_word", edit::backward_kill_word},
    {"CTRL_BACKSPACE", "backward_kill_word", edit::backward_kill_word},
    {"ALT_D", "kill_word", edit::kill_word},
    {"CTRL_UNDERSCORE", "undo", edit::undo},
    {"CTRL_Z", "undo", edit::undo},
    {"CTRL_LEFT", "backward_word", edit::backward_word},
    {"CTRL_RIGHT", "forward_word", edit::forward_word},
};

// The trelk and tcsh sets: their own first two rows, then these.
const KeySetRow emacsRows[] = {
    {"CTRL_F", "forward_char", edit::forward_char},
    {"CTRL_B", "backward_char", edit::backward_char},
    {"CTRL_D", "delete_char_or_list", edit::delete_char_or_list},
    {"CTRL_K", "kill_line", edit::kill_line},
    {"CTRL_A", "beginning_of_line", edit::beginning_of_line},
    {"ALT_F", "forward_word", edit::forward_word},
    {"ALT_B", "backward_word", edit::backward_word},
    {"CTRL_E", "end_of_line", edit::end_of_line},
    {"CTRL_S", "i_search", edit::i_search},
    {"CTRL_R", "rev_i_search", edit::rev_i_search},
    {"CTRL_T", "swapchars", edit::swapchars},
    {"CTRL_Y", "paste", edit::paste},
    {"ALT_W", "copy", edit::copy},
    {"CTRL_SPACE", "mark", edit::mark},
    {"CTRL_W", "cut", edit::cut},
};

const KeySetRow trelkRows[] = {
    {"CTRL_P", "vz_prev_history", edit::vz_prev_history},
    {"CTRL_N", "vz_next_history", edit::vz_next_history},
};

const KeySetRow tcshRows[] = {
    {"CTRL_P", "previous_history", edit::previous_history},
    {"CTRL_N", "next_history", edit::next_history},
};

const KeySetRow wsSet[] = {
    {"CTRL_E", "vz_prev_history (vz)", edit::vz_prev_history},
    {"CTRL_X", "vz_next_history (vz)", edit::vz_next_history},
    {"CTRL_D", "forward_char (vz)", edit::forward_char},
    {"CTRL_S", "backward_char (vz)", edit::backward_char},
    {"CTRL_G", "delete_char (vz)", edit::delete_char},
    {"CTRL_A", "backward_word (vz)", edit::backward_word},
    {"CTRL_F", "forward_word (vz)", edit::forward_word},
    {"CTRL_P", "paste (vz)", edit::paste},
    {"CTRL_B", "mark (vz)", edit::mark},
    {"CTRL_Y", "cut (vz)", edit::cut},
    {"CTRL_J", "paste (vz)", edit::paste},
};

template <std::size_t N> void installRows(const KeySetRow (&rows)[N], const char *setName) {
    for (const KeySetRow &row : rows) {
        // The result is used unchecked, so each row must spell its key in a way findKeyName knows.
        const KeyName *key = findKeyName(row.key);
        // The assignment destroys the binding that held the slot. The new one keeps the label and
        // set name as pointers, which therefore have to outlive it; string literals do.
        keyTable().bindings[key->code] =
            std::make_unique<BindCommand>(row.label, key->name, setName, row.function);
    }
}

void fillMenuClasses() {
    if (menuClassesFilled)
        return;
    menuClassesFilled = true;
    // The table starts zeroed, and zero is MENU_CANCEL, so every code is set to the default before
    // the listed ones are given their own class.
    for (int &c : keyTable().menuClasses)
        c = MENU_DEFAULT;
    for (int code : {7, 27, 331})
        keyTable().menuClasses[code] = MENU_CANCEL;
    for (int code : {328, 270})
        keyTable().menuClasses[code] = MENU_PREVIOUS;
    for (int code : {336, 404, 284, 9})
        keyTable().menuClasses[code] = MENU_NEXT;
    for (int code : {333, 13, 10})
        keyTable().menuClasses[code] = MENU_FIX;
}

} // namespace

int SelfInsert::invoke(Shell &shell) {
    return edit::self_insert(shell);
}

// The label is padded to eight characters but never cut: "cut" from the default set gives "cut",
// five blanks, a space and colon, then the key's name and "(default)".
void BindCommand::list(FILE *out) const {
    std::fprintf(out, "%-8s : %s", label, keyLabel);
    if (setName != nullptr)
        std::fprintf(out, "(%s)", setName);
    std::fputc('\n', out);
}

int HotkeyCommand::invoke(Shell &shell) {
    shell.eraseLine();
    shell.modified = 0;
    shell.recallPos = nullptr;
    shell.putChar('\n');
    shell.terminal().flush();
    // The command gets the terminal as the user set it up; this binding may
    // be replaced while it runs, so it works on its own copy.
    std::string text = command;
    rawOff();
    execute(stdin, text.c_str());
    std::fflush(stdout);
    rawOn();
    pasteOn();
    if (opt::cmdlike_crlf)
        shell.putChar('\n');
    shell.redisplay();
    return EDIT_CONTINUE;
}

void HotkeyCommand::list(FILE *out) const {
    std::fprintf(out, "%-8s : hotkey to call \"%s\".\n", keyLabel, command.c_str());
}

// The mask wraps a code into the table instead of refusing it: 600 answers as 88. It works because
// BINDING_COUNT is a power of two. The reference holds only until the key is bound again or the
// bindings are reset.
BindCommand0 &bindingOf(int code) {
    if (!installed)
        installTrelkSet();
    return *keyTable().bindings[code & (BINDING_COUNT - 1)];
}

EditorFunction functionOf(int code) {
    // Checked here because bindingOf would wrap the code: 520 would otherwise report the function
    // of key 8.
    if (code < 0 || code >= BINDING_COUNT)
        return nullptr;
    return bindingOf(code).function();
}

int bindFunction(const char *keyName, const char *functionName) {
    const KeyName *key = findKeyName(keyName);
    if (key == nullptr)
        return 1;
    const FunctionName *fn = findFunctionName(functionName);
    if (fn == nullptr)
        return 2;
    // The set has to be in place before the slot is written. Otherwise the first lookup would
    // install it and wipe out this binding.
    if (!installed)
        installTrelkSet();
    // The names come from the lookup tables, not from the caller's strings, as the binding stores
    // bare pointers. With a null set name the listing prints no parentheses.
    keyTable().bindings[key->code] =
        std::make_unique<BindCommand>(fn->name, key->name, nullptr, fn->function);
    return 0;
}

int bindHotkey(const char *keyName, const char *command) {
    const KeyName *key = findKeyName(keyName);
    if (key == nullptr)
        return 1;
    if (!installed)
        installTrelkSet();
    // The key's name is kept as a pointer, but the command is copied into the binding, so the
    // caller's text may go away.
    keyTable().bindings[key->code] = std::make_unique<HotkeyCommand>(key->name, command);
    return 0;
}

// Goes in code order. Self-inserting keys print nothing, so only keys bound to something else
// appear.
void listBindings(FILE *out) {
    for (int code = 0; code < BINDING_COUNT; ++code)
        bindingOf(code).list(out);
}

// Gives every slot an object, which is what lets bindingOf dereference without a check. Bindings
// made earlier by name or as hot keys are lost, and since the other sets start from this one, the
// same holds for them.
void installDefaultSet() {
    for (auto &binding : keyTable().bindings)
        binding = std::make_unique<SelfInsert>();
    installRows(defaultSet, "default");
    installed = true;
}

void installTrelkSet() {
    // The default rows go in first, so that a later row for the same key code wins.
    installDefaultSet();
    installRows(trelkRows, "trelk");
    installRows(emacsRows, "trelk");
}

void installTcshSet() {
    installDefaultSet();
    installRows(tcshRows, "tcsh");
    installRows(emacsRows, "tcsh");
}

void installWsSet() {
    installDefaultSet();
    installRows(wsSet, "ws");
}

// compareNoCase gives zero for a match. An unknown name leaves the current bindings untouched.
int installKeySet(const char *name) {
    if (!compareNoCase(name, "trelk"))
        installTrelkSet();
    else if (!compareNoCase(name, "emacs") || !compareNoCase(name, "tcsh"))
        installTcshSet();
    else if (!compareNoCase(name, "ws") || !compareNoCase(name, "vz"))
        installWsSet();
    else
        return -1;
    return 0;
}

int menuKeyClass(int code) {
    fillMenuClasses();
    // Codes outside the table get the default class here; they are not wrapped as in bindingOf.
    return code >= 0 && code < BINDING_COUNT ? keyTable().menuClasses[code] : MENU_DEFAULT;
}

int setMenuKey(const char *keyName, const char *className) {
    // Filled before the change, since a first fill coming later would overwrite the class set
    // here.
    fillMenuClasses();
    const KeyName *key = findKeyName(keyName);
    if (key == nullptr)
        return 1;
    for (int c = 0; c < 5; ++c) {
        if (!compareNoCase(className, menuClassNames[c])) {
            keyTable().menuClasses[key->code] = c;
            return 0;
        }
    }
    return 2;
}

void resetBindings() {
    for (auto &binding : keyTable().bindings)
        binding.reset();
    installed = false;
    menuClassesFilled = false;
}
TRELK_RESET(Layer::editor, resetBindings);

} // namespace trelk
