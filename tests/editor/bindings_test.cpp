// Key names, the function-name table, the built-in key sets, binding by
// name, listings and the menu key classes.

#include "editor/bindings.h"
#include "editor/key_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trelk {
namespace {

// Bindings are global state shared by every test in the process. Resetting before and after gives
// each test the same start and leaves nothing behind for tests outside this fixture.
class Bindings : public ::testing::Test {
  protected:
    void SetUp() override { resetBindings(); }
    void TearDown() override { resetBindings(); }

    static std::string listing() {
        char *bytes = nullptr;
        size_t size = 0;
        // The stream sets the pointer and the size only when it is flushed or closed, so it must
        // be closed before they are read. The buffer is then the caller's to free, after its text
        // has been copied.
        FILE *out = open_memstream(&bytes, &size);
        listBindings(out);
        std::fclose(out);
        std::string text(bytes, size);
        std::free(bytes);
        return text;
    }
};

// Looking up each row by its own name checks the table's order, which the search depends on. Codes
// are compared, not row addresses.
TEST_F(Bindings, EveryKeyNameIsFoundInAnyCase) {
    int count = 0;
    const KeyName *table = keyNameTable(&count);
    EXPECT_EQ(count, 182);
    for (int i = 0; i < count; ++i) {
        const KeyName *row = findKeyName(table[i].name);
        ASSERT_NE(row, nullptr) << table[i].name << ": the table is out of order";
        EXPECT_EQ(row->code, table[i].code) << table[i].name;
    }
    for (const char *name : {"CTRL_A", "ctrl_a", "Ctrl_A", "cTRL_a"}) {
        ASSERT_NE(findKeyName(name), nullptr) << name;
        EXPECT_EQ(findKeyName(name)->code, 1);
    }
    // The beginning of a valid name is not enough; the whole name has to match.
    EXPECT_EQ(findKeyName("CTRL_"), nullptr);
    EXPECT_EQ(findKeyName("NO_SUCH_KEY"), nullptr);
}

// Several names can share one code, and the reverse lookup returns the first in table order.
// ENTER, for example, also means 13, but the name given back is CTRL_M.
TEST_F(Bindings, NameOfACodeIsItsFirstRow) {
    struct Case {
        int code;
        const char *name;
    } cases[] = {{13, "CTRL_M"}, {8, "BACKSPACE"},        {9, "CTRL_I"},          {10, "CTRL_J"},
                 {301, "ALT_X"}, {127, "CTRL_BACKSPACE"}, {31, "CTRL_UNDERSCORE"}};
    for (const Case &c : cases) {
        ASSERT_NE(keyNameOf(c.code), nullptr) << c.code;
        EXPECT_STREQ(keyNameOf(c.code)->name, c.name);
    }
    EXPECT_EQ(keyNameOf(0x10041), nullptr);
}

// Functions are compared because different names may lead to the same one: ACCEPT_LINE, in either
// case, finds newline, and up_history finds previous_history.
TEST_F(Bindings, EveryFunctionNameIsFound) {
    int count = 0;
    const FunctionName *table = functionNameTable(&count);
    EXPECT_EQ(count, 45);
    for (int i = 0; i < count; ++i) {
        const FunctionName *row = findFunctionName(table[i].name);
        ASSERT_NE(row, nullptr) << table[i].name;
        EXPECT_EQ(row->function, table[i].function) << table[i].name;
    }
    EXPECT_EQ(findFunctionName("ACCEPT_LINE")->function, edit::newline);
    EXPECT_EQ(findFunctionName("up_history")->function, edit::previous_history);
    EXPECT_EQ(findFunctionName("abort"), nullptr) << "only in the built-in sets";
    // Like abort, swapchars is bound by the trelk set but has no name in this table, so it cannot
    // be looked up by name.
    EXPECT_EQ(findFunctionName("swapchars"), nullptr);
}

// Each row installs its set over the previous one without a reset, so a set must replace what the
// last one bound. Key 16 shows this: it means vz_prev_history in the trelk set, previous_history
// in tcsh and paste in ws.
TEST_F(Bindings, KeySetsBindTheirKeys) {
    struct Case {
        void (*install)();
        int code;
        EditorFunction function;
    } cases[] = {
        {installTrelkSet, 16, edit::vz_prev_history},
        {installTrelkSet, 4, edit::delete_char_or_list},
        {installTrelkSet, 3, edit::abort},
        {installTrelkSet, 328, edit::vz_prev_history},
        {installTrelkSet, 258, edit::mark},
        {installTrelkSet, 20, edit::swapchars},
        {installTcshSet, 16, edit::previous_history},
        {installTcshSet, 14, edit::next_history},
        {installWsSet, 5, edit::vz_prev_history},
        {installWsSet, 4, edit::forward_char},
        {installWsSet, 19, edit::backward_char},
        {installWsSet, 1, edit::backward_word},
        {installWsSet, 16, edit::paste},
        {installDefaultSet, 1, edit::self_insert},
        {installDefaultSet, 13, edit::newline},
        {installDefaultSet, 27, edit::kill_whole_line},
    };
    for (const Case &c : cases) {
        c.install();
        EXPECT_EQ(functionOf(c.code), c.function) << c.code;
    }
    EXPECT_EQ(functionOf(0x10041), nullptr) << "characters are never looked up";
}

TEST_F(Bindings, WordEditingAndUndoKeysAreBoundInEveryKeySet) {
    struct Case {
        int code;
        EditorFunction function;
    } cases[] = {
        {270, edit::backward_kill_word},
        {127, edit::backward_kill_word},
        {288, edit::kill_word},
        {31, edit::undo},
        {26, edit::undo},
        {371, edit::backward_word},
        {372, edit::forward_word},
    };
    // The sets are installed one after another, and the same seven keys must hold in all four.
    for (void (*install)() : {installDefaultSet, installTrelkSet, installTcshSet, installWsSet}) {
        install();
        for (const Case &c : cases)
            EXPECT_EQ(functionOf(c.code), c.function) << c.code;
    }
    for (const char *name : {"backward_kill_word", "kill_word", "undo", "redo"})
        EXPECT_NE(findFunctionName(name), nullptr) << name;
    // The loop ended with the ws set, so the default set is installed again to get the "(default)"
    // labels expected below. Function names are padded to eight characters, so "undo" is followed
    // by extra spaces while "kill_word" simply runs over.
    installDefaultSet();
    std::string listed = listing();
    for (const char *line :
         {"backward_kill_word : ALT_BACKSPACE(default)\n",
          "backward_kill_word : CTRL_BACKSPACE(default)\n", "kill_word : ALT_D(default)\n",
          "undo     : CTRL_UNDERSCORE(default)\n", "undo     : CTRL_Z(default)\n",
          "forward_word : CTRL_RIGHT(default)\n"})
        EXPECT_NE(listed.find(line), std::string::npos) << line << listed;
    // A binding made by name replaces the one from the key set, and the key name may be in lower
    // case.
    ASSERT_EQ(bindFunction("ctrl_underscore", "redo"), 0);
    EXPECT_EQ(functionOf(31), edit::redo);
}

// Set names ignore case, emacs and tcsh name one set, and ws and vz another. An unknown name is
// answered with -1.
TEST_F(Bindings, KeySetsByName) {
    for (const char *name : {"trelk", "TRELK"}) {
        ASSERT_EQ(installKeySet(name), 0);
        EXPECT_EQ(functionOf(16), edit::vz_prev_history);
    }
    for (const char *name : {"emacs", "tcsh"}) {
        ASSERT_EQ(installKeySet(name), 0);
        EXPECT_EQ(functionOf(16), edit::previous_history);
    }
    for (const char *name : {"ws", "vz"}) {
        ASSERT_EQ(installKeySet(name), 0);
        EXPECT_EQ(functionOf(5), edit::vz_prev_history);
    }
    EXPECT_EQ(installKeySet("vi"), -1);
}

// A binding belongs to the key's code, 13 here, and so holds for CTRL_M as well. The result is 0
// for success, 1 for an unknown key and 2 for an unknown function, and a failed call leaves the
// old binding in place.
TEST_F(Bindings, BindingEnterAlsoBindsItsOtherNames) {
    installTrelkSet();
    ASSERT_EQ(bindFunction("enter", "kill_line"), 0);
    EXPECT_EQ(functionOf(13), edit::kill_line);
    // A key bound by hand is listed without a set name in parentheses, and as ENTER although it
    // was given in lower case.
    EXPECT_NE(listing().find("kill_line : ENTER\n"), std::string::npos) << "the table's spelling";
    EXPECT_EQ(bindFunction("NO_KEY", "kill_line"), 1);
    EXPECT_EQ(bindFunction("ENTER", "no_function"), 2);
    EXPECT_EQ(functionOf(13), edit::kill_line) << "unchanged after a failure";
    installTrelkSet();
    EXPECT_EQ(functionOf(13), edit::newline) << "a set replaces what was bound";
}

// The label after a key names the set it came from. With the ws set installed, ENTER is still
// marked default, so that set builds on the default bindings and overrides only some of them.
TEST_F(Bindings, ListingShowsLabelsKeysAndSets) {
    installWsSet();
    std::string text = listing();
    EXPECT_NE(text.find("vz_prev_history (vz) : CTRL_E(ws)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("newline  : ENTER(default)\n"), std::string::npos) << text;
    EXPECT_EQ(bindHotkey("F5", "dir /w"), 0);
    EXPECT_NE(listing().find("F5       : hotkey to call \"dir /w\".\n"), std::string::npos);
    // 319 is the code of F5. The key now carries a command string, so a caller that gets null here
    // cannot conclude that the key is free.
    EXPECT_EQ(functionOf(319), nullptr) << "a hot key runs no function";
    EXPECT_EQ(bindHotkey("F99", "x"), 1);
}

// The classes decide what a key does in a completion menu and are kept apart from the editing
// functions. A key without a class of its own, such as a letter, falls into MENU_DEFAULT.
TEST_F(Bindings, MenuKeyClasses) {
    EXPECT_EQ(menuKeyClass(27), MENU_CANCEL);
    EXPECT_EQ(menuKeyClass(270), MENU_PREVIOUS);
    EXPECT_EQ(menuKeyClass(9), MENU_NEXT);
    EXPECT_EQ(menuKeyClass(10), MENU_FIX);
    EXPECT_EQ(menuKeyClass('a'), MENU_DEFAULT);
    struct Case {
        const char *name;
        int cls;
    } cases[] = {{"complete_cancel", 0},
                 {"complete_prev", 1},
                 {"complete_next", 2},
                 {"complete_fix", 3},
                 {"COMPLETE_DEFAULT", 4}};
    // F3, code 317, is given a new class each time round, so a later call must override the
    // earlier one. The names ignore case and stand for the numbers 0 to 4.
    for (const Case &c : cases) {
        ASSERT_EQ(setMenuKey("F3", c.name), 0) << c.name;
        EXPECT_EQ(menuKeyClass(317), c.cls);
    }
    EXPECT_EQ(setMenuKey("F99", "complete_fix"), 1);
    EXPECT_EQ(setMenuKey("F3", "complete_all"), 2);
    // The loop left F3 at the default class, where a reset could not be noticed. Giving it another
    // class first makes the check after installTrelkSet meaningful.
    setMenuKey("F3", "complete_fix");
    installTrelkSet();
    EXPECT_EQ(menuKeyClass(317), MENU_FIX) << "key sets leave the menu classes alone";
}

} // namespace
} // namespace trelk
