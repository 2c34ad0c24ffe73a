/*
 * Turns the words of three commands into calls on the line editor's binding tables and its
 * failures into error reports. Each handler unquotes its arguments into buffers of its own and
 * passes them on; no state is kept here. The editor's return codes decide which word is blamed,
 * the key or the function.
 */
#include "builtins/bind.h"

#include "command/lexer.h"
#include "command/output_stream.h"
#include "editor/bindings.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"

namespace trelk {

namespace {

struct KeySetName {
    const char *name;
    const char *description;
};

// Used for the listing only: installKeySet decides which names are accepted, so a row added here
// does not create a key set.
const KeySetName keySets[] = {
    {"trelk", "like tcsh but ^P,^N like Vz."},
    {"emacs", "key-bindings like emacs"},
    {"tcsh", "same as emacs"},
    {"ws", "key-bindings like wordstar"},
    {"vz", "same as ws"},
};

} // namespace

int bindCommand(FILE *, Parameter &param) {
    if (param.argc < 2) {
        FILE *out = commandOutput(param, "trelk");
        if (out == nullptr)
            return 1;
        for (const KeySetName &set : keySets)
            std::fprintf(out, "%s\t: %s\n", set.name, set.description);
        return 0;
    }
    StrBuffer name;
    copyArgument(param, 1, name, 0);
    if (installKeySet(name.text()) != 0) {
        reportError(ERR_BAD_KEYSET_NAME, name.text());
        return 1;
    }
    return 0;
}

int bindkeyCommand(FILE *, Parameter &param) {
    // A key without a function also gives the listing.
    if (param.argc < 3) {
        FILE *out = commandOutput(param, "trelk");
        if (out == nullptr)
            return 1;
        listBindings(out);
        return 0;
    }
    StrBuffer key, function;
    copyArgument(param, 1, key, 0);
    copyArgument(param, 2, function, 0);
    // A bad key name ends the command here; other failures go on to the menu classes, so an
    // editing function takes precedence over a menu class of the same name.
    switch (bindFunction(key.text(), function.text())) {
    case 0:
        return 0;
    case 1:
        reportError(ERR_BAD_KEY_NAME, key.text());
        return 1;
    default:
        break;
    }
    // Not an editing function: perhaps a class of the completion menu.
    switch (setMenuKey(key.text(), function.text())) {
    case 0:
        return 0;
    case 1:
        reportError(ERR_BAD_KEY_NAME, key.text());
        return 1;
    default:
        reportError(ERR_BAD_FUNCTION_NAME, function.text());
        return 2;
    }
}

int hotkeyCommand(FILE *, Parameter &param) {
    // Too few arguments return 2 without a message.
    if (param.argc < 3)
        return 2;
    StrBuffer key, command;
    copyArgument(param, 1, key, 0);
    copyArgument(param, 2, command, 0);
    if (bindHotkey(key.text(), command.text()) != 0) {
        reportError(ERR_BAD_KEY_NAME, key.text());
        return 1;
    }
    return 0;
}

} // namespace trelk
