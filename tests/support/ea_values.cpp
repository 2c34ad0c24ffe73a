/*
 * Builds attribute values as byte strings, with word16 supplying the little-endian fields and
 * listValue nesting asciiValue entries, and stores them through Linux user attributes.
 */
#include "support/ea_values.h"

#include <sys/xattr.h>

namespace trelk::test {

std::string word16(unsigned value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// "hi" becomes FD FF 02 00 68 69. The length field keeps 16 bits, so text must stay below 65536
// bytes.
std::string asciiValue(const std::string &text) {
    return word16(0xFFFD) + word16(static_cast<unsigned>(text.size())) + text;
}

std::string listValue(const std::vector<std::string> &lines) {
    std::string value = word16(0xFFDF) + word16(0) + word16(static_cast<unsigned>(lines.size()));
    for (const std::string &line : lines)
        value += asciiValue(line);
    return value;
}

bool setAttribute(const std::string &path, const std::string &name, const std::string &value) {
    return ::setxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) == 0;
}

// Finds out by setting a real attribute on a scratch file, which is removed either way; a
// directory that cannot be written also gives false.
bool userAttributesWork(const std::string &directory) {
    std::string probe = directory + "/.attribute-probe";
    FILE *f = std::fopen(probe.c_str(), "w");
    if (!f)
        return false;
    std::fclose(f);
    bool works = setAttribute(probe, "probe", "x");
    std::remove(probe.c_str());
    return works;
}

} // namespace trelk::test
