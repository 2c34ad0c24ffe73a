/*
 * Adds the notes kept in a file's extended attributes to a long listing line that is already
 * begun. printNotes tries the subject first, the long name only if no subject was written, and
 * tells writeComments whether the place after the name is still free. The writers add their
 * columns to the shared line length, which writeSubject compares with the screen width. Ending the
 * line is left to the caller.
 */
#include "builtins/ls_notes.h"

#include "builtins/ls_colors.h"
#include "builtins/ls_entry.h"
#include "builtins/ls_pager.h"
#include "builtins/ls_text.h"
#include "files/extended_attributes.h"
#include "files/file_list.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "state/interrupt.h"
#include "state/screen_size.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace trelk {

namespace {

struct FreeList {
    // unique_ptr calls this only for a non-null list, so a file without comments does not reach
    // freeStringList.
    void operator()(char **list) const { EACover::freeStringList(list); }
};
using TextList = std::unique_ptr<char *, FreeList>;

int length(const char *text) {
    return static_cast<int>(std::strlen(text));
}

// The note text, coloured when colour is on; returns its columns.
int writeNote(const LsContext &context, FILE *out, LsColor color, const char *text) {
    bool colored = !context.settings.noColor;
    if (colored)
        startLsColor(out, color);
    int columns = writeShown(context, out, text, length(text));
    if (colored)
        endLsColor(out);
    return columns;
}

const char *shortName(const char *name) {
    const char *start = name;
    for (const char *p = name; *p; p += charLength(p))
        if (*p == '/' || *p == '\\' || *p == ':')
            start = p + 1;
    return start;
}

bool writeSubject(const LsContext &context, const char *path, FILE *out) {
    HeapText subject(EACover::readString(path, ".SUBJECT"));
    if (!subject)
        return false;
    int columns = shownColumns(context, subject.get(), length(subject.get()));
    // On 80 columns, a 20-column subject stays on a line that holds 57 (57 + 2 + 20 = 79) and
    // moves down from one that holds 58. Moved, it follows 80 - 20 - 3 = 57 blanks and ends in
    // column 79, so the last column stays empty.
    if (lsLineLength() + 2 + columns >= screenWidth()) {
        // On a line of its own, ending at the right edge.
        lsNewline(out);
        int blanks = screenWidth() - columns - 3;
        for (int i = 0; i < blanks; ++i)
            std::fputc(' ', out);
        addLsLineLength(blanks > 0 ? blanks : 0);
    }
    std::fputs("> ", out);
    addLsLineLength(2 + writeNote(context, out, LS_SUBJECT, subject.get()));
    return true;
}

bool writeLongName(const LsContext &context, const FileEntry &entry, const char *path, FILE *out) {
    HeapText longName(EACover::readString(path, ".LONGNAME"));
    // The comparison is exact, so a long name that differs only in case is shown. Returning false
    // leaves the place free for an inline comment.
    if (!longName || std::strcmp(longName.get(), shortName(entry.name)) == 0)
        return false;
    std::fputs(" (", out);
    int columns = writeNote(context, out, LS_LONGNAME, longName.get());
    std::fputc(')', out);
    addLsLineLength(columns + 3);
    return true;
}

void writeComments(const LsContext &context, const char *path, bool inlineAllowed, FILE *out) {
    TextList comments(EACover::readStringList(path, ".COMMENTS"));
    if (!comments)
        return;
    // Inline mode shows just the first comment of the list, and none when a subject or long name
    // has taken the place.
    if (context.settings.commentMode == 1) {
        if (!inlineAllowed)
            return;
        std::fputs(".. ", out);
        addLsLineLength(3 + writeNote(context, out, LS_COMMENT, comments.get()[0]));
        return;
    }
    for (char **line = comments.get(); *line; ++line) {
        if (interruptSignalled() || lsPagerQuit() || std::ferror(out))
            return;
        lsNewline(out);
        std::fputc('\t', out);
        addLsLineLength(8 + writeNote(context, out, LS_COMMENT, *line));
    }
}

} // namespace

void printNotes(const LsContext &context, const FileEntry &entry, const char *directoryName,
                FILE *out) {
    const LsSettings &settings = context.settings;
    // With no note asked for, this leaves before a path is built or an attribute read.
    if (!settings.subject && !settings.longname && settings.commentMode == 0)
        return;
    std::string path = directoryName ? joinPath(directoryName, entry.name) : entry.name;
    bool written = settings.subject && writeSubject(context, path.c_str(), out);
    if (!written && settings.longname)
        written = writeLongName(context, entry, path.c_str(), out);
    if (settings.commentMode != 0)
        writeComments(context, path.c_str(), !written, out);
}

} // namespace trelk
