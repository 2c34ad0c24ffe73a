#pragma once
// File entries as a directory search reports them, and doubly linked lists
// of them in the orders `ls` offers. Completion, `ls`, alias references and
// the command cache share them.

#include <cstdint>

namespace trelk {

class DirSearch;

// A heap record with its name in the same allocation; freed with freeEntry.
struct FileEntry {
    FileEntry *next;
    FileEntry *prev;
    std::uint64_t size; // 64-bit: files of 4 GiB and more keep their size
    std::uint32_t eaSize;
    std::uint16_t attributes; // read-only 1, hidden 2, system 4, directory 16,
                              // archived 32, symbolic link 256
    // Each time before its date: FTIME hours 11-15, minutes 5-10, seconds/2
    // 0-4; FDATE year-1980 9-15, month 5-8, day 0-4.
    std::uint16_t createdTime, createdDate;
    std::uint16_t accessTime, accessDate;
    std::uint16_t writeTime, writeDate;
    int nameLength;
    char name[1];
};

// Time and date as one stamp (the date in the high half).
inline std::uint32_t fileStamp(std::uint16_t time, std::uint16_t date) {
    return (static_cast<std::uint32_t>(date) << 16) | time;
}

struct FileList {
    FileEntry *head = nullptr;
    char *directoryName = nullptr; // heap text or null
    int count = 0;

    FileList() = default;
    ~FileList();
    FileList(const FileList &) = delete;
    FileList &operator=(const FileList &) = delete;
};

enum SortKey {
    SORT_NAME = 0,
    SORT_CREATED = 1,
    SORT_ACCESSED = 2,
    SORT_SIZE = 3,
    SORT_EXTENSION = 4,
    SORT_WRITTEN = 5,
    SORT_NAME_NOCASE = 6,
    SORT_NUMERIC = 7,
    SORT_NONE = 8,
    SORT_REVERSE = 256, // added to a key: the opposite order
};

// A new entry with the given name and nothing else set; null when memory is
// short.
FileEntry *newEntry(const char *name, int nameLength);
// From the search's current record; null when memory is short.
FileEntry *makeEntry(const DirSearch &search);
// A copy with cleared links.
FileEntry *copyEntry(const FileEntry *entry);
// The entry for one path, named as given (roots too); null when the path
// does not exist.
FileEntry *getEntry(const char *path);
void freeEntry(FileEntry *entry);

// Inserts in key order; true when inserted. An entry that compares equal to
// one in the list is not inserted and stays with the caller.
bool insertSorted(FileList &list, FileEntry *entry, int key);
void prepend(FileList &list, FileEntry *entry);
void sortList(FileList &list, int key);
void setDirectoryName(FileList &list, const char *text);
void clearList(FileList &list);
FileEntry *lastEntry(const FileList &list);

int compareEntries(const FileEntry *a, const FileEntry *b, int key);
// Year, month, day, hours, minutes, two-second units: the difference of the
// first field that differs.
int compareStamp(std::uint32_t x, std::uint32_t y);
// Digit runs compare as numbers ("file2" before "file10"); equal numbers in
// runs of different lengths by length ("1" before "01").
int compareNumeric(const char *a, const char *b);

} // namespace trelk
