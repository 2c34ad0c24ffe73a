#pragma once
// Extended attribute values in the OS/2 layouts, and setting them on files.

#include <string>
#include <vector>

namespace trelk::test {

// EAT_ASCII: type 0xFFFD, 16-bit length, the text.
std::string asciiValue(const std::string &text);
// EAT_MVMT: type 0xFFDF, code page, 16-bit count, EAT_ASCII entries.
std::string listValue(const std::vector<std::string> &lines);
// A 16-bit little-endian field.
std::string word16(unsigned value);

// Sets the host attribute user.NAME of the file; false when the file system
// refuses user attributes.
bool setAttribute(const std::string &path, const std::string &name, const std::string &value);
// Whether the file system under `directory` keeps user attributes.
bool userAttributesWork(const std::string &directory);

} // namespace trelk::test
