/*
 * Answers a help or version request from the argument list alone and lays out the help text.
 * shellMain calls informationRequest before runShell, then prints either usageText() or
 * VERSION_LINE and exits. The scan has to step over option values and stop at a command line just
 * as the argument parser does, or a word meant as data would be taken for a request. The text is
 * made from a fixed head, a table of rows aligned at run time, and a fixed tail.
 */
#include "session/usage.h"

#include <algorithm>
#include <cstring>

namespace trelk {

const char *const VERSION_LINE = "trelk 1.62++ (compiled on Aug 20 2000)\n";

namespace {

// An empty form continues the meaning of the row above it; usageText still pads it, so the
// continued text lines up.
struct UsageRow {
    const char *form;
    const char *meaning;
};

const UsageRow usageRows[] = {
    {"-c LINE", "run LINE, then exit with its result (also -C, -e)"},
    {"-c WORD WORD...", "run the words joined by blanks, a word holding a blank or"},
    {"", "^ ! & | < > ( ) ; % ` \" quoted (one of & | < > ( ) alone is"},
    {"", "an operator), then exit with the result"},
    {"-k LINE", "run LINE, then go on as usual (also -K; words as for -c)"},
    {"-g COLSxROWS", "set the console size (80 to 200 columns, 20 to 100 rows)"},
    {"-h DIRECTORY", "set HOME to DIRECTORY"},
    {"--NAME, --NAME+", "turn option NAME on (the `option` command lists the options)"},
    {"--NAME-", "turn option NAME off"},
    {"-z, -Z", "use the vz key bindings"},
    {"-f", "run no start-up file"},
    {"-q", "show no banner"},
    {"-v", "set the verbose flag (nothing reads it)"},
    {"-l, -i", "taken as POSIX callers pass them; -lc, -ic, -ilc act as -c"},
    {"DIRECTORY", "start in DIRECTORY (drive letters as TRELKDRIVES maps them)"},
    {"--help", "print this summary and exit"},
    {"--version", "print the version and exit"},
};

const char *const usageHead = "usage: trelk [OPTION...] [DIRECTORY] [-c LINE | -k LINE]\n"
                              "\n"
                              "Options (after -c, -C, -e, -k or -K none is examined):\n";

const char *const usageTail =
    "\n"
    "Without -c the shell reads lines from the terminal with its line editor,\n"
    "or one after the other from standard input when that is not a terminal.\n"
    "\n"
    "Start-up file: the first of .trelk, _trelk and trelk.rc in the current\n"
    "directory, else in HOME; one that another user owns, or that group or\n"
    "others may write, is not run.\n"
    "\n"
    "Exit status: that of the -c line, the N of `exit N`, else 0. A result\n"
    "outside 0..255 is taken modulo 256 (-1 is 255), except that a non-zero\n"
    "result that would read as 0 is 255. Ctrl+C ends a -c line or a script\n"
    "and the shell by SIGINT (130 to a POSIX shell).\n"
    "\n"
    "Commands other than built-ins run through trelk-cmd (trelk-cmd --help),\n"
    "found along PATH or beside trelk. Programs and batch files are searched in\n"
    "the current directory first, then along PATH; with TRELKPATHONLY set to a\n"
    "non-empty value only PATH is searched (a `.` in PATH still means the\n"
    "current directory), so that a program planted in a directory does not\n"
    "run when its name is typed there.\n"
    "\n"
    "The Japanese input method starts only when CANTRELK is set, HOME/.canna\n"
    "exists, or the code page or locale is Japanese.\n"
    "\n"
    "Documentation: man trelk, man trelk-cmd, and share/doc/trelk under the\n"
    "installation prefix.\n";

// Options whose value is the next argument, as the parser takes them.
bool takesValue(const char *arg) {
    // A bare -g takes the next argument, while -g80x25 carries its value itself. For h only the
    // first letter counts. A lone "-" fails both tests, and "--help" has a second dash where the
    // letter would be.
    return arg[1] == 'h' || (arg[1] == 'g' && arg[2] == '\0');
}

} // namespace

InformationRequest informationRequest(int argc, char *const *argv) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-')
            continue;
        // strchr also finds the terminating NUL of its string, so without the first test a lone
        // "-" would end the scan here.
        if (arg[1] != '\0' && std::strchr("cCekK", arg[1]) != nullptr)
            return INFO_NONE; // the rest is a command line
        if (std::strcmp(arg, "--help") == 0)
            return INFO_HELP;
        if (std::strcmp(arg, "--version") == 0)
            return INFO_VERSION;
        // In `-h --help` the second word is the directory, not a request. When the option comes
        // last, i passes argc and the loop simply ends.
        if (takesValue(arg))
            ++i;
    }
    return INFO_NONE;
}

std::string usageText() {
    std::string text = usageHead;
    size_t width = 0;
    for (const UsageRow &row : usageRows)
        width = std::max(width, std::strlen(row.form));
    for (const UsageRow &row : usageRows) {
        text += "  ";
        text += row.form;
        // The count never falls below two, as width is the longest form. That is 15 here, so "-f"
        // gets 15 blanks and each meaning starts after 19 characters, the indent included.
        text.append(width + 2 - std::strlen(row.form), ' ');
        text += row.meaning;
        text += '\n';
    }
    return text + usageTail;
}

} // namespace trelk
