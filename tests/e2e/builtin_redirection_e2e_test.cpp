// Standard error of built-ins: 2>FILE, 2>>FILE, 2>&1 and >&2 as programs
// honour them, and the same text still reaching the processor.

#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace trelk::test {
namespace {

using BuiltinRedirection = ShellSession;

TEST_F(BuiltinRedirection, ErrorsAndOutputGoWhereTheLineSays) {
    struct Case {
        const char *line;
        const char *out;
        const char *err;
        const char *file; // checked when not null
        const char *content;
    } cases[] = {
        {"ls nothere 2>/dev/null", "", "", nullptr, nullptr},
        {"ls nothere 2>e1", "", "", "e1", "nothere: No such file or directory.\n"},
        {"cd nothere 2>e2 & cd nothere 2>>e2", "", "", "e2",
         "nothere: No such directory.\nnothere: No such directory.\n"},
        {"unalias nothing 2>e3 || echo failed", "failed\n", "", "e3",
         "unalias: nothing: No such alias.\n"},
        {"echo kept 2>e4", "kept\n", "", "e4", ""},
        {"cd nothere >o1 2>&1", "", "", "o1", "nothere: No such directory.\n"},
        {"which nothere 2>&1 | wc -l", "1\n", "", nullptr, nullptr},
        {"which nothere cd >o2 2>&1", "", "", "o2",
         "nothere : not found in PATH and SCRIPTPATH.\ncd: trelk built-in command\n"},
        {"which nothere cd >&o3", "", "", "o3",
         "nothere : not found in PATH and SCRIPTPATH.\ncd: trelk built-in command\n"},
        {"echo hi >&2", "", "hi\n", nullptr, nullptr},
        {"echo hi 1>&2", "", "hi\n", nullptr, nullptr},
        {"echo hi >&2 2>e5", "", "", "e5", "hi\n"},
        {"cd nothere 2>e6 & echo after", "after\n", "", "e6", "nothere: No such directory.\n"},
        {"echo a >no/such/f && echo wrong || echo failed", "failed\n",
         "Can't open output-redirect/pipe.\n", nullptr, nullptr},
        // Text that goes on to the processor keeps its redirections.
        {"echo a & nosuch 2>e7", "a\n", "", "e7", "trelk-cmd: nosuch: command not found\n"},
        {"nosuch 2>&1 | wc -l", "1\n", "", nullptr, nullptr},
        // A built-in that hands its line on leaves the redirections to the
        // processor: the rest of the line runs once.
        {"ver 2>&1 | wc -l", "Trelk Shell is 1.62++\ncompiled on Aug 20 2000\n1\n", "", nullptr,
         nullptr},
        {"rem x 2>&1 | wc -l", "", "", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        RunResult r = shell(std::string(c.line) + "\n");
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        if (c.file != nullptr) {
            EXPECT_EQ(readFile(dir.file(c.file)), c.content) << c.line;
        }
    }
    // The streams are the shell's own again after each command.
    RunResult r = shell("cd nothere 2>/dev/null\ncd nothere\necho hi >&2\necho out\n");
    EXPECT_EQ(r.err, "nothere: No such directory.\nhi\n");
    EXPECT_EQ(r.out, "out\n");
}

TEST_F(BuiltinRedirection, ACommentOpensNothingAndAFileThatCannotOpenFailsTheCommand) {
    RunResult r = shell("rem 2>never\ncd . 2>no/such/dir || echo failed\n");
    EXPECT_NE(access(dir.file("never").c_str(), F_OK), 0);
    EXPECT_EQ(r.out, "failed\n");
    EXPECT_NE(r.err.find("no/such/dir"), std::string::npos) << r.err;
}

} // namespace
} // namespace trelk::test
