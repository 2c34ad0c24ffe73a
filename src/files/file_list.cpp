/*
 * Builds file entries from directory searches or single paths and keeps them in a doubly linked
 * list. An entry is one malloc block with its name stored at the end, and the list owns the
 * entries linked into it until clearList or the destructor frees them. Order comes from a numeric
 * key that compareEntries interprets for both insertSorted and sortList. Insertion relies on the
 * list already being in the order of the key it is given.
 */
#include "files/file_list.h"

#include "files/dir_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace trelk {

namespace {

int compareNames(const char *a, const char *b) {
    return std::strcmp(a, b);
}

// The extension: the text after the last `.` that follows the last `/` or
// `\`; null when there is none.
const char *extensionOf(const char *name) {
    // Stepping by whole characters keeps a trail byte equal to a backslash from being taken for a
    // separator. "a.b/c" gives null, "x.tar.gz" gives "gz", and "x." gives an empty text rather
    // than null.
    const char *ext = nullptr;
    for (const char *p = name; *p; p += charLength(p)) {
        if (*p == '/' || *p == '\\')
            ext = nullptr;
        else if (*p == '.')
            ext = p + 1;
    }
    return ext;
}

// Equal sizes, dates or extensions fall back to the name, so two different names never compare
// equal and insertSorted does not drop one as a duplicate.
int orderBy(int difference, const FileEntry *a, const FileEntry *b) {
    return difference != 0 ? difference : compareNames(a->name, b->name);
}

int compareSizes(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

void fill(FileEntry *entry, const platform::FindRecord &record) {
    entry->size = record.size;
    entry->eaSize = record.eaSize;
    entry->attributes = record.attributes;
    entry->createdTime = record.createdTime;
    entry->createdDate = record.createdDate;
    entry->accessTime = record.accessTime;
    entry->accessDate = record.accessDate;
    entry->writeTime = record.writeTime;
    entry->writeDate = record.writeDate;
}

// On a tie the node from b goes first, so entries that compare equal come out reversed: under
// SORT_NONE the list 1, 2, 3 becomes 3, 2, 1. Only next is maintained here.
FileEntry *mergeSorted(FileEntry *a, FileEntry *b, int key) {
    FileEntry head;
    FileEntry *tail = &head;
    while (a && b) {
        if (compareEntries(a, b, key) < 0) {
            tail->next = a;
            a = a->next;
        } else {
            tail->next = b;
            b = b->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    return head.next;
}

// Sorts n nodes from `first` along `next`; *rest gets the node after them.
FileEntry *mergeSort(FileEntry *first, int n, int key, FileEntry **rest) {
    // Cutting the single node loose ends its run with null, which the merge needs to know where to
    // stop.
    if (n <= 1) {
        *rest = first ? first->next : nullptr;
        if (first)
            first->next = nullptr;
        return first;
    }
    FileEntry *middle;
    // Sorting the left half also yields the start of the right half, so the list is not walked
    // separately to find its middle. With n = 5 the halves take 2 and 3 nodes.
    FileEntry *left = mergeSort(first, n / 2, key, &middle);
    FileEntry *right = mergeSort(middle, n - n / 2, key, rest);
    return mergeSorted(left, right, key);
}

} // namespace

FileList::~FileList() {
    clearList(*this);
}

// The block is sized for the name and its NUL beyond the fixed fields, and those fields start at
// zero, links included. Null when memory runs out; otherwise the caller owns the entry until a
// list takes it.
FileEntry *newEntry(const char *name, int nameLength) {
    void *block = std::malloc(offsetof(FileEntry, name) + static_cast<size_t>(nameLength) + 1);
    if (!block)
        return nullptr;
    FileEntry *entry = static_cast<FileEntry *>(block);
    std::memset(entry, 0, offsetof(FileEntry, name));
    entry->nameLength = nameLength;
    std::memcpy(entry->name, name, static_cast<size_t>(nameLength));
    entry->name[nameLength] = '\0';
    return entry;
}

FileEntry *makeEntry(const DirSearch &search) {
    FileEntry *entry = newEntry(search.found.name, search.found.nameLength);
    if (entry)
        fill(entry, search.found);
    return entry;
}

FileEntry *copyEntry(const FileEntry *entry) {
    size_t bytes = offsetof(FileEntry, name) + static_cast<size_t>(entry->nameLength) + 1;
    FileEntry *copy = static_cast<FileEntry *>(std::malloc(bytes));
    if (!copy)
        return nullptr;
    std::memcpy(copy, entry, bytes);
    // The copied links still point into the source's list, so they are cleared.
    copy->next = copy->prev = nullptr;
    return copy;
}

// The entry carries the path as the caller wrote it, not the name the search reports.
FileEntry *getEntry(const char *path) {
    StrBuffer pattern;
    try {
        int last = normalizePath(pattern, path);
        // A path ending in a separator or colon has no last name to match, so `.` is added to name
        // the directory itself: "C:" becomes "C:.".
        if (last == '\\' || last == '/' || last == ':')
            pattern << '.';
    } catch (const ChrBuffer::CantExpand &) {
        return nullptr;
    }
    int length = static_cast<int>(std::strlen(path));
    {
        // The inner scope closes the search and restores the code page before the fallback query
        // below runs.
        DirSearch search;
        if (search.openPattern(pattern.text(), FIND_EVERYTHING) == 0) {
            FileEntry *entry = newEntry(path, length);
            if (entry)
                fill(entry, search.found);
            return entry;
        }
    }
    platform::FindRecord record;
    if (platform::queryPathInfo(pattern.text(), &record) != 0)
        return nullptr;
    FileEntry *entry = newEntry(path, length);
    if (entry)
        fill(entry, record);
    return entry;
}

void freeEntry(FileEntry *entry) {
    std::free(entry);
}

// False means an equal entry is already in the list; the new one is then not linked and still
// belongs to the caller.
bool insertSorted(FileList &list, FileEntry *entry, int key) {
    FileEntry *head = list.head;
    // Reversed "no order" compares equal as well: it prepends too, rather
    // than refusing every entry after the first.
    bool noOrder = key == SORT_NONE || key == SORT_NONE + SORT_REVERSE;
    if (noOrder || !head || compareEntries(entry, head, key) < 0) {
        entry->prev = nullptr;
        entry->next = head;
        if (head)
            head->prev = entry;
        list.head = entry;
        ++list.count;
        return true;
    }
    if (compareEntries(entry, head, key) == 0)
        return false;
    // On each pass the entry is known to sort after node, so only the following node needs
    // comparing.
    FileEntry *node = head;
    for (;;) {
        FileEntry *next = node->next;
        if (!next) {
            node->next = entry;
            entry->prev = node;
            entry->next = nullptr;
            break;
        }
        int c = compareEntries(entry, next, key);
        if (c == 0)
            return false;
        if (c < 0) {
            entry->prev = node;
            entry->next = next;
            node->next = entry;
            next->prev = entry;
            break;
        }
        node = next;
    }
    ++list.count;
    return true;
}

void prepend(FileList &list, FileEntry *entry) {
    insertSorted(list, entry, SORT_NONE);
}

// The nodes are counted along the links, and list.count is left as it is.
void sortList(FileList &list, int key) {
    int n = 0;
    for (FileEntry *e = list.head; e; e = e->next)
        ++n;
    FileEntry *rest;
    list.head = mergeSort(list.head, n, key, &rest);
    // The merge leaves prev stale, so a second pass sets it again from the new order.
    FileEntry *prev = nullptr;
    for (FileEntry *e = list.head; e; e = e->next) {
        e->prev = prev;
        prev = e;
    }
}

// The copy is made before the old name is freed, so text may point at the list's own current name.
// Null text, or a failed allocation, leaves the list without a name.
void setDirectoryName(FileList &list, const char *text) {
    char *copy = nullptr;
    if (text) {
        size_t n = std::strlen(text) + 1;
        copy = static_cast<char *>(std::malloc(n));
        if (copy)
            std::memcpy(copy, text, n);
    }
    std::free(list.directoryName);
    list.directoryName = copy;
}

// The list is left empty and can be filled again.
void clearList(FileList &list) {
    for (FileEntry *e = list.head; e;) {
        FileEntry *next = e->next;
        freeEntry(e);
        e = next;
    }
    list.head = nullptr;
    list.count = 0;
    std::free(list.directoryName);
    list.directoryName = nullptr;
}

FileEntry *lastEntry(const FileList &list) {
    FileEntry *e = list.head;
    while (e && e->next)
        e = e->next;
    return e;
}

int compareEntries(const FileEntry *a, const FileEntry *b, int key) {
    // Negating the whole result reverses the tie-break on names too.
    if (key >= SORT_REVERSE && key < 2 * SORT_REVERSE)
        return -compareEntries(a, b, key - SORT_REVERSE);
    switch (key) {
    case SORT_NAME:
        return compareNames(a->name, b->name);
    case SORT_CREATED:
        // The arguments are swapped, so the newest comes first; the other dates and the size work
        // the same way, largest size first.
        return orderBy(compareStamp(fileStamp(b->createdTime, b->createdDate),
                                    fileStamp(a->createdTime, a->createdDate)),
                       a, b);
    case SORT_ACCESSED:
        return orderBy(compareStamp(fileStamp(b->accessTime, b->accessDate),
                                    fileStamp(a->accessTime, a->accessDate)),
                       a, b);
    case SORT_SIZE:
        return orderBy(compareSizes(b->size, a->size), a, b);
    case SORT_EXTENSION: {
        const char *x = extensionOf(a->name), *y = extensionOf(b->name);
        // A name without an extension sorts before every name that has one, even an empty one.
        int d = !x ? (y ? -1 : 0) : !y ? 1 : std::strcmp(x, y);
        return orderBy(d, a, b);
    }
    case SORT_WRITTEN:
        return orderBy(compareStamp(fileStamp(b->writeTime, b->writeDate),
                                    fileStamp(a->writeTime, a->writeDate)),
                       a, b);
    case SORT_NAME_NOCASE:
        // Names that differ only in case compare equal, so insertSorted keeps just the first of
        // them; other pairs go by byte order.
        return compareNoCase(a->name, b->name) == 0 ? 0 : compareNames(a->name, b->name);
    case SORT_NUMERIC: {
        int d = compareNumeric(a->name, b->name);
        return d != 0 ? d : compareNames(a->name, b->name);
    }
    case SORT_NONE:
        return 0;
    default:
        return 1;
    }
}

// The first field that differs decides, and its difference is the result: March against May of the
// same year gives -2.
int compareStamp(std::uint32_t x, std::uint32_t y) {
    // year, month, day, hours, minutes, seconds/2: high bits first
    static const struct {
        int shift, bits;
    } fields[] = {{16 + 9, 7}, {16 + 5, 4}, {16, 5}, {11, 5}, {5, 6}, {0, 5}};
    for (const auto &f : fields) {
        int a = static_cast<int>((x >> f.shift) & ((1u << f.bits) - 1));
        int b = static_cast<int>((y >> f.shift) & ((1u << f.bits) - 1));
        if (a != b)
            return a - b;
    }
    return 0;
}

// "file9" comes before "file10", because a run of one digit is shorter than a run of two.
int compareNumeric(const char *a, const char *b) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    for (;;) {
        // A digit facing a non-digit always differs, so it returns here; only equal non-digits
        // step on.
        if (!isAsciiDigit(static_cast<char>(*p)) || !isAsciiDigit(static_cast<char>(*q))) {
            if (*p != *q)
                return *p - *q;
            if (*p == '\0')
                return 0;
            ++p;
            ++q;
            continue;
        }
        // Compared as numbers of any length, without converting them: skip
        // leading zeros, then the longer run is the larger number, then the
        // first digit that differs.
        const unsigned char *runP = p, *runQ = q;
        while (isAsciiDigit(static_cast<char>(*p)))
            ++p;
        while (isAsciiDigit(static_cast<char>(*q)))
            ++q;
        const unsigned char *sigP = runP, *sigQ = runQ;
        // The last digit is never skipped, so "000" still counts as the one-digit number 0.
        while (sigP + 1 < p && *sigP == '0')
            ++sigP;
        while (sigQ + 1 < q && *sigQ == '0')
            ++sigQ;
        if (p - sigP != q - sigQ)
            return p - sigP < q - sigQ ? -1 : 1;
        for (; sigP < p; ++sigP, ++sigQ)
            if (*sigP != *sigQ)
                return *sigP < *sigQ ? -1 : 1;
        // Equal numbers with different zeros are still told apart, fewer zeros first: "a007"
        // against "a7" gives 3 - 1 = 2. Runs of the same length go on to the text after them.
        if (p - runP != q - runQ)
            return static_cast<int>((p - runP) - (q - runQ));
    }
}

} // namespace trelk
