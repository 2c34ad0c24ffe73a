#include "interpreter/prompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "command/history_list.h"
#include "files/current_directory.h"
#include "files/extended_attributes.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "state/exit_value.h"
#include "state/screen_size.h"
#include "state/variables.h"

namespace trelk {

namespace {

bool clockFixed = false;
std::tm fixedTime;

// The status line's title: 64 columns.
const char TITLE[] = " Trelk Shell 1.62+  by the trelk developers, free to use/change ";
static_assert(sizeof TITLE - 1 == 64, "the status line's title has 64 columns");

bool isControl(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
}

void appendCaret(std::string &out, char c) {
    out += '^';
    out += c == 127 ? '?' : static_cast<char>(c + 64);
}

void appendNumber(std::string &out, long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", value);
    out += digits;
}

std::tm localNow() {
    if (clockFixed)
        return fixedTime;
    std::time_t now = std::time(nullptr);
    std::tm t;
    if (localtime_r(&now, &t) == nullptr)
        std::memset(&t, 0, sizeof t);
    return t;
}

void appendDate(std::string &out) {
    std::tm t = localNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    out += text;
}

void appendTime(std::string &out) {
    std::tm t = localNow();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    out += text;
}

// "The Linux Version is 6.18": the system's name and the first two numbers
// of its release.
void appendVersion(std::string &out) {
    char name[128], release[128];
    if (platform::systemName(name, sizeof name, release, sizeof release) != 0)
        return;
    char *rest = release;
    long major = std::strtol(release, &rest, 10);
    long minor = 0;
    if (*rest == '.')
        minor = std::strtol(rest + 1, nullptr, 10);
    out += "The ";
    out += name;
    out += " Version is ";
    appendNumber(out, major);
    out += '.';
    appendNumber(out, minor);
}

void appendDirectory(std::string &out) {
    char cwd[CURRENT_DIRECTORY_SIZE];
    current_directory(cwd);
    appendVisible(out, cwd);
}

void appendHomeDirectory(std::string &out) {
    char cwd[CURRENT_DIRECTORY_SIZE];
    current_directory(cwd);
    std::string abbreviated = home_abbreviation(cwd);
    appendVisible(out, abbreviated.empty() ? cwd : abbreviated.c_str());
}

void appendStatusLine(std::string &out) {
    out += "\x1b[s\x1b[1;44;37m\x1b[H";
    // Cut in a narrow window: a title that wrapped would be erased into the
    // second row by the erase that follows.
    int width = screenWidth() - 1;
    if (width < 0)
        width = 0;
    out.append(TITLE, static_cast<size_t>(width < 64 ? width : 64));
    out += "\x1b[K\x1b[u\x1b[0m";
}

// The drive line for the letters from p on; returns the position after the
// closing brace (or the end of the template). Every drive gets its letter on
// red (the current one) or blue and its current directory; the line never
// reaches the last column, so that the terminal never wraps it into the row
// below.
const char *appendDriveLine(std::string &out, const char *p) {
    out += "\x1b[s\x1b[H";
    const int width = screenWidth();
    const char current = platform::currentDrive();
    int column = 0;
    for (; *p != '\0' && *p != '}'; ++p) {
        if (!isAsciiLetter(*p))
            continue;
        char letter = toUpperChar(*p);
        if (!platform::isDriveMapped(letter))
            continue;
        if (column + 3 > width - 1)
            break;
        out += "\x1b[1;";
        out += letter == current ? "41" : "44";
        out += ";37m";
        out += letter;
        out += ':';
        column += 2;
        char dir[platform::MAX_PATH_LENGTH];
        if (platform::driveDirectory(letter, dir, sizeof dir) != platform::PATH_OK)
            dir[0] = '\0';
        std::string shown;
        appendVisible(shown, dir);
        int length = static_cast<int>(shown.size());
        if (column + length + 1 < width - 1) {
            out += shown;
            column += length;
            out += "\x1b[0m ";
            column += 1;
            continue;
        }
        // Cut: as much as leaves room for "..." and the blank.
        int start = column;
        for (const char *s = shown.c_str(); *s != '\0';) {
            int n = charLength(s);
            if (column + charColumns(s) > width - 5)
                break;
            out.append(s, static_cast<size_t>(n));
            column += charColumns(s);
            s += n;
        }
        if (start <= width - 8)
            out += "...";
        out += "\x1b[0m ";
        break;
    }
    while (*p != '\0' && *p != '}')
        ++p;
    out += "\x1b[K\x1b[u";
    return *p == '}' ? p + 1 : p;
}

// A value from an attribute: carriage returns dropped, a line feed as a
// blank (the name goes on one line), other control characters as carets.
void appendLongName(std::string &out, const char *value) {
    for (const char *p = value; *p != '\0'; ++p) {
        if (*p == '\r')
            continue;
        if (*p == '\n')
            out += ' ';
        else if (isControl(*p))
            appendCaret(out, *p);
        else
            out += *p;
    }
}

// The text with every `\\` as `/`; a double-byte character stays whole.
std::string forwardSlashes(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0';) {
        int n = charLength(p);
        if (n == 1 && *p == '\\')
            out += '/';
        else
            out.append(p, static_cast<size_t>(n));
        p += n;
    }
    return out;
}

} // namespace

void appendVisible(std::string &out, const char *text) {
    const char *end = text + std::strlen(text);
    const bool utf8 = utf8Characters();
    const char *run = text;
    const char *p = text;
    while (p < end) {
        unsigned codePoint = 0;
        int n = 0;
        if (isControl(*p)) {
            out.append(run, static_cast<size_t>(p - run));
            appendCaret(out, *p);
            run = ++p;
        } else if (utf8 && static_cast<unsigned char>(*p) == 0xC2 &&
                   (n = decodeUtf8(p, end, &codePoint)) == 2 && codePoint < 0xA0) {
            // A control of the upper range: as dangerous, and no caret form.
            out.append(run, static_cast<size_t>(p - run));
            out += '?';
            run = p += n;
        } else {
            ++p;
        }
    }
    out.append(run, static_cast<size_t>(p - run));
}

std::string homeDirectory() {
    const char *home = getVariable("HOME");
    if (home == nullptr || *home == '\0')
        return std::string();
    std::string path = forwardSlashes(home);
    char buffer[platform::MAX_PATH_LENGTH];
    // A HOME that begins with a separator is the host's own path, as the
    // host's login sets it, whatever drive is current.
    if (path[0] == '/' && path[1] != '/' &&
        platform::shellPathOf(path.c_str(), buffer, sizeof buffer) == platform::PATH_OK)
        path = buffer;
    if (platform::fullPath(path.c_str(), buffer, sizeof buffer) == platform::PATH_OK)
        return buffer;
    // An unmapped drive: the text with its separators made alike.
    return path;
}

std::string home_abbreviation(const char *path) {
    if (path == nullptr)
        return std::string();
    std::string canonical = homeDirectory();
    if (canonical.empty())
        return std::string();
    const char *h = canonical.c_str();
    const char *p = path;
    while (*h != '\0') {
        int n = charLength(h);
        if (n == 2) {
            if (p[0] != h[0] || p[1] != h[1])
                return std::string();
        } else {
            bool same = platform::isPathSeparator(*h) ? platform::isPathSeparator(*p)
                                                      : toLowerChar(*h) == toLowerChar(*p);
            if (!same || charLength(p) != 1)
                return std::string();
        }
        h += n;
        p += n;
    }
    return std::string("~") + p;
}

void long_name_directory(std::string &out) {
    char cwd[CURRENT_DIRECTORY_SIZE];
    bool readable = read_current_directory(cwd, sizeof cwd) == 0;
    const char *rest = cwd;
    std::string prefix;
    if (cwd[0] != '\0' && cwd[1] == ':') {
        prefix.assign(cwd, 2);
        rest = cwd + 2;
    }
    out += prefix;
    if (!readable)
        return;
    if (rest[0] == '/' && rest[1] == '\0') {
        out += '/';
        return;
    }
    // A host path while a drive is current needs its second separator.
    std::string partial = prefix.empty() && platform::currentDrive() != 0 ? "/" : prefix;
    const char *p = rest;
    while (*p != '\0') {
        while (platform::isPathSeparator(*p))
            ++p;
        if (*p == '\0')
            break;
        const char *start = p;
        while (*p != '\0' && !platform::isPathSeparator(*p))
            p += charLength(p);
        std::string name(start, static_cast<size_t>(p - start));
        partial += '/';
        partial += name;
        out += '/';
        HeapText longName(EACover::readString(partial.c_str(), ".LONGNAME"));
        if (longName && *longName != '\0')
            appendLongName(out, longName.get());
        else
            appendVisible(out, name.c_str());
    }
}

void setPromptTime(const std::tm *fixed) {
    clockFixed = fixed != nullptr;
    if (fixed != nullptr)
        fixedTime = *fixed;
}

namespace {
void resetPromptClock() {
    setPromptTime(nullptr);
}
} // namespace
TRELK_RESET(Layer::interpreter, resetPromptClock);

namespace {

// The text of one expansion so far.
struct Expansion {
    std::string out;
    unsigned char drawn = 0;   // a status or drive line took the top row
    bool onlyDirectory = true; // every code so far reads the directory at most
};

// What a code writes that is no fixed text; it gets the template after the
// code and returns where the expansion goes on.
using CodeWriter = const char *(*)(Expansion &, const char *rest);

struct PromptCode {
    char code;        // upper case
    const char *text; // written as it is, when there is no writer
    CodeWriter write;
    bool onlyDirectory; // its text changes with the current directory at most
};

// A code whose piece one of the append functions writes.
template <void (*append)(std::string &)> const char *writeWith(Expansion &x, const char *rest) {
    append(x.out);
    return rest;
}

const char *writeDrive(Expansion &x, const char *rest) {
    if (char drive = platform::currentDrive())
        x.out += drive;
    return rest;
}

const char *writeExitValue(Expansion &x, const char *rest) {
    appendNumber(x.out, lastExitValue());
    return rest;
}

const char *writeHistoryNumber(Expansion &x, const char *rest) {
    appendNumber(x.out, static_cast<long>(history_count()) + 1);
    return rest;
}

const char *writeStatusLine(Expansion &x, const char *rest) {
    appendStatusLine(x.out);
    x.drawn = 1;
    return rest;
}

const char *writeDriveLine(Expansion &x, const char *rest) {
    x.drawn = 1;
    return appendDriveLine(x.out, rest);
}

const char *writeTwoCharacterCode(Expansion &x, const char *rest);

// `$@` and `$ZV` are the volume label: there is none on this host.
constexpr PromptCode CODES[] = {
    {'$', "$", nullptr, true},
    {'_', "\n", nullptr, true},
    {'A', "&", nullptr, true},
    {'B', "|", nullptr, true},
    {'C', "(", nullptr, true},
    {'F', ")", nullptr, true},
    {'G', ">", nullptr, true},
    {'L', "<", nullptr, true},
    {'Q', "=", nullptr, true},
    {'S', " ", nullptr, true},
    {'E', "\x1b", nullptr, true},
    {'H', "\b", nullptr, true},
    {'D', nullptr, writeWith<appendDate>, false},
    {'T', nullptr, writeWith<appendTime>, false},
    {'N', nullptr, writeDrive, false},
    {'P', nullptr, writeWith<appendDirectory>, true},
    {'W', nullptr, writeWith<appendHomeDirectory>, false}, // and HOME
    {'V', nullptr, writeWith<appendVersion>, false},
    {'R', nullptr, writeExitValue, false},
    {'!', nullptr, writeHistoryNumber, false},
    {'@', "", nullptr, false},
    {'I', nullptr, writeStatusLine, false},
    {'{', nullptr, writeDriveLine, false},
    {'Z', nullptr, writeTwoCharacterCode, false},
};

// The codes after `$Z`.
constexpr PromptCode Z_CODES[] = {
    {'H', nullptr, writeHistoryNumber, false},
    {'A', "\a", nullptr, false},
    {'P', nullptr, writeWith<long_name_directory>, false},
    {'V', "", nullptr, false},
};

// Each byte's row in a table, plus one; 0 for none. The loops expand the
// prompt before every line: no search along the rows.
template <size_t N> struct CodeIndex {
    const PromptCode *rows;
    unsigned char of[256] = {};
    constexpr explicit CodeIndex(const PromptCode (&table)[N]) : rows(table) {
        for (size_t i = 0; i < N; ++i)
            of[static_cast<unsigned char>(table[i].code)] = static_cast<unsigned char>(i + 1);
    }
    const PromptCode *find(char code) const {
        unsigned char i = of[static_cast<unsigned char>(code)];
        return i == 0 ? nullptr : &rows[i - 1];
    }
};
constexpr CodeIndex<sizeof CODES / sizeof *CODES> CODE_INDEX(CODES);
constexpr CodeIndex<sizeof Z_CODES / sizeof *Z_CODES> Z_CODE_INDEX(Z_CODES);

// Writes the code's piece and returns where the template goes on; a code
// that is in no table writes nothing.
const char *writeCode(Expansion &x, const PromptCode *row, const char *rest) {
    if (row == nullptr) {
        x.onlyDirectory = false;
        return rest;
    }
    x.onlyDirectory = x.onlyDirectory && row->onlyDirectory;
    if (row->write != nullptr)
        return row->write(x, rest);
    x.out += row->text;
    return rest;
}

const char *writeTwoCharacterCode(Expansion &x, const char *rest) {
    if (*rest == '\0')
        return rest;
    char second = toUpperChar(*rest);
    return writeCode(x, Z_CODE_INDEX.find(second), rest + charLength(rest));
}

// Expands the template into result; true when its text changes with the
// current directory at most.
bool expandTemplate(prompt_result &result, const char *templateText) {
    Expansion x;
    const char *p = templateText;
    while (*p != '\0') {
        if (*p != '$') {
            int n = charLength(p);
            x.out.append(p, static_cast<size_t>(n));
            p += n;
            continue;
        }
        ++p;
        if (*p == '\0')
            break;
        char code = toUpperChar(*p);
        p = writeCode(x, CODE_INDEX.find(code), p + charLength(p));
    }
    if (x.drawn)
        x.out.insert(0, "\x1b[1A\x1b[1B");
    result.status_drawn = x.drawn;
    result.text = std::move(x.out);
    return x.onlyDirectory;
}

// The last such expansion: the loops expand the same prompt before every
// line, mostly in the same directory. Kept while the directory is known not
// to have changed.
struct LastExpansion {
    bool valid = false;
    unsigned directoryStamp = 0;
    std::string templateText;
    prompt_result result;
};
LastExpansion lastExpansion;

void forgetLastExpansion() {
    lastExpansion = LastExpansion();
}

} // namespace
TRELK_RESET(Layer::interpreter, forgetLastExpansion);

void expand_prompt(prompt_result &result, const char *templateText) {
    const char *t = templateText != nullptr ? templateText : "";
    LastExpansion &last = lastExpansion;
    unsigned stamp = platform::currentDirectoryStamp();
    if (last.valid && last.directoryStamp == stamp &&
        std::strcmp(last.templateText.c_str(), t) == 0) {
        result = last.result;
        return;
    }
    bool onlyDirectory = expandTemplate(result, t);
    // Plain ASCII only: the code page cannot change how such text shows.
    last.valid = onlyDirectory && isPrintableAscii(t, std::strlen(t)) &&
                 isPrintableAscii(result.text.data(), result.text.size());
    if (last.valid) {
        last.directoryStamp = stamp;
        last.templateText = t;
        last.result = result;
    }
}

} // namespace trelk
