#pragma once
// The prompt language: a template such as "$p$g" turned into the text shown
// before each interactive line. `$` and a code character stand for
// punctuation, the date and time, the drive and directory (also abbreviated
// with `~` and with long names), the system version, the history number, the
// last exit value, and two codes that draw a line on the top row of the
// screen: the status line `$I` and the drive line `${CD}`.
//
// Names read from the disk or from attributes are shown with every control
// character as a caret and a letter (escape as ^[), so that a directory name
// cannot send the terminal a sequence of its own.

#include <ctime>
#include <string>

namespace trelk {

struct prompt_result {
    // 1 when the template drew a status line ($I) or a drive line (${...}):
    // the top row is then taken.
    unsigned char status_drawn = 0;
    std::string text;
};

// Expands the template into result, replacing what it held.
void expand_prompt(prompt_result &result, const char *templateText);

// HOME in the canonical form of a current directory ("C:/home/u" when the
// host path lies under drive C), or empty when HOME is unset or empty. A
// HOME that begins with one separator is a host path.
std::string homeDirectory();

// The path with the canonical form of HOME at its start replaced by `~`
// (letter case and the kind of separator do not matter; the match need not
// end at a separator, so HOME C:/home shows C:/homework as ~work). Empty when
// HOME is unset or empty, or is no prefix of the path.
std::string home_abbreviation(const char *path);

// Appends the current directory with long names: each component as its
// .LONGNAME attribute gives it, else as it is called on disk. Only the drive
// and its colon when the directory cannot be read.
void long_name_directory(std::string &out);

// Appends the text with every byte below 32 and DEL shown as a caret and
// the byte plus 64 (DEL as ^?), and in UTF-8 every control from U+0080 to
// U+009F as a question mark.
void appendVisible(std::string &out, const char *text);

// Tests fix the clock of $D and $T with a broken-down local time; null goes
// back to the real clock.
void setPromptTime(const std::tm *fixed);

} // namespace trelk
