#pragma once
// A plain, fast listing of one host directory for scans over many
// directories (the command-name cache): names as stored, and what each one
// is only when the caller asks, so that an entry the caller drops by its name
// costs no status call.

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

} // namespace trelk::platform
