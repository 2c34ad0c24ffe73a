// The shell's table of built-in commands as start-up registers it.

#include "builtins/commands.h"
#include "command/builtin_table.h"
#include "command/lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace trelk {
namespace {

TEST(BuiltinCommands, TheThirtySixNamesAndNoOthersReachAHandler) {
    registerBuiltinCommands();
    const std::set<std::string> expected = {
        "alias", "cache", "chcp",   "bind",  "bindkey", "call",    "cd",      "cds",   "chdir",
        "dirs",  "echo",  "exec",   "exit",  "foreach", "history", "hotkey",  "lecho", "let",
        "ls",    "md",    "mode",   "mkdir", "open",    "option",  "pwd",     "popd",  "pushd",
        "rem",   "rd",    "rehash", "rmdir", "set",     "source",  "unalias", "ver",   "which"};
    std::set<std::string> registered;
    // A row with a null name ends the table. Comparing the collected set with the expected one
    // finds missing names as well as additional ones.
    for (const Command *row = builtinTable(); row->name != nullptr; ++row)
        registered.insert(row->name);
    EXPECT_EQ(registered, expected);
    for (const std::string &name : expected) {
        // Looks each name up the way a parsed word is, by length and start, so a row that is
        // listed but cannot be found fails too.
        const Command *row = findBuiltin(Word{static_cast<int>(name.size()), name.c_str()});
        // Must stop the test on null, since the row is dereferenced next.
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->name, name);
        EXPECT_NE(row->handler, nullptr) << name;
    }
    // Registering again changes nothing.
    const Command *table = builtinTable();
    // The same address afterwards shows that the second call did not put another table in place.
    registerBuiltinCommands();
    EXPECT_EQ(builtinTable(), table);
}

} // namespace
} // namespace trelk
