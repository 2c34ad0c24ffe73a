#pragma once
// One entry of an `ls` listing, short or long, and the rules that hide
// entries.

#include <cstdint>
#include <cstdio>
#include <string>

namespace trelk {

struct FileEntry;

// The settings of one `ls` command, all cleared when it starts.
struct LsSettings {
    bool longForm = false;       // -l and the options that imply it
    bool more = false;           // -P: page the output
    bool noColor = false;        // -O, or the output is not a terminal
    bool all = false;            // -a: dot names and hidden entries too
    bool recursive = false;      // -R
    bool ignoreUnderbar = false; // -_: hide names beginning with `_`
    bool ignoreBackups = false;  // -B: hide names ending in `~`
    bool lastColumn = false;     // the entry printed is in the last column
    bool classify = false;       // -F: type characters also off a terminal
    int commentMode = 0;         // .COMMENTS: 1 inline, 2 one line each
    bool longname = false;       // show .LONGNAME
    int sortKey = 0;             // the file-list sort key
    bool virge = false;          // -3: pre-scroll the screen
    bool commas = false;         // -,: sizes with thousands separators
    bool subject = false;        // show .SUBJECT
};

// What one `ls` command knows besides its settings.
struct LsContext {
    LsSettings settings;
    bool terminal = false;            // the output stream is a terminal
    bool utf8 = false;                // names are UTF-8 (code page 1208)
    bool c1Controls = false;          // a single-byte page: 0x80 to 0x9F are controls
    int year = 0, month = 0, day = 0; // today, local time
};

// Sets terminal, utf8 and today's date.
void startLsContext(LsContext &context, FILE *out);

// The hiding rules, by the part of the name after its last `/`, `\` or `:`.
bool isVisible(const LsSettings &settings, const char *name, unsigned attributes);
bool isVisible(const LsSettings &settings, const FileEntry &entry);

// The directory and the name with one separator between them.
std::string joinPath(const char *directory, const char *name);

// One entry: in the short form padded to width + 2 columns unless it is in
// the last column; in the long form a whole line with attribute letters,
// size, date and the file notes. `directoryName` is the list's directory
// (null for the command's own arguments).
void printEntry(const LsContext &context, const FileEntry &entry, int width,
                const char *directoryName, FILE *out);

// The size with thousands separators, right-aligned in `width` columns (more
// when it does not fit). Returns the characters written.
int writeGroupedSize(FILE *out, std::uint64_t size, int width);

} // namespace trelk
