#pragma once
// Key bindings: every key code below 512 has one binding object that decides
// what the key does while a line is edited (insert itself, run an editing
// function, run a command line), the four built-in key sets, and the key
// classes of the completion menu.

#include <cstdio>
#include <string>

#include "editor/edit_functions.h"

namespace trelk {

constexpr int BINDING_COUNT = 512;

class BindCommand0 {
  public:
    virtual int invoke(Shell &shell) = 0;
    virtual void list(FILE *out) const = 0;
    virtual ~BindCommand0() = default;
    virtual EditorFunction function() const = 0;
};

class SelfInsert : public BindCommand0 {
  public:
    int invoke(Shell &shell) override;
    void list(FILE *) const override {}
    EditorFunction function() const override { return edit::self_insert; }
};

class BindCommand : public BindCommand0 {
  public:
    BindCommand(const char *label, const char *keyLabel, const char *setName, EditorFunction fn)
        : label(label), keyLabel(keyLabel), setName(setName), fn(fn) {}
    int invoke(Shell &shell) override { return fn(shell); }
    void list(FILE *out) const override;
    EditorFunction function() const override { return fn; }

    const char *label;
    const char *keyLabel;
    const char *setName; // null for a binding made by name
  private:
    EditorFunction fn;
};

class HotkeyCommand : public BindCommand0 {
  public:
    HotkeyCommand(const char *keyLabel, const char *command)
        : keyLabel(keyLabel), command(command) {}
    int invoke(Shell &shell) override;
    void list(FILE *out) const override;
    EditorFunction function() const override { return nullptr; }

    const char *keyLabel;
    std::string command;
};

// The binding of a code below 512 (installs the trelk set if none is yet).
BindCommand0 &bindingOf(int code);
// The function bound to the code; null for a hot key and for codes of 512
// and more.
EditorFunction functionOf(int code);

// 0 done; 1 unknown key name; 2 unknown function name.
int bindFunction(const char *keyName, const char *functionName);
// 0 done; 1 unknown key name.
int bindHotkey(const char *keyName, const char *command);
void listBindings(FILE *out);

void installDefaultSet();
void installTrelkSet();
void installTcshSet();
void installWsSet();
// "trelk", "emacs" or "tcsh", "ws" or "vz" (any case): 0, or -1 for another
// name.
int installKeySet(const char *name);

// Completion menu classes.
enum MenuKeyClass : int {
    MENU_CANCEL = 0,
    MENU_PREVIOUS = 1,
    MENU_NEXT = 2,
    MENU_FIX = 3,
    MENU_DEFAULT = 4,
};
int menuKeyClass(int code);
// 0 done; 1 unknown key name; 2 unknown class name.
int setMenuKey(const char *keyName, const char *className);

// Start-up state: no bindings, default menu classes.
void resetBindings();

} // namespace trelk
