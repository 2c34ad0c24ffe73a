// Single-text attributes as the prompt's long names read them.

#include "files/extended_attributes.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/support.h"

namespace trelk {
namespace {

std::string readBack(const std::string &path) {
    char *text = EACover::readString(path.c_str(), ".SUBJECT");
    std::string out = text ? "[" + std::string(text) + "]" : "null";
    std::free(text);
    return out;
}

TEST(ReadString, DecodesSingleTextsAndGivesNullForEverythingElse) {
    test::TempDir dir;
    std::string file = dir.write("f", "");
    EXPECT_EQ(readBack(file), "null");
    EXPECT_EQ(readBack(dir.file("missing")), "null");
    std::string probe = "\xfd\xff\x00\x00";
    probe.resize(4);
    if (setxattr(file.c_str(), "user..SUBJECT", probe.data(), probe.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    struct Case {
        std::string value;
        std::string expected;
    } cases[] = {
        {std::string("\xfd\xff\x00\x00", 4), "[]"},
        {std::string("\xfd\xff\x05\x00hello", 9), "[hello]"},
        // Bytes after the counted text are not part of it.
        {std::string("\xfd\xff\x02\x00hello", 9), "[he]"},
        {std::string("\xfd\xff\x06\x00hello", 9), "null"},
        {std::string("\xfd\xff\xff\xff", 4), "null"},
        {std::string("\xfd\xff\x01", 3), "null"},
        {std::string("\xdf\xff\x00\x00\x01\x00\xfd\xff\x01\x00x", 11), "null"},
        {std::string("x", 1), "null"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(setxattr(file.c_str(), "user..SUBJECT", c.value.data(), c.value.size(), 0), 0);
        EXPECT_EQ(readBack(file), c.expected) << c.expected;
    }
}

} // namespace
} // namespace trelk
