#pragma once
// The shell's named option flags. Each is a plain int that the code which
// honours it reads directly (opt::debug, opt::noclobber, ...); this unit owns
// the table that maps names to them.

#include <cstdio>

namespace trelk {

namespace opt {
extern int amp_detach;
extern int amp_start;
extern int anywhere_history;
extern int auto_close;
extern int backquote;
extern int backquote_in_quote;
extern int beep;
extern int cd_goto_home;
extern int cmdlike_crlf;
extern int complete_etc;
extern int complete_hidden;
extern int complete_tail_slash; // holds the separator character: '/' on, '\\' off
extern int complete_tilda;
extern int ctrl_d_eof;
extern int debug;
extern int direct_key;
extern int dots;
extern int echo;
extern int esc_key_sequences;
extern int history_in_doublequote;
extern int honest;
extern int icanna;
extern int ignore_cases;
extern int noclobber;
extern int printexitvalue;
extern int prompt_even_piped;
extern int script;
extern int script_cache;
extern int semicolon;
extern int single_quote;
extern int slash_to_backslash_after_tilda;
extern int sos;
extern int tilda_home;
extern int tilda_without_root;
extern int vio;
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
