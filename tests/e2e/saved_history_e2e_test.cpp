// The history kept from one interactive session to the next, as a user
// meets it: lines typed on a terminal, the shell ended, a new one started.

#include "support/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace trelk {
namespace {

using test::readFile;
using test::RunResult;

// Typed and piped runs go through the same options and arguments, so what differs between them is
// whether standard input is a terminal. The runs of one test share its directory, which lets a
// second session meet the file the first one left.
class SavedHistory : public test::ShellSession {
  protected:
    void SetUp() override {
        ShellSession::SetUp();
        // A prompt without the directory in it; $g stands for ">".
        options.env["TRELKPROMPT"] = "$g ";
        options.timeoutSeconds = 30;
        arguments = {"-f", "-q", "--icanna+", "--ctrl_d_eof", "--prompt_even_piped-"};
        file = dir.path() + "/.local/state/trelk/history";
    }

    RunResult typed(const std::string &input) {
        options.terminal = true;
        return shell(input);
    }

    RunResult piped(const std::string &input) {
        options.terminal = false;
        return shell(input);
    }

    std::string file;
};

TEST_F(SavedHistory, TheNextSessionSeesTheLinesOfTheLast) {
    RunResult first = typed("echo first\necho two\n");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(readFile(file), "   1 : echo first\n   2 : echo two\n");

    RunResult second = typed("history\n!echo\n!1\n");
    EXPECT_EQ(second.err, "");
    EXPECT_NE(second.out.find("   1 : echo first\n   2 : echo two\n   3 : history\n"),
              std::string::npos)
        << second.out;
    // The newline in front tells echo's output from the listing, where a blank comes before the
    // word.
    EXPECT_NE(second.out.find("\nfirst\n"), std::string::npos) << "!1 " << second.out;
    EXPECT_NE(second.out.find("\ntwo\n"), std::string::npos) << "!prefix " << second.out;
    EXPECT_EQ(readFile(file), "   1 : echo first\n   2 : echo two\n   3 : history\n"
                              "   4 : echo two\n   5 : echo first\n");
}

TEST_F(SavedHistory, RunsThatAreNotInteractiveNeitherReadNorWriteIt) {
    // Reading this file would make the piped history line number 2; writing it would change the
    // text compared at the end.
    dir.write(".local/state/trelk/history", "   1 : echo saved\n", 0600);
    RunResult r = piped("history\necho piped\n");
    EXPECT_EQ(r.out, "   1 : history\npiped\n");
    options.terminal = false;
    RunResult c = shell("", {"-c", "echo", "command"});
    EXPECT_EQ(c.out, "command\n");
    EXPECT_EQ(readFile(file), "   1 : echo saved\n");
}

TEST_F(SavedHistory, AnEmptyHistFileTurnsSavingOffAndANamedOneIsUsed) {
    // Empty is not the same as unset: unset would mean the usual file, which must not appear.
    options.env["TRELKHISTFILE"] = "";
    RunResult off = typed("echo first\n");
    EXPECT_EQ(off.status, 0);
    struct stat st;
    EXPECT_NE(::stat(file.c_str(), &st), 0) << "nothing written";

    std::string named = dir.path() + "/mine";
    options.env["TRELKHISTFILE"] = named;
    typed("echo two\n");
    EXPECT_EQ(readFile(named), "   1 : echo two\n");
}

TEST_F(SavedHistory, AFileOfAnotherUserIsReportedOnceAndTheShellGoesOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    std::string theirs = dir.write("theirs", "   1 : echo theirs\n", 0600);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    options.env["TRELKHISTFILE"] = theirs;
    // Numbering from 1 shows that nothing was read from the refused file, while the session still
    // keeps its own lines in memory.
    RunResult r = typed("echo first\necho two\nhistory\n");
    EXPECT_EQ(r.err, "trelk: " + theirs + ": belongs to another user; the history is not kept\n");
    EXPECT_NE(r.out.find("   1 : echo first\n   2 : echo two\n   3 : history\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(theirs), "   1 : echo theirs\n");
}

} // namespace
} // namespace trelk
