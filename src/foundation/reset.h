#pragma once
// Every unit that keeps process state registers the function that returns
// that state to what a fresh process has; resetProcessState runs them all.
// Tests use it to start each case from a fresh process.
//
// A unit registers once, at namespace scope in its own file:
//     TRELK_RESET(Layer::command, resetAliases);
// Resets run from the lowest folder up, so that a reset may rely on the
// units below it being fresh already.
//
// A registration is a constant entry that the linker gathers with the others
// into one section: nothing runs for it while the program starts.

namespace trelk {

enum class Layer {
    foundation,
    platform,
    files,
    command,
    interpreter,
    editor,
    builtins,
    session,
    processor
};

using ResetFunction = void (*)();

struct ResetEntry {
    Layer layer;
    ResetFunction reset;
};

// Runs every registered reset, foundation first.
void resetProcessState();

} // namespace trelk

#define TRELK_RESET_JOIN2(a, b) a##b
#define TRELK_RESET_JOIN(a, b) TRELK_RESET_JOIN2(a, b)
#define TRELK_RESET(layer, reset)                                                                  \
    [[gnu::used, gnu::section("trelk_resets"),                                                     \
      gnu::aligned(alignof(::trelk::ResetEntry))]] static const ::trelk::ResetEntry                \
    TRELK_RESET_JOIN(resetEntry, __LINE__) = {layer, reset}
