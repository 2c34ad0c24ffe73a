#pragma once
// The shell's named option flags. Each is a plain int that the code which
// honours it reads directly (opt::debug, opt::noclobber, ...); this unit owns
// the table that maps names to them.

namespace trelk {

// Every option in table order, as X(name, default on, value when on, value
// when off). The declarations below, the variables and the table that
// `option` lists all come from this one list. complete_tail_slash holds the
// separator character: '/' on, '\\' off.
// clang-format off
#define TRELK_OPTIONS(X) \
    X(amp_detach, false, 1, 0) \
    X(amp_start, true, 1, 0) \
    X(anywhere_history, false, 1, 0) \
    X(auto_close, true, 1, 0) \
    X(backquote, true, 1, 0) \
    X(backquote_in_quote, false, 1, 0) \
    X(beep, true, 1, 0) \
    X(cd_goto_home, false, 1, 0) \
    X(cmdlike_crlf, false, 1, 0) \
    X(complete_etc, false, 1, 0) \
    X(complete_hidden, false, 1, 0) \
    X(complete_tail_slash, false, '/', '\\') \
    X(complete_tilda, false, 1, 0) \
    X(ctrl_d_eof, false, 1, 0) \
    X(debug, false, 1, 0) \
    X(direct_key, false, 1, 0) \
    X(dots, true, 1, 0) \
    X(echo, false, 1, 0) \
    X(esc_key_sequences, false, 1, 0) \
    X(history_in_doublequote, false, 1, 0) \
    X(honest, false, 1, 0) \
    X(icanna, false, 1, 0) \
    X(ignore_cases, true, 1, 0) \
    X(noclobber, false, 1, 0) \
    X(printexitvalue, false, 1, 0) \
    X(prompt_even_piped, true, 1, 0) \
    X(script, true, 1, 0) \
    X(script_cache, true, 1, 0) \
    X(semicolon, true, 1, 0) \
    X(single_quote, false, 1, 0) \
    X(slash_to_backslash_after_tilda, true, 1, 0) \
    X(sos, false, 1, 0) \
    X(tilda_home, true, 1, 0) \
    X(tilda_without_root, false, 1, 0) \
    X(vio, true, 1, 0)
// clang-format on

namespace opt {
#define TRELK_DECLARE_OPTION(name, on, onValue, offValue) extern int name;
TRELK_OPTIONS(TRELK_DECLARE_OPTION)
#undef TRELK_DECLARE_OPTION
} // namespace opt

struct OptionRow {
    const char *name;
    int *variable;
    int onValue;
    int offValue;
};

// The table in its order, ended by a row with a null name.
const OptionRow *optionTable();

// 0 when the option was found and set, -1 when no option has that name
// (names compare without regard to ASCII case).
int setOption(const char *name, bool on);

bool optionIsOn(const OptionRow &row);

// Every option back to its default.
void resetOptions();

} // namespace trelk
