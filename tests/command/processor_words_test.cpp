// The processor's internal command names, as the shell tells them apart
// from programs.

#include "command/processor_words.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProcessorWords, InternalNamesInAnyCase) {
    struct Case {
        const char *name;
        const char *internal; // the row it names, null for a program
    } cases[] = {
        {"echo", "ECHO"},   {"ECHO.", "ECHO"},   {"Echo.x", "ECHO"}, {"Set", "SET"},
        {"chDir", "CHDIR"}, {"rem", "REM"},      {"If", "IF"},       {"CALL", "CALL"},
        {"shift", "SHIFT"}, {"echoes", nullptr}, {"ECH", nullptr},   {"echo:", nullptr},
        {"cd.", nullptr},   {"setx", nullptr},   {"", nullptr},
    };
    for (const Case &c : cases) {
        int index = trelk::processorInternalIndex(c.name);
        if (c.internal == nullptr) {
            EXPECT_EQ(index, -1) << c.name;
        } else {
            ASSERT_GE(index, 0) << c.name;
            EXPECT_STREQ(trelk::PROCESSOR_INTERNAL_NAMES[index], c.internal) << c.name;
        }
    }
}

} // namespace
