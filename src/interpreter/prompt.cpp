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
    const char *run = text;
    const char *p = text;
    for (; *p != '\0'; ++p) {
        if (!isControl(*p))
            continue;
        out.append(run, static_cast<size_t>(p - run));
        appendCaret(out, *p);
        run = p + 1;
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

void expandTemplate(prompt_result &result, const char *templateText);

// Whether the template shows nothing but fixed characters and the current
// directory, so that its text changes only with the directory.
bool showsOnlyTheDirectory(const char *text) {
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p != '$')
            continue;
        if (*++p == '\0')
            break;
        if (std::strchr("$_ABCFGLQSEHP", toUpperChar(*p)) == nullptr)
            return false;
    }
    return true;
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

} // namespace

void expand_prompt(prompt_result &result, const char *templateText) {
    const char *t = templateText != nullptr ? templateText : "";
    LastExpansion &last = lastExpansion;
    unsigned stamp = platform::currentDirectoryStamp();
    if (last.valid && last.directoryStamp == stamp &&
        std::strcmp(last.templateText.c_str(), t) == 0) {
        result = last.result;
        return;
    }
    expandTemplate(result, t);
    // Plain ASCII only: the code page cannot change how such text shows.
    last.valid = isPrintableAscii(t, std::strlen(t)) && showsOnlyTheDirectory(t) &&
                 isPrintableAscii(result.text.data(), result.text.size());
    if (last.valid) {
        last.directoryStamp = stamp;
        last.templateText = t;
        last.result = result;
    }
}

namespace {

void expandTemplate(prompt_result &result, const char *templateText) {
    std::string out;
    unsigned char drawn = 0;
    const char *p = templateText != nullptr ? templateText : "";
    while (*p != '\0') {
        if (*p != '$') {
            int n = charLength(p);
            out.append(p, static_cast<size_t>(n));
            p += n;
            continue;
        }
        ++p;
        if (*p == '\0')
            break;
        char code = toUpperChar(*p);
        p += charLength(p);
        switch (code) {
        case '$':
            out += '$';
            break;
        case '_':
            out += '\n';
            break;
        case 'A':
            out += '&';
            break;
        case 'B':
            out += '|';
            break;
        case 'C':
            out += '(';
            break;
        case 'F':
            out += ')';
            break;
        case 'G':
            out += '>';
            break;
        case 'L':
            out += '<';
            break;
        case 'Q':
            out += '=';
            break;
        case 'S':
            out += ' ';
            break;
        case 'E':
            out += '\x1b';
            break;
        case 'H':
            out += '\b';
            break;
        case 'D':
            appendDate(out);
            break;
        case 'T':
            appendTime(out);
            break;
        case 'N':
            if (char drive = platform::currentDrive())
                out += drive;
            break;
        case 'P':
            appendDirectory(out);
            break;
        case 'W':
            appendHomeDirectory(out);
            break;
        case 'V':
            appendVersion(out);
            break;
        case 'R':
            appendNumber(out, lastExitValue());
            break;
        case '!':
            appendNumber(out, static_cast<long>(history_count()) + 1);
            break;
        case '@':
            // No volume labels on this host.
            break;
        case 'I':
            appendStatusLine(out);
            drawn = 1;
            break;
        case '{':
            p = appendDriveLine(out, p);
            drawn = 1;
            break;
        case 'Z': {
            if (*p == '\0')
                break;
            char second = toUpperChar(*p);
            p += charLength(p);
            if (second == 'H')
                appendNumber(out, static_cast<long>(history_count()) + 1);
            else if (second == 'A')
                out += '\a';
            else if (second == 'P')
                long_name_directory(out);
            // ZV is the volume label: none here.
            break;
        }
        default:
            break;
        }
    }
    if (drawn)
        out.insert(0, "\x1b[1A\x1b[1B");
    result.status_drawn = drawn;
    result.text = std::move(out);
}

} // namespace

} // namespace trelk
