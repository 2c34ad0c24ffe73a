#pragma once
// A plain, fast listing of one host directory for scans over many
// directories (the command-name cache): names as stored, and what each one
// is only when the caller asks, so that an entry the caller drops by its name
// costs no status call.

#include <cstdint>
#include <vector>

namespace trelk::platform {

struct DirectoryListing;

enum ListedKind : int {
    LISTED_OTHER = 0,     // gone, unreadable, or neither file nor directory
    LISTED_DIRECTORY = 1, // following symbolic links
    LISTED_FILE = 2,      // a regular file
    LISTED_PROGRAM = 3,   // a regular file the user may execute
};

// The listing of a host directory (as PATH holds it; "" is the working
// directory), or null when it cannot be read.
DirectoryListing *openListing(const char *hostDirectory);
// The next name, never "." or ".."; null at the end. Valid until the next
// call.
const char *nextListed(DirectoryListing *listing, int *length);
// What the name last listed is. With `needProgram` false a regular file may
// come as LISTED_FILE even when it could be executed, which spares the status
// call when the listing itself tells files from directories.
int listedKind(DirectoryListing *listing, bool needProgram);
void closeListing(DirectoryListing *listing); // null is fine

// What a scan of a whole directory wants to know of one name.
enum ListedQuestion : int {
    ASK_NOTHING = 0, // the name is dropped
    ASK_KIND = 1,    // what it is, as listedKind(listing, false) tells
    ASK_PROGRAM = 2, // what it is, as listedKind(listing, true) tells
};

// The names of one directory that a scan asked about, each with its kind.
struct ListedNames {
    struct Name {
        std::uint32_t offset; // into text
        std::uint32_t length;
        int question; // ASK_KIND or ASK_PROGRAM
        int kind;     // LISTED_*
    };
    std::vector<char> text;  // the names, each followed by a NUL
    std::vector<Name> names; // in the order the directory lists them
    const char *name(const Name &n) const { return text.data() + n.offset; }
};

// Reads a host directory (as openListing) whole: `ask` says for every name
// but "." and ".." what is wanted of it, and `out` is given the names asked
// about with their kinds. Status calls are made only where the directory's
// own entry cannot tell, relative to the directory; when a directory needs
// many of them, a few threads make them side by side while the directory is
// still being read (all of them gone again when this returns). False when
// the directory cannot be read.
using ListedAsk = int (*)(const char *name, int length, void *context);
bool listDirectory(const char *hostDirectory, ListedAsk ask, void *context, ListedNames &out);

} // namespace trelk::platform
