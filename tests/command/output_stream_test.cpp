/*
 * Checks what becomes of a parsed line's redirections: the text they are written back as, the
 * stream a built-in command prints to, and the refusal to overwrite files. Each test parses a line
 * into a Parameter first and then asks for its text or stream. The Parameter owns the stream it
 * opened, so a file's contents are compared only after closeStream() or the end of the Parameter's
 * scope. The noclobber option and the interpreter path are shared between tests.
 */
#include "command/output_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "command/launch.h"
#include "foundation/options.h"
#include "support/support.h"

namespace trelk {
namespace {

using test::readFile;
using test::TempDir;

// A Noclobber thrown on the way is not caught here; it passes to the caller, which the noclobber
// test relies on.
std::string canonical(const std::string &line) {
    Parameter p(line.c_str());
    EXPECT_GE(parse(p), 0) << line;
    StrBuffer out;
    appendRedirections(p, out);
    return std::string(out.text(), out.length());
}

// Each redirection carries a blank on both sides, so two in a row show two blanks between them.
// The stream number is spelled out for output, and >&f splits into 1>f and 2>&1.
TEST(Redirections, CanonicalForms) {
    struct Case {
        const char *line;
        const char *expected;
    } cases[] = {
        {"cmd", ""},
        {"cmd >f", " 1>f "},
        {"cmd 1>f", " 1>f "},
        {"cmd >>f", " 1>>f "},
        {"cmd >!f", " 1>f "}, // the force mark is the shell's own
        {"cmd >>!f", " 1>>f "},
        {"cmd 2>e", " 2>e "},
        {"cmd 2>>e", " 2>>e "},
        {"cmd 2>&1", " 2>&1 "},
        {"cmd 1>&2", " 1>&2 "},
        {"cmd >&f", " 1>f  2>&1 "},
        {"cmd <in", " <in "},
        {"cmd <in >out 2>err", " <in  1>out  2>err "},
        {"cmd >\"my file\"", " 1>\"my file\" "},
        // Names that begin with > or ! stay names when the text is read again.
        {"cmd > !f", " 1> !f "},
        {"cmd > >f", " 1> >f "},
        {"cmd 2>> !e", " 2>> !e "},
    };
    for (auto &c : cases) {
        std::string text = canonical(c.line);
        EXPECT_EQ(text, c.expected) << c.line;
        // Reading the result again must change nothing, or a line handed on more than once would
        // drift in meaning.
        EXPECT_EQ(canonical("cmd" + text), text) << c.line; // read back, it is the same
    }
}

class Noclobbering : public ::testing::Test {
  protected:
    void TearDown() override { resetOptions(); }
    TempDir dir;
};

TEST_F(Noclobbering, RefusesOnlyPlainWritesOverExistingFiles) {
    std::string existing = dir.write("f", "old");
    std::string quoted = dir.write("my file", "old");
    // Only the path is made here, not the file, so a plain > to it has nothing to overwrite.
    std::string fresh = dir.file("new");
    struct Case {
        int noclobber;
        std::string line;
        bool refused;
    } cases[] = {
        {1, "echo a >" + existing, true},        {1, "echo a 2>" + existing, true},
        {1, "echo a >\"" + quoted + "\"", true}, {1, "echo a >>" + existing, false},
        {1, "echo a >!" + existing, false},      {1, "echo a >" + fresh, false},
        {1, "echo a <" + existing, false},       {0, "echo a >" + existing, false},
    };
    for (auto &c : cases) {
        opt::noclobber = c.noclobber;
        bool refused = false;
        try {
            canonical(c.line);
        } catch (Noclobber &) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.line << " noclobber " << c.noclobber;
    }
    // Neither parsing nor writing the text back opens a target, so even the accepted plain > with
    // noclobber 0 leaves the contents alone.
    EXPECT_EQ(readFile(existing), "old");
}

TEST(OutputStream, PlainCommandWritesToStandardOutput) {
    Parameter p("echo a");
    parse(p);
    EXPECT_EQ(outputStream(p), stdout);
}

// The first round creates the file and the second appends, which gives two lines; had >>
// truncated, only one would be left.
TEST(OutputStream, RedirectionWritesOrAppendsToTheFile) {
    TempDir dir;
    std::string file = dir.file("out");
    for (const char *op : {">", ">>"}) {
        std::string line = "echo " + std::string(op) + "\"" + file + "\"";
        Parameter p(line.c_str());
        parse(p);
        FILE *out = outputStream(p);
        ASSERT_NE(out, nullptr) << line;
        EXPECT_EQ(outputStream(p), out); // asked again: the same stream
        std::fputs("x\n", out);
    } // the Parameter closes its stream
    EXPECT_EQ(readFile(file), "x\nx\n");
}

// Output cannot go both to a file and to the pipe. The refusal must come before the file is
// opened, so no empty x may be left behind.
TEST(OutputStream, RedirectedAndPipedIsAmbiguous) {
    TempDir dir;
    std::string line = "alias >" + dir.file("x") + " | more";
    Parameter p(line.c_str());
    ASSERT_EQ(parse(p), TERM_PIPE);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(outputStream(p), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Ambiguous Output Redirect\n");
    EXPECT_FALSE(std::ifstream(dir.file("x")).good());
}

TEST(OutputStream, NoStreamForMissingDirectoryAndStandardErrorForDupToTwo) {
    TempDir dir;
    struct Case {
        std::string line;
        FILE *stream;
    } cases[] = {
        {"echo >" + dir.file("missing/x"), nullptr},
        {"echo 1>&2", stderr},
        {"echo >&2", stderr},
        {"echo 1>&1", nullptr},
    };
    for (const Case &c : cases) {
        Parameter p(c.line.c_str());
        parse(p);
        EXPECT_EQ(outputStream(p), c.stream) << c.line;
    }
}

// Brackets show where each argument begins and ends, and the check of argv[argc] holds runWithArgv
// to the null end that main-style functions expect. The 7 shows that the result is passed through.
int recordArgs(int argc, char **argv, FILE *out, Parameter &) {
    for (int i = 0; i < argc; ++i)
        std::fprintf(out, "[%s]", argv[i]);
    std::fputs(argv[argc] == nullptr ? "\n" : "no end\n", out);
    return 7;
}

// The redirection is not among the arguments, c^&d loses its caret, and the pair "" arrives as a
// single quote character.
TEST(RunWithArgv, PassesUnquotedWordsAndTheStream) {
    TempDir dir;
    std::string line = "ls \"a b\" c^&d \"\" >" + dir.file("out");
    Parameter p(line.c_str());
    parse(p);
    EXPECT_EQ(runWithArgv(p, recordArgs), 7);
    closeStream(p.redirections[1]);
    EXPECT_EQ(readFile(dir.file("out")), "[ls][a b][c&d][\"]\n");
}

TEST(RunWithArgv, FailsWhenTheOutputCannotBeOpened) {
    TempDir dir;
    std::string line = "ls >" + dir.file("missing/out");
    Parameter p(line.c_str());
    parse(p);
    ::testing::internal::CaptureStderr();
    // A result of -1 instead of 7 shows that the callback's value was not what came back.
    EXPECT_EQ(runWithArgv(p, recordArgs), -1);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Only the prefix is compared, leaving the rest of the message free.
    EXPECT_EQ(err.rfind("trelk: ", 0), 0u) << err;
}

// The rest of the line after the bar runs as the consumer of the stream,
// through the command processor.
TEST(OutputStream, PipeFeedsTheRestOfTheLine) {
    if (test::trelkCmdPath().empty())
        GTEST_SKIP() << "no command processor in this build";
    TempDir dir;
    setCommandInterpreterPath(test::trelkCmdPath().c_str());
    for (const char *bar : {"|", "|&"}) {
        std::string out = dir.file(std::string("out") + (bar[1] ? "2" : "1"));
        // The redirection stands after the bar and so belongs to cat; before the bar it would make
        // the output ambiguous.
        std::string line = "history " + std::string(bar) + " /bin/cat >" + out;
        Parameter p(line.c_str());
        parse(p);
        FILE *stream = outputStream(p);
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(p.redirections[1].flags & Redirection::PIPE);
        std::fputs("line one\nline two\n", stream);
        closeStream(p.redirections[1]); // waits for the consumer
        EXPECT_EQ(p.redirections[1].stream, nullptr);
        EXPECT_EQ(readFile(out), "line one\nline two\n") << bar;
    }
    setCommandInterpreterPath("");
}

} // namespace
} // namespace trelk
