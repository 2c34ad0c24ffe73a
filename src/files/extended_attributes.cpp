/*
 * Reads extended attributes of a path and decodes them into C strings from malloc. readString and
 * readStringList fetch the raw bytes with query and pass them to decodeString or decodeStringList,
 * which walk them with a MultiPointor whose bounds check throws on truncated data. No exception
 * reaches the caller: a missing or malformed value, or a list of no strings, comes back as null.
 * Otherwise the caller owns the result, and a list is released with freeStringList.
 */
#include "files/extended_attributes.h"

#include "platform/extended_attributes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace trelk {

namespace {

// An OS/2 value never holds more: its length fields are 16 bits wide.
constexpr long MAX_VALUE_SIZE = 65536;

// The raw value of the attribute; throws Failure when there is none.
std::vector<unsigned char> query(const char *path, const char *name) {
    // A null buffer of size 0 asks only for the length, which then sizes the buffer for the second
    // call.
    long size = platform::readExtendedAttribute(path, name, nullptr, 0);
    if (size < 1 || size > MAX_VALUE_SIZE)
        throw EACover::Failure();
    std::vector<unsigned char> value(static_cast<size_t>(size));
    // The value may change between the two calls.
    long got = platform::readExtendedAttribute(path, name, value.data(), value.size());
    if (got < 1)
        throw EACover::Failure();
    // If the value shrank from 40 to 30 bytes in between, the 10 unused bytes are cut off so that
    // the decoder does not take them for data.
    value.resize(static_cast<size_t>(got));
    return value;
}

// The strings read so far, freed unless handed over.
class StringList {
  public:
    // calloc leaves each slot null, with one spare at the end, so freeStringList stops at the
    // right place even when only some strings were read.
    explicit StringList(unsigned count)
        : list(static_cast<char **>(std::calloc(count + 1, sizeof(char *)))) {}
    ~StringList() { EACover::freeStringList(list); }
    StringList(const StringList &) = delete;
    StringList &operator=(const StringList &) = delete;

    char **release() {
        char **out = list;
        list = nullptr;
        return out;
    }

    char **list;
};

} // namespace

const unsigned char *MultiPointor::take(int n) {
    // Comparing with remaining before moving keeps pointer inside the region; a refused take
    // leaves the cursor where it was.
    if (n < 0 || n > remaining)
        throw OutOfRegion();
    const unsigned char *at = pointer;
    pointer += n;
    remaining -= n;
    return at;
}

unsigned MultiPointor::readWord() {
    const unsigned char *p = take(2);
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

char *MultiPointor::readCountedString() {
    int length = static_cast<int>(readWord());
    // The bounds are checked before malloc, so a length past the end allocates nothing. Bytes 03
    // 00 61 62 63 give "abc" in 4 bytes.
    const unsigned char *text = take(length);
    char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy)
        throw OutOfRegion();
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    return copy;
}

char *EACover::decodeString(const unsigned char *value, int size) {
    try {
        if (!value || size < 1)
            throw Failure();
        MultiPointor cursor(value, size);
        if (cursor.readWord() != EAT_ASCII)
            throw MultiPointor::OutOfRegion();
        return cursor.readCountedString();
    } catch (const Failure &) {
    } catch (const MultiPointor::OutOfRegion &) {
    }
    return nullptr;
}

char **EACover::decodeStringList(const unsigned char *value, int size) {
    try {
        if (!value || size < 1)
            throw Failure();
        MultiPointor cursor(value, size);
        if (cursor.readWord() != EAT_MVMT)
            throw MultiPointor::OutOfRegion();
        cursor.readWord(); // the code page says nothing about the texts
        unsigned count = cursor.readWord();
        if (count == 0)
            return nullptr;
        StringList strings(count);
        if (!strings.list)
            return nullptr;
        for (unsigned i = 0; i < count; ++i) {
            if (cursor.readWord() != EAT_ASCII)
                throw MultiPointor::OutOfRegion();
            // A throw in this loop destroys strings, which frees the entries copied so far.
            strings.list[i] = cursor.readCountedString();
        }
        return strings.release();
    } catch (const Failure &) {
    } catch (const MultiPointor::OutOfRegion &) {
    }
    return nullptr;
}

char *EACover::readString(const char *path, const char *name) {
    try {
        std::vector<unsigned char> value = query(path, name);
        return decodeString(value.data(), static_cast<int>(value.size()));
    } catch (const Failure &) {
    } catch (const std::bad_alloc &) {
    }
    return nullptr;
}

char **EACover::readStringList(const char *path, const char *name) {
    try {
        std::vector<unsigned char> value = query(path, name);
        return decodeStringList(value.data(), static_cast<int>(value.size()));
    } catch (const Failure &) {
    } catch (const std::bad_alloc &) {
    }
    return nullptr;
}

void EACover::freeStringList(char **list) {
    if (!list)
        return;
    // The first null ends the walk, so entries must be filled from the front without gaps.
    for (char **p = list; *p; ++p)
        std::free(*p);
    std::free(list);
}

} // namespace trelk
