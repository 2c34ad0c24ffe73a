/*
 * Prints one entry of an `ls` listing, either as a padded name or as a full line with letters,
 * size, date and notes. printEntry drops what isVisible rejects, lets classify pick the colour,
 * type character and letters, then hands over to printShort or printLong. Both add the columns
 * they wrote to a shared line length, which the notes code reads when it places a subject.
 * startLsContext has to run first, because the date format and the type characters depend on what
 * it stores.
 */
#include "builtins/ls_entry.h"

#include "builtins/ls_colors.h"
#include "builtins/ls_notes.h"
#include "builtins/ls_pager.h"
#include "builtins/ls_text.h"
#include "files/file_list.h"
#include "foundation/multibyte.h"
#include "platform/code_page.h"
#include "platform/directory_search.h"
#include "platform/paths.h"
#include "platform/terminal_settings.h"

#include <cstring>
#include <ctime>

namespace trelk {

namespace {

const char monthNames[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// How an entry is shown: the first rule that applies decides.
struct Kind {
    LsColor color;
    char type;           // the type character, blank for none
    const char *letters; // attribute letters the rule adds
    bool hidden;         // shown only with `all`
};

bool endsWithNoCase(const char *name, int length, const char *suffix) {
    int n = static_cast<int>(std::strlen(suffix));
    return length >= n && compareNoCase(name + length - n, suffix) == 0;
}

bool isProgramName(const FileEntry &entry) {
    for (const char *ext : {".bat", ".cmd", ".com", ".exe"})
        if (endsWithNoCase(entry.name, entry.nameLength, ext))
            return true;
    return false;
}

// The order of the tests ranks the kinds: a hidden directory still counts as a directory, and a
// hidden program takes the hidden colour. A read-only `setup.exe` stops at the executable rule and
// gets that colour, `*` and x; attributeField then takes away its w, which gives `-r-x----`.
Kind classify(const FileEntry &entry) {
    unsigned a = entry.attributes;
    if (a & platform::ATTR_DIRECTORY)
        return {LS_DIRECTORY, '/', "dx", false};
    if (a & platform::ATTR_HIDDEN)
        return {LS_HIDDEN, ' ', "h", true};
    if (a & platform::ATTR_SYSTEM)
        return {LS_SYSTEM, ' ', "s", false};
    if (a & platform::ATTR_LINK)
        return {LS_SYSTEM, ' ', "L", false};
    if ((a & platform::ATTR_EXECUTABLE) || isProgramName(entry))
        return {LS_EXECUTABLE, '*', "x", false};
    if (a & platform::ATTR_READONLY)
        return {LS_READONLY, ' ', "", false};
    return {LS_FILE, ' ', "", false};
}

// Eight characters: d r w x a h s/L e.
void attributeField(const FileEntry &entry, const Kind &kind, char field[9]) {
    std::memcpy(field, "-rw-----", 9);
    for (const char *l = kind.letters; *l; ++l) {
        switch (*l) {
        case 'd':
            field[0] = 'd';
            break;
        case 'x':
            field[3] = 'x';
            break;
        case 'h':
            field[5] = 'h';
            break;
        default:
            field[6] = *l;
            break;
        }
    }
    unsigned a = entry.attributes;
    // Every attribute shows, whichever rule chose the colour: a link to a
    // directory is still a link.
    if (a & platform::ATTR_READONLY)
        field[2] = '-';
    if (a & platform::ATTR_EXECUTABLE)
        field[3] = 'x';
    if (a & platform::ATTR_ARCHIVED)
        field[4] = 'a';
    if (a & platform::ATTR_HIDDEN)
        field[5] = 'h';
    // Link and system share one place, and the link wins when both bits are set.
    if (a & platform::ATTR_LINK)
        field[6] = 'L';
    else if (a & platform::ATTR_SYSTEM)
        field[6] = 's';
    if (entry.eaSize > 4)
        field[7] = 'e';
}

// Returns the columns of the name alone: colour codes take no room on the screen, and counting
// them would spoil the padding in printShort.
int writeName(const LsContext &context, FILE *out, const FileEntry &entry, const Kind &kind) {
    bool color = !context.settings.noColor;
    if (color)
        startLsColor(out, kind.color);
    int columns = writeShown(context, out, entry.name, entry.nameLength);
    if (color)
        endLsColor(out);
    return columns;
}

// Month and day, then the year or the time: 13 columns, or none for a date
// without a valid month.
int writeDate(const LsContext &context, const FileEntry &entry, FILE *out) {
    std::uint16_t time = entry.writeTime, date = entry.writeDate;
    if (context.settings.sortKey == SORT_ACCESSED) {
        time = entry.accessTime;
        date = entry.accessDate;
    } else if (context.settings.sortKey == SORT_CREATED) {
        time = entry.createdTime;
        date = entry.createdDate;
    }
    // The packed date has the day in bits 0 to 4, the month in bits 5 to 8 and the years since
    // 1980 above: 23150 holds 45, 3 and 14, so 14 March 2025. Month 0 or 13 to 15 would index
    // outside monthNames.
    int month = (date >> 5) & 15;
    if (month < 1 || month > 12)
        return 0;
    int written = std::fprintf(out, "%3s %2d ", monthNames[month - 1], date & 31);
    // The year for a file last written a year or more ago, or in the future.
    long writtenOn = ((entry.writeDate >> 9) + 1980L) * 10000 +
                     ((entry.writeDate >> 5) & 15) * 100 + (entry.writeDate & 31);
    // As yyyymmdd numbers, dates compare in calendar order, and 10000 less is the same day a year
    // earlier. With today 20260314, a file written on 20250314 shows the year and one written on
    // 20250315 the time. If local time could not be had, today is 0 and the year is shown.
    long today = context.year * 10000L + context.month * 100 + context.day;
    if (writtenOn <= today - 10000 || writtenOn > today)
        written += std::fprintf(out, " %4d ", (date >> 9) + 1980);
    else
        written += std::fprintf(out, "%02d:%02d ", time >> 11, (time >> 5) & 63);
    return written;
}

void printShort(const LsContext &context, const FileEntry &entry, const Kind &kind, int width,
                FILE *out) {
    int columns = writeName(context, out, entry, kind);
    if (kind.type != ' ' && (context.terminal || context.settings.classify)) {
        std::fputc(kind.type, out);
        ++columns;
    }
    if (!context.settings.lastColumn)
        for (; columns < width + 2; ++columns)
            std::fputc(' ', out);
    addLsLineLength(columns);
}

void printLong(const LsContext &context, const FileEntry &entry, const Kind &kind,
               const char *directoryName, FILE *out) {
    char field[9];
    attributeField(entry, kind, field);
    int columns = std::fprintf(out, "%s", field);
    if (context.settings.commas) {
        columns += writeGroupedSize(out, entry.size, 11);
        std::fputc(' ', out);
        ++columns;
    } else {
        columns += std::fprintf(out, "%9llu ", static_cast<unsigned long long>(entry.size));
    }
    columns += writeDate(context, entry, out);
    columns += writeName(context, out, entry, kind);
    std::fputc(kind.type, out);
    // The length is brought up to date before the notes because writeSubject reads it to see
    // whether the subject still fits on the line.
    addLsLineLength(columns + 1);
    if (entry.eaSize > 4)
        printNotes(context, entry, directoryName, out);
    lsNewline(out);
}

} // namespace

void startLsContext(LsContext &context, FILE *out) {
    context.terminal = platform::isTerminal(out);
    context.utf8 = platform::queryCodePage() == 1208;
    // Stays true only on a page that is neither UTF-8 nor has lead bytes from 0x80 up; elsewhere
    // such bytes can be parts of characters.
    context.c1Controls = !context.utf8;
    for (int c = 0x80; c < 0x100; ++c)
        if (isLeadByte(static_cast<char>(c)))
            context.c1Controls = false;
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local)) {
        context.year = local.tm_year + 1900;
        context.month = local.tm_mon + 1;
        context.day = local.tm_mday;
    }
}

bool isVisible(const LsSettings &settings, const char *name, unsigned attributes) {
    const char *shortName = name;
    // Steps by whole characters, since the second byte of a double-byte character may equal `\`
    // and would pass for a separator. For `src/.cache` the dot and underbar rules then look at
    // `.cache`.
    for (const char *p = name; *p; p += charLength(p))
        if (*p == '/' || *p == '\\' || *p == ':')
            shortName = p + 1;
    if (!settings.all && (shortName[0] == '.' || (attributes & platform::ATTR_HIDDEN)))
        return false;
    if (settings.ignoreBackups) {
        const char *last = lastChar(name);
        if (last && *last == '~')
            return false;
    }
    if (settings.ignoreUnderbar && shortName[0] == '_')
        return false;
    return true;
}

bool isVisible(const LsSettings &settings, const FileEntry &entry) {
    return isVisible(settings, entry.name, entry.attributes);
}

void printEntry(const LsContext &context, const FileEntry &entry, int width,
                const char *directoryName, FILE *out) {
    if (!isVisible(context.settings, entry))
        return;
    Kind kind = classify(entry);
    if (kind.hidden && !context.settings.all)
        return;
    if (!context.settings.noColor)
        endLsColor(out);
    if (context.settings.longForm) {
        resetLsLineLength();
        printLong(context, entry, kind, directoryName, out);
    } else {
        printShort(context, entry, kind, width, out);
    }
}

std::string joinPath(const char *directory, const char *name) {
    if (!directory || !*directory)
        return name;
    std::string path(directory);
    const char *last = lastChar(directory);
    // A bare drive gets no separator: `D:` and `a.c` give `D:a.c`, relative to that drive's
    // current directory, where `D:/a.c` would mean the root.
    if (!last || !(platform::isPathSeparator(*last) || (*last == ':' && path.size() == 2)))
        path += '/';
    return path + name;
}

int writeGroupedSize(FILE *out, std::uint64_t size, int width) {
    // Recursion prints the leading groups first, giving up four columns for each `,ddd` still to
    // come. 1234567 in 11 columns ends as 1 in 3 columns, then `,234` and `,567`: 3 + 4 + 4 = 11.
    if (size > 999) {
        int written = writeGroupedSize(out, size / 1000, width - 4);
        return written + std::fprintf(out, ",%03d", static_cast<int>(size % 1000));
    }
    // A large size can use up the width and push it below zero, which printf would take as
    // left-aligned padding, so it is held at 1.
    return std::fprintf(out, "%*d", width > 1 ? width : 1, static_cast<int>(size));
}

} // namespace trelk
