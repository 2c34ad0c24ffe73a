#include "foundation/options.h"

#include "foundation/multibyte.h"

namespace trelk {

namespace opt {
int amp_detach, amp_start, anywhere_history, auto_close, backquote, backquote_in_quote, beep,
    cd_goto_home, cmdlike_crlf, complete_etc, complete_hidden, complete_tail_slash, complete_tilda,
    ctrl_d_eof, debug, direct_key, dots, echo, esc_key_sequences, history_in_doublequote, honest,
    icanna, ignore_cases, noclobber, printexitvalue, prompt_even_piped, script, script_cache,
    semicolon, single_quote, slash_to_backslash_after_tilda, sos, tilda_home, tilda_without_root,
    vio;
} // namespace opt

namespace {

struct OptionDefault {
    OptionRow row;
    bool on;
};

#define TRELK_OPTION(name, on)                                                                     \
    { {#name, &opt::name, 1, 0}, on }

const OptionDefault defaults[] = {
    TRELK_OPTION(amp_detach, false),
    TRELK_OPTION(amp_start, true),
    TRELK_OPTION(anywhere_history, false),
    TRELK_OPTION(auto_close, true),
    TRELK_OPTION(backquote, true),
    TRELK_OPTION(backquote_in_quote, false),
    TRELK_OPTION(beep, true),
    TRELK_OPTION(cd_goto_home, false),
    TRELK_OPTION(cmdlike_crlf, false),
    TRELK_OPTION(complete_etc, false),
    TRELK_OPTION(complete_hidden, false),
    {{"complete_tail_slash", &opt::complete_tail_slash, '/', '\\'}, false},
    TRELK_OPTION(complete_tilda, false),
    TRELK_OPTION(ctrl_d_eof, false),
    TRELK_OPTION(debug, false),
    TRELK_OPTION(direct_key, false),
    TRELK_OPTION(dots, true),
    TRELK_OPTION(echo, false),
    TRELK_OPTION(esc_key_sequences, false),
    TRELK_OPTION(history_in_doublequote, false),
    TRELK_OPTION(honest, false),
    TRELK_OPTION(icanna, false),
    TRELK_OPTION(ignore_cases, true),
    TRELK_OPTION(noclobber, false),
    TRELK_OPTION(printexitvalue, false),
    TRELK_OPTION(prompt_even_piped, true),
    TRELK_OPTION(script, true),
    TRELK_OPTION(script_cache, true),
    TRELK_OPTION(semicolon, true),
    TRELK_OPTION(single_quote, false),
    TRELK_OPTION(slash_to_backslash_after_tilda, true),
    TRELK_OPTION(sos, false),
    TRELK_OPTION(tilda_home, true),
    TRELK_OPTION(tilda_without_root, false),
    TRELK_OPTION(vio, true),
};

#undef TRELK_OPTION

constexpr int OPTION_COUNT = sizeof defaults / sizeof defaults[0];

OptionRow table[OPTION_COUNT + 1];

bool fillTable() {
    for (int i = 0; i < OPTION_COUNT; ++i)
        table[i] = defaults[i].row;
    table[OPTION_COUNT] = {nullptr, nullptr, 0, 0};
    return true;
}

void applyDefaults() {
    for (const OptionDefault &d : defaults)
        *d.row.variable = d.on ? d.row.onValue : d.row.offValue;
}

// The variables hold their defaults before main() runs.
const bool initialised = (fillTable(), applyDefaults(), true);

} // namespace

const OptionRow *optionTable() {
    (void)initialised;
    return table;
}

bool optionIsOn(const OptionRow &row) {
    return *row.variable == row.onValue;
}

int setOption(const char *name, bool on) {
    for (const OptionRow *row = optionTable(); row->name != nullptr; ++row) {
        if (compareNoCase(row->name, name) == 0) {
            *row->variable = on ? row->onValue : row->offValue;
            return 0;
        }
    }
    return -1;
}

void resetOptions() {
    applyDefaults();
}

} // namespace trelk
