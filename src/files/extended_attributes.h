#pragma once
// Text kept in extended attributes: a file's subject (.SUBJECT), long name
// (.LONGNAME) and comment lines (.COMMENTS), in the two standard value
// layouts. A single text (EAT_ASCII) is the type 0xFFFD, a 16-bit length and
// the bytes; a list (EAT_MVMT) is the type 0xFFDF, a code page, a 16-bit
// count and that many EAT_ASCII entries. All 16-bit fields are little-endian.
//
// A missing, unreadable or malformed attribute is never an error for the
// caller: the reads give null.

namespace trelk {

constexpr unsigned EAT_ASCII = 0xFFFD;
constexpr unsigned EAT_MVMT = 0xFFDF;

// A cursor over the raw bytes of one value that never reads past them.
class MultiPointor {
  public:
    // The value is shorter than its own length fields claim, or memory for a
    // copy ran out.
    class OutOfRegion {};

    MultiPointor(const unsigned char *value, int size) : pointer(value), remaining(size) {}

    // The next n bytes; the cursor moves past them.
    const unsigned char *take(int n);
    // The next 16-bit little-endian field.
    unsigned readWord();
    // A heap copy (free() it) of the next length-prefixed text, NUL-ended.
    char *readCountedString();

    const unsigned char *pointer; // next unread byte
    int remaining;                // unread bytes, never below zero
};

class EACover {
  public:
    // The attribute is not available.
    class Failure {};

    // A heap copy (free() it) of the EAT_ASCII text of attribute `name` of the
    // file, or null.
    static char *readString(const char *path, const char *name);
    // The texts of an EAT_MVMT list whose entries are all EAT_ASCII: a heap
    // array of heap strings ended by a null pointer (free it with
    // freeStringList), or null, also for an empty list.
    static char **readStringList(const char *path, const char *name);
    static void freeStringList(char **list);

    // The same decoding over value bytes already in memory.
    static char *decodeString(const unsigned char *value, int size);
    static char **decodeStringList(const unsigned char *value, int size);
};

} // namespace trelk
