// TRELKPATHONLY: programs and batch files are found along PATH alone, not
// in the current directory first, by the shell and by trelk-cmd.

#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace trelk::test {
namespace {

class PathOnly : public ShellSession {
  protected:
    void SetUp() override {
        ShellSession::SetUp();
        if (IsSkipped())
            return;
        // One program and one batch file planted in the working directory,
        // the real ones along PATH.
        dir.write("work/prog", "#!/bin/sh\necho planted\n", 0755);
        dir.write("work/tool.cmd", "@echo planted batch\n");
        dir.write("bin/prog", "#!/bin/sh\necho from path\n", 0755);
        dir.write("bin/tool.cmd", "@echo batch from path\n");
        std::string processor = trelkCmdPath();
        path = processor.substr(0, processor.rfind('/')) + ":" + dir.file("bin") + ":/usr/bin:/bin";
        options.cwd = dir.file("work");
    }

    std::string path;
};

TEST_F(PathOnly, OnlyPathIsSearchedWhileTheVariableIsSet) {
    struct Case {
        const char *value; // null: unset
        bool dotFirst;     // PATH begins with .
        const char *line;
        const char *out;
    } cases[] = {
        {nullptr, false, "prog", "planted\n"},
        {"", false, "prog", "planted\n"},
        {"1", false, "prog", "from path\n"},
        {"yes", false, "tool", "batch from path\n"},
        {nullptr, false, "tool", "planted batch\n"},
        {"1", false, "./prog", "planted\n"},
        {"1", true, "prog", "planted\n"},
        {"1", false, "prog & prog", "from path\nfrom path\n"},
        {"1", false, "(prog)", "from path\n"},
    };
    for (const Case &c : cases) {
        options.env.erase("TRELKPATHONLY");
        if (c.value != nullptr)
            options.env["TRELKPATHONLY"] = c.value;
        options.env["PATH"] = (c.dotFirst ? ".:" : "") + path;
        std::string where =
            std::string(c.value ? c.value : "unset") + (c.dotFirst ? " .: " : " ") + c.line;
        RunResult r = shell(std::string(c.line) + "\n", {"-f", "--amp_start-"});
        EXPECT_EQ(r.out, c.out) << where << "\n" << r.err;
        // trelk-cmd on its own.
        r = launch({trelkCmdPath(), "/C", c.line}, "");
        EXPECT_EQ(r.out, c.out) << where << "\n" << r.err;
    }
}

TEST_F(PathOnly, WhichShowsWhatWouldRun) {
    options.env["PATH"] = path;
    // The planted script would run through its interpreter.
    RunResult r = shell("which prog\n");
    EXPECT_EQ(r.out, "replaced to `/bin/sh prog'\n");
    options.env["TRELKPATHONLY"] = "1";
    r = shell("which prog\n");
    EXPECT_EQ(r.out, dir.file("bin/prog") + "\n");
}

} // namespace
} // namespace trelk::test
