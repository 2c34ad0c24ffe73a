#pragma once
// Text kept in a file's extended attributes (.LONGNAME, .SUBJECT, ...). A
// missing, unreadable or malformed attribute is never an error: the read
// gives nothing.

namespace trelk {

class EACover {
  public:
    class Failure {}; // the attribute is not available; never leaves this unit

    // The text of a single-text attribute (type EAT_ASCII) of the file: a
    // heap copy for the caller to free(), or null.
    static char *readString(const char *path, const char *name);
};

} // namespace trelk
