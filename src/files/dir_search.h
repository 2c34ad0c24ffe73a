#pragma once
// One open directory search. While a search exists the process code page is
// 932, so that the names it reports keep their double-byte characters whole;
// closing it puts the previous code page back.

#include "platform/directory_search.h"

namespace trelk {

class ChrBuffer;

// The process code page; 0 when it cannot be asked.
unsigned currentCodePage();

// The path in the host's own separator form (every `\` and `/` becomes the
// native separator; a double-byte character is copied whole, so a trail
// byte that equals a separator is left alone). Returns the last character
// of the result: the byte itself, a double-byte character as lead << 8 |
// trail, 0 for an empty text.
int normalizePath(ChrBuffer &out, const char *text);

// Every kind of entry: read-only, hidden, system, directory and archived.
constexpr unsigned FIND_EVERYTHING = 55;

class DirSearch {
  public:
    DirSearch();
    ~DirSearch(); // ends the search and restores the code page
    DirSearch(const DirSearch &) = delete;
    DirSearch &operator=(const DirSearch &) = delete;

    // Lists the directory (its path followed by a separator and `*`).
    unsigned openDirectory(const char *directory, unsigned attributes);
    // Searches the pattern as it is.
    unsigned openPattern(const char *pattern, unsigned attributes);
    // The next entry; status tells whether there was one.
    unsigned findNext();

    platform::FindHandle handle; // null before the search starts
    platform::FindRecord found;  // the entry found last
    unsigned count;              // entries asked for per call: always 1
    unsigned status;             // 0 while an entry is available
    unsigned savedCodePage;      // the code page before the search

  private:
    void end();
};

} // namespace trelk
