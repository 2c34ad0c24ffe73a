#pragma once
// The colours of `ls`: twelve strings named by two-letter codes, with
// built-in defaults that LS_COLORS may replace. A coloured item is written as
// the left code, the colour, the right code, the item and the end code.

#include <cstdio>
#include <string>

namespace trelk {

// In the order of the table, which is the order codes are looked up in.
enum LsColor {
    LS_LEFT,       // lc: written before a colour
    LS_RIGHT,      // rc: written after a colour
    LS_END,        // ec: resets the colour
    LS_FILE,       // fi
    LS_DIRECTORY,  // di
    LS_SYSTEM,     // sy
    LS_READONLY,   // ro
    LS_HIDDEN,     // hi
    LS_EXECUTABLE, // ex
    LS_COMMENT,    // cm: comment text of the long format
    LS_LONGNAME,   // ln: long-name text of the long format
    LS_SUBJECT,    // sj: subject text of the long format
    LS_COLOR_COUNT
};

// The string in use for a code.
const std::string &lsColor(LsColor which);

// Reads a list of CODE=value entries separated by `:` (codes in either
// case; values with \e, \NNN octal, \xHH hex and \c escapes). The codes
// that other programs' LS_COLORS holds (rs, no, mh, pi, so, do, bd, cd, or,
// mi, su, sg, ca, tw, ow, st, cl) and `*.ext=value` entries are taken and
// ignored; empty entries are skipped. Parsing stops at an unknown code with
// "LS_COLORS: xy: Bad code name", and at an entry that is not CODE=value
// with "LS_COLORS: ENTRY: Bad entry", on standard output; entries before it
// stay in force. The message comes once for one text, not on every `ls`.
// Null changes nothing.
void readLsColors(const char *text);

// Writes lc, the colour and rc.
void startLsColor(FILE *out, LsColor which);
// Writes ec.
void endLsColor(FILE *out);

// Start-up state: every string its default.
void resetLsColors();

} // namespace trelk
