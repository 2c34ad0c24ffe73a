// The expansion passes as a user meets them: lines piped into the built
// shell, external commands run by the real command processor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace trelk {
namespace {

class ExpansionE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test::trelkPath().empty() || test::trelkCmdPath().empty())
            GTEST_SKIP() << "trelk or trelk-cmd is not built";
        std::string processorDir = test::trelkCmdPath();
        processorDir.erase(processorDir.rfind('/'));
        options.cwd = dir.path();
        options.env = {
            {"HOME", dir.path()},
            {"PATH", processorDir + ":/usr/bin:/bin"},
            {"SCRIPTPATH", dir.path() + "/scripts"},
            {"V", "val"},
        };
    }

    test::RunResult shell(const std::string &input) {
        options.input = input;
        return test::run({test::trelkPath(), "-f", "--prompt_even_piped-"}, options);
    }

    test::TempDir dir;
    test::RunOptions options;
};

std::vector<std::string> linesStartingWith(const std::string &text, const std::string &prefix) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

TEST_F(ExpansionE2E, DebugShowsSixPassesOfOneLine) {
    auto r = shell("option +debug\necho %V% ~/x ... a ; echo b\n");
    ASSERT_FALSE(r.timedOut);
    auto passes = linesStartingWith(r.out, "PASS-");
    ASSERT_EQ(passes.size(), 6u) << r.out;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(passes[i].rfind("PASS-" + std::to_string(i) + ":{", 0), 0u) << passes[i];
    EXPECT_EQ(passes[0], "PASS-0:{echo %V% ~/x ... a ; echo b}");
    EXPECT_EQ(passes[2], "PASS-2:{echo val " + dir.path() + "/x ../.. a &; echo b}");
    EXPECT_NE(passes[4].find("&;"), std::string::npos) << passes[4];
    EXPECT_EQ(passes[5].find("&;"), std::string::npos) << passes[5];
    EXPECT_NE(r.out.find("\nval " + dir.path() + "/x ../.. a\nb\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(ExpansionE2E, InterpreterScriptRunsAndIsCached) {
    dir.write("scripts/tool", "#!/bin/sh\necho \"tool ran: $*\"\n", 0755);
    auto r = shell("tool a b\noption +debug\ntool c\noption -debug\ncache\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.out.find("tool ran: a b\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tool ran: c\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntool = /bin/sh\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Script cache hit\n"), std::string::npos) << r.err;
}

TEST_F(ExpansionE2E, BackquoteOutputNeverSplitsTheLine) {
    dir.write("f.txt", "a & b | c\nline2\n");
    auto r = shell("echo `type f.txt`!\necho \"`type f.txt`\"\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "a & b | c line2 !\na & b | c\nline2\n\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ExpansionE2E, QuoteInBackquoteOutputCannotEndTheLineQuotes) {
    dir.write("g.txt", "x\" & echo INJECTED & \"\n");
    auto r = shell("echo \"`type g.txt`\"\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(linesStartingWith(r.out, "INJECTED").size(), 0u) << r.out;
    EXPECT_NE(r.out.find("& echo INJECTED &"), std::string::npos) << r.out;
}

} // namespace
} // namespace trelk
