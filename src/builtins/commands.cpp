#include "builtins/commands.h"

#include <cstdio>

#include "builtins/alias.h"
#include "builtins/bind.h"
#include "builtins/cache.h"
#include "builtins/directory.h"
#include "builtins/echo_set.h"
#include "builtins/foreach.h"
#include "builtins/history.h"
#include "builtins/let.h"
#include "builtins/ls.h"
#include "builtins/mkdir.h"
#include "builtins/mode_exec.h"
#include "builtins/option.h"
#include "builtins/source.h"
#include "builtins/which_open_chcp.h"
#include "command/builtin_table.h"
#include "command/lexer.h"
#include "files/command_cache.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/number.h"
#include "state/exit_value.h"
#include "state/variables.h"

namespace trelk {

namespace {

// `exit N` leaves with N; a word that is no whole number is reported and
// leaves with 1, so that a script that asked to stop does stop, and not with
// success.
int exitCommand(FILE *, Parameter &param) {
    if (param.argc < 2) {
        setExitCode(0);
        return RESULT_LEAVE_SHELL;
    }
    StrBuffer word;
    copyArgument(param, 1, word, 0);
    const char *p = word.text();
    if (*p == '-' || *p == '+')
        ++p;
    bool number = *p != '\0';
    for (; *p != '\0'; ++p)
        number = number && *p >= '0' && *p <= '9';
    if (!number) {
        reportError(ERR_BAD_PARAMETER, "exit", word.text());
        setExitCode(1);
    } else {
        setExitCode(decimalPrefix(word.text()));
    }
    return RESULT_LEAVE_SHELL;
}

// Its words and redirections are parsed but never used or opened.
int remCommand(FILE *, Parameter &) {
    return 0;
}

// Prints the shell's version and declines, so that the processor's own
// version follows.
int verCommand(FILE *, Parameter &) {
    // Its own line, so that the processor's version starts on the next.
    std::fputs("Trelk Shell is 1.62++\ncompiled on Aug 20 2000\n", stdout);
    std::fflush(stdout);
    return RESULT_DECLINED;
}

// The stored order matters only for the chains of the hash table. One row
// per line, so that pointing a name at its handler is a one-line change.
// clang-format off
const Command commands[] = {
    {"alias", aliasCommand},
    {"cache", cacheCommand},
    {"chcp", chcpCommand},
    {"bind", bindCommand},
    {"bindkey", bindkeyCommand},
    {"call", sourceCommand},
    {"cd", cdCommand},
    {"cds", cdCommand},
    {"chdir", cdCommand},
    {"dirs", dirsCommand},
    {"echo", echoCommand},
    {"exec", execCommand, true},
    {"exit", exitCommand},
    {"foreach", foreachCommand},
    {"history", history_command},
    {"hotkey", hotkeyCommand},
    {"lecho", lechoCommand},
    {"let", letCommand},
    {"ls", lsCommand},
    {"md", mkdirCommand},
    {"mode", modeCommand},
    {"mkdir", mkdirCommand},
    {"open", openCommand},
    {"option", optionCommand},
    {"pwd", pwdCommand},
    {"popd", popdCommand},
    {"pushd", pushdCommand},
    {"rem", remCommand, true},
    {"rd", rmdirCommand},
    {"rehash", rehashCommand},
    {"rmdir", rmdirCommand},
    {"set", setCommand, true},
    {"source", sourceCommand},
    {"unalias", unaliasCommand},
    {"ver", verCommand, true},
    {"which", whichCommand},
    {nullptr, nullptr},
};
// clang-format on

} // namespace

void registerBuiltinCommands() {
    if (builtinTable() != commands)
        registerBuiltins(commands);
    // The command-name cache reads its lists as every setting is read:
    // shell variables first.
    setCommandCacheLookup(getVariable);
}

} // namespace trelk
