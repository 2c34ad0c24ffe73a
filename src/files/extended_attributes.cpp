#include "files/extended_attributes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace trelk {

namespace {

constexpr unsigned EAT_ASCII = 0xFFFD;

unsigned little16(const unsigned char *p) {
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

// The raw value of the attribute; throws Failure when there is none.
std::vector<unsigned char> query(const char *path, const char *name) {
    long size = platform::readExtendedAttribute(path, name, nullptr, 0);
    if (size < 1)
        throw EACover::Failure();
    std::vector<unsigned char> value(static_cast<size_t>(size));
    // The value may change between the two calls.
    long got = platform::readExtendedAttribute(path, name, value.data(), value.size());
    if (got < 1)
        throw EACover::Failure();
    value.resize(static_cast<size_t>(got));
    return value;
}

} // namespace

char *EACover::readString(const char *path, const char *name) {
    try {
        std::vector<unsigned char> value = query(path, name);
        // type (2 bytes), length (2 bytes), text; nothing is read past the
        // bytes that are there, whatever the length field claims.
        if (value.size() < 4 || little16(value.data()) != EAT_ASCII)
            return nullptr;
        size_t length = little16(value.data() + 2);
        if (length > value.size() - 4)
            return nullptr;
        char *text = static_cast<char *>(std::malloc(length + 1));
        if (text == nullptr)
            return nullptr;
        std::memcpy(text, value.data() + 4, length);
        text[length] = '\0';
        return text;
    } catch (const Failure &) {
        return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace trelk
