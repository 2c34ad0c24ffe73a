/*
 * Drives the pass that rewrites a command line before it runs: background terminators become start
 * or detach, and script names become interpreter calls. The fixture builds a small tree of scripts
 * and programs, points PATH and SCRIPTPATH at it, and compares rewritten lines character by
 * character or word by word. Further tests call the helpers for marked headers, `#!` lines,
 * templates and word copying directly. Options, variables, the script cache, the environment and
 * the working directory are shared by the whole process, so tests reset or restore what they
 * change, and rows that must read a script afresh clear the cache first.
 */
#include "interpreter/script_launch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "command/lexer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/script_cache.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "state/variables.h"
#include "support/support.h"

#include <unistd.h>

namespace trelk {
namespace {

std::string launch(const std::string &line) {
    return test::takeText(launch_pass(line.c_str()));
}

using Options = std::vector<std::pair<int *, int>>;

// Expected text is exact, blanks included. The options are set for this row only, on top of the
// defaults that expectAll restores.
struct Case {
    std::string line;
    std::string expected;
    Options options = {};
};

// The marked header: a printable first line, the signature line, twelve
// more comment lines and the template as the fifteenth line of the file.
std::string markedScript(const std::string &templateLine, const std::string &body) {
    std::string s = "MZ loader text\n#soshdr/Qarn v1\n";
    for (int i = 2; i <= 13; ++i)
        s += (i % 2 ? "; line " : "% line ") + std::to_string(i) + "\n";
    return s + templateLine + "\n" + body;
}

// One round writes all 256 byte values and a newline, 257 bytes. Value 10 is itself a newline, so
// each round makes two lines of the file, the first starting with a NUL.
std::string binaryLines(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        for (int c = 0; c < 256; ++c)
            s += static_cast<char>(c);
        s += '\n';
    }
    return s;
}

class LaunchPass : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        // PATH is kept as a copy for TearDown. A null result becomes an empty string, because
        // std::string cannot be built from a null pointer.
        const char *path = platform::getEnv("PATH");
        savedPath = path ? path : "";
        scripts = dir.path() + "/scripts";
        // PATH decides what counts as a program that runs in a window.
        dir.write("bin/winprog", "#!/bin/sh\n", 0755);
        // The new PATH replaces the old one entirely, so programs installed on the host cannot
        // change which words count as windowed.
        platform::setEnv("PATH", (dir.path() + "/bin").c_str());
        setVariable("SCRIPTPATH", scripts.c_str());
        dir.write("scripts/tool", "#!/bin/sh\necho tool\n", 0755);
        // Shares its name with a built-in, so the tests can show that the built-in wins over a
        // script along SCRIPTPATH.
        dir.write("scripts/cd", "#!/bin/sh\n", 0755);
        dir.write("scripts/perlish", "#!/usr/bin/perl -w\n");
        dir.write("scripts/plain", "echo no interpreter line\n");
        dir.write("scripts/run.cmd", "@echo off\n");
    }
    void TearDown() override {
        platform::setEnv("PATH", savedPath.c_str());
        reset();
    }
    static void reset() { resetProcessState(); }

    static void expectAll(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            // Stops an option set by one row from reaching the next. The script cache and the
            // variables are not cleared here, so a later row may be served from what an earlier
            // one remembered.
            resetOptions();
            for (auto &[option, value] : c.options)
                *option = value;
            EXPECT_EQ(launch(c.line), c.expected) << "line: " << c.line;
        }
    }

    test::TempDir dir;
    std::string scripts;
    std::string savedPath;
};

// Each command is judged by its own terminator, so `a & b &` gets two starts. A windowed program
// also gets /C /F, unless auto_close is 0 or amp_detach swaps start for detach, which takes no
// such flags. With amp_start at 0 the line stays as typed.
TEST_F(LaunchPass, BackgroundStarts) {
    expectAll({
        {"prog &", "start prog &"},
        {"winprog x &", "start /C /F winprog x &"},
        {"winprog &", "start winprog &", {{&opt::auto_close, 0}}},
        {"prog &", "detach prog &", {{&opt::amp_detach, 1}}},
        {"winprog &", "detach winprog &", {{&opt::amp_detach, 1}}},
        {"prog &", "prog &", {{&opt::amp_start, 0}}},
        {"a & b &", "start a & start b &"},
        {"run &", "start /C /F run &"},
        // Built-ins run inside the shell and are never started.
        {"let a=1 & exit & let b=1", "let a=1 & exit & let b=1"},
        {"cd x & prog &", "cd x & start prog &"},
    });
}

// `&;` separates commands without starting one and is rewritten to a plain `&`, while `|&` becomes
// `2>&1 |`. In a pipeline only the command directly before the `&` gets start. The blank added
// after a rewritten terminator matters: without it `a |&|b` would end up with `||`, and `a &;&b`
// with `&&`, which mean something else.
TEST_F(LaunchPass, TerminatorsThatAreNotBackground) {
    expectAll({
        {"a && b", "a && b"},
        {"a &; b", "a & b"},
        {"cmd 2>&1", "cmd 2>&1"},
        {"cmd 2>&1 &", "start cmd 2>&1 &"},
        {"cmd >& f", "cmd >& f"},
        {"a |& b", "a 2>&1 | b"},
        {"a | b &", "a | start b &"},
        {"a || b", "a || b"},
        {"echo \"x & y\"", "echo \"x & y\""},
        {"echo \"x & y", "echo \"x & y"},
        // An escaped & or | is text, as the lexer reads it.
        {"echo a^&b", "echo a^&b"},
        {"prog a^|b &", "start prog a^|b &"},
        {"  a  ", "  a  "},
        {"& b", "& b"},
        // A rewritten terminator stays apart from the one or the ; behind it.
        {"a &;;b", "a & ;b"},
        {"a &;&b", "a & &b"},
        {"a |&|b", "a 2>&1 | |b"},
        {"a |&&b", "a 2>&1 | &b"},
    });
}

// Backslashes turn into slashes in an unquoted command word but not in its arguments, and not at
// all when opt::script is 0. A .class ending is matched in either case, cut off, and the name
// handed to java with its backslashes kept; .class in the middle of a path does not count.
TEST_F(LaunchPass, CommandWordsAndJavaClasses) {
    expectAll({
        {"c:\\bin\\prog.exe a\\b", "c:/bin/prog.exe a\\b"},
        {"c:\\bin\\prog.exe a\\b", "c:\\bin\\prog.exe a\\b", {{&opt::script, 0}}},
        {"winprog &", "start /C /F winprog &", {{&opt::script, 0}}},
        {"\"c:\\a b\\p\" x", "\"c:\\a b\\p\" x"},
        {"Hello.class x", "java Hello  x"},
        {"d\\Hello.CLASS", "java d\\Hello "},
        {"d.class\\Hello x", "d.class/Hello x"},
        {"cd x", "cd x"},
        {"CD x", "CD x"},
        {"CD x", "CD x", {{&opt::ignore_cases, 0}}},
        {"plain a", "plain a"},
    });
    // The options go between java and the class name.
    setVariable("JAVAOPT", "-Xmx8m");
    EXPECT_EQ(launch("Hello.class x"), "java -Xmx8m Hello  x");
}

TEST_F(LaunchPass, InterpreterScriptsAndTheScriptCache) {
    const std::string tool = scripts + "/tool";
    // Two blanks follow the path on a first read: one is added by the rewrite and the other is the
    // one typed before the arguments. A launch served from the cache gives a single blank, as the
    // next launch of tool shows.
    EXPECT_EQ(launch("tool a b"), "/bin/sh " + tool + "  a b");
    EXPECT_STREQ(scriptCacheFind("tool"), "/bin/sh");
    // The cache is keyed by the command word, and case matters.
    EXPECT_EQ(scriptCacheFind("TOOL"), nullptr);

    // Debug is on for this launch alone, so the captured stderr must be exactly the cache hit
    // message.
    opt::debug = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(launch("tool a b &"), "start /C /F /bin/sh " + tool + " a b &");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Script cache hit\n");
    opt::debug = 0;

    testing::internal::CaptureStdout();
    EXPECT_EQ(listScriptCache(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tool = /bin/sh\n");

    // A built-in is never looked for along SCRIPTPATH.
    EXPECT_EQ(launch("cd x"), "cd x");
    // The fixture has a scripts/cd with a `#!` line, so an entry here would mean the search had
    // run for a built-in.
    EXPECT_EQ(scriptCacheFind("cd"), nullptr);

    EXPECT_EQ(launch("perlish"), "/usr/bin/perl -w " + scripts + "/perlish ");
    // Only the drive part is put before the interpreter: `e:\tools` turns /usr/bin/perl into
    // e:/usr/bin/perl. The cache is cleared so that the line is read again under the new setting.
    setVariable("SCRIPTDRIVE", "e:\\tools");
    scriptCacheClear();
    EXPECT_EQ(launch("perlish"), "e:/usr/bin/perl -w " + scripts + "/perlish ");

    setVariable("SCRIPTDRIVE", nullptr);
    scriptCacheClear();
    // With the cache off the script still resolves, but nothing is stored. The clear above is
    // needed because tool was remembered earlier in this test.
    opt::script_cache = 0;
    EXPECT_EQ(launch("tool"), "/bin/sh " + tool + " ");
    EXPECT_EQ(scriptCacheFind("tool"), nullptr);
}

// A remembered interpreter serves only the script it was read from: once
// the search finds no file, another file or the same file rewritten, the
// script is read again, or the word passes on as any other command.
TEST_F(LaunchPass, TheScriptCacheServesOnlyTheFileItWasReadFrom) {
    const std::string tool = scripts + "/tool";
    const std::string here = dir.path() + "/here", there = dir.path() + "/there";
    dir.write("here/local", "#!/bin/sh\n", 0755);
    dir.write("there/local", "#!/bin/ksh\n", 0755);
    // Rows change the working directory, which belongs to the whole process, so the original is
    // noted for the end of the test.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    struct Row {
        const char *change;
        const char *line;
        // Runs between two launches of the same line, and is the only thing that differs between
        // them.
        std::function<void()> apply;
        std::string expected;
    } rows[] = {
        {"script removed", "tool a", [&] { std::remove(tool.c_str()); }, "tool a"},
        {"first line rewritten", "tool a",
         [&] { dir.write("scripts/tool", "#!/bin/bash\n", 0755); }, "/bin/bash " + tool + "  a"},
        {"another file put in its place (same size)", "tool a",
         [&] {
             // Written beside the old script and renamed over it, so the path leads to another
             // file rather than to the same one rewritten.
             dir.write("scripts/new", "#!/bin/zsh\necho tool\n", 0755);
             std::rename((scripts + "/new").c_str(), tool.c_str());
         },
         "/bin/zsh " + tool + "  a"},
        {"TRELKPATHONLY set: the current directory is not searched", "local a",
         [&] { platform::setEnv("TRELKPATHONLY", "1"); }, "local a"},
        {"another directory's script of that name", "local a",
         [&] { ASSERT_EQ(chdir(there.c_str()), 0); }, "/bin/ksh local  a"},
    };
    for (const Row &r : rows) {
        // Undoes what an earlier row did to tool, whether it removed, rewrote or replaced it.
        dir.write("scripts/tool", "#!/bin/sh\necho tool\n", 0755);
        // local is not along SCRIPTPATH, so it is found only through the current directory.
        ASSERT_EQ(chdir(here.c_str()), 0);
        scriptCacheClear();
        launch(r.line); // remembers the interpreter
        // Without an entry the second launch would prove nothing about a stale one. The key is the
        // text before the first blank, so each row's line must contain a blank.
        ASSERT_NE(scriptCacheFind(std::string(r.line, std::strchr(r.line, ' ')).c_str()), nullptr)
            << r.change;
        r.apply();
        EXPECT_EQ(launch(r.line), r.expected) << r.change;
        // Left set, it would keep the next row from finding local in the current directory.
        platform::unsetEnv("TRELKPATHONLY");
    }
    ASSERT_EQ(chdir(saved), 0);
}

// A program found to have no `#!` line is not opened again while it stays
// the same file; once a `#!` line is written into it, or a script is put in
// its place, the next launch reads it and finds the interpreter.
TEST_F(LaunchPass, AFileKnownToHaveNoInterpreterLineIsReadAgainOnceItChanges) {
    const std::string plain = scripts + "/plain";
    struct Row {
        const char *change;
        std::function<void()> apply;
        std::string expected;
    } rows[] = {
        {"nothing", [] {}, "plain a"},
        {"a first line written in", [&] { dir.write("scripts/plain", "#!/bin/bash\n", 0755); },
         "/bin/bash " + plain + "  a"},
        {"another file put in its place (same size)",
         [&] {
             // Both contents are 25 bytes: 11 for the new first line and 14 for the second, padded
             // by its double blank. The size alone therefore cannot reveal the change.
             dir.write("scripts/new", "#!/bin/zsh\necho  no line\n", 0755);
             std::rename((scripts + "/new").c_str(), plain.c_str());
         },
         "/bin/zsh " + plain + "  a"},
        {"the option off, then a first line written in",
         [&] {
             // The file was marked plain while the option was on. Turning it off must not leave
             // that old mark in force.
             opt::script_cache = 0;
             dir.write("scripts/plain", "#!/bin/ksh\n", 0755);
         },
         "/bin/ksh " + plain + "  a"},
    };
    for (const Row &r : rows) {
        dir.write("scripts/plain", "echo no interpreter line\n", 0755);
        scriptCacheClear();
        EXPECT_EQ(launch("plain a"), "plain a") << r.change;
        // These marks are keyed by the path of the file, not by the command word.
        EXPECT_TRUE(scriptCacheKnownPlain(plain.c_str())) << r.change;
        r.apply();
        EXPECT_EQ(launch("plain a"), r.expected) << r.change;
        // The last row turns the option off, and a row added after it would otherwise never store
        // a mark.
        opt::script_cache = 1;
    }
    scriptCacheClear();
    EXPECT_FALSE(scriptCacheKnownPlain(plain.c_str()));
}

// Compares words rather than text, since quoting and blanks may vary as long as the line splits
// back into the same arguments. Quotes, & and | in a directory name or a `#!` line must come
// through as plain text and never act as shell syntax.
TEST_F(LaunchPass, ScriptPathsAndInterpreterLinesReadBackAsTheSameWords) {
    struct Row {
        const char *directory; // along SCRIPTPATH
        const char *script;    // the content of tool
        const char *line;
        std::vector<std::string> words; // @ stands for the script's path
    } rows[] = {
        {"d\"&touch P&\"e", "#!/bin/sh\n", "tool a", {"/bin/sh", "@", "a"}},
        {"my scripts & more", "#!/bin/sh\n", "tool a", {"/bin/sh", "@", "a"}},
        {"x^|y<z>w", "#!/bin/sh\n", "tool a", {"/bin/sh", "@", "a"}},
        {"s", "#!/bin/echo >P\n", "tool a", {"/bin/echo", ">P", "@", "a"}},
        {"s", "#!/bin/echo &x\n", "tool a", {"/bin/echo", "&x", "@", "a"}},
        {"s",
         "#!/bin/sh -e & echo \"more\" | x\n",
         "tool a",
         {"/bin/sh", "-e", "&", "echo", "\"more\"", "|", "x", "@", "a"}},
        {"s", "#!  /bin/sh   -x  \n", "tool a", {"/bin/sh", "-x", "@", "a"}},
        // Marked headers: the path as a word of its own, in the template's
        // quotes, and inside a quoted word.
        {"d\"&touch P&\"e", "", "mk a", {"perl", "@", "a"}},
        {"d\"&touch P&\"e", "", "mq a", {"perl", "@", "a"}},
        {"d\"&touch P&\"e", "", "mx a", {"perl", "[@]", "a"}},
    };
    for (const Row &r : rows) {
        const std::string where = dir.path() + "/" + r.directory;
        // Rows for marked headers leave the script content empty, so tool is then an empty file
        // that no line names.
        dir.write(std::string(r.directory) + "/tool", r.script, 0755);
        dir.write(std::string(r.directory) + "/mk.com", markedScript("# perl %0 %@", ""));
        dir.write(std::string(r.directory) + "/mq.com", markedScript("# perl \"%0\" %@", ""));
        dir.write(std::string(r.directory) + "/mx.com", markedScript("# perl \"[%0]\" %@", ""));
        setVariable("SCRIPTPATH", where.c_str());
        std::string command(r.line, std::strchr(r.line, ' '));
        // tool is stored under its bare name, while the marked scripts are typed without the .com
        // they are stored with.
        std::string path = where + "/" + command + (command == "tool" ? "" : ".com");
        std::vector<std::string> expected;
        for (const std::string &w : r.words) {
            // Only the first @ is replaced, and text around it stays: `[@]` becomes the path
            // inside brackets, one single word.
            size_t at = w.find('@');
            expected.push_back(at == std::string::npos ? w
                                                       : w.substr(0, at) + path + w.substr(at + 1));
        }
        // The first run reads the script, the second takes the cache.
        for (int run = 0; run < 2; ++run) {
            std::string out = launch(r.line);
            EXPECT_EQ(test::wordsOf(out), expected)
                << r.script << " in " << r.directory << ": " << out;
        }
        // The next row uses the same command words with another directory or content.
        scriptCacheClear();
    }
}

TEST_F(LaunchPass, InterpretersGetHostPathsOfScriptsOnDrives) {
    dir.write("scripts/mk.com", markedScript("# perl %0 %@", ""));
    // The expected host paths have symbolic links resolved, which matters where the temporary
    // directory is reached through one. With a null buffer realpath allocates the result, hence
    // the free.
    char *real = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string host = std::string(real) + "/scripts";
    std::free(real);
    // Drive K stands for the temporary directory, so k:\scripts\perlish names the fixture's own
    // script. In the rows, `tool b` has one blank less than `tool a` because it is served from the
    // cache.
    platform::initDrives(("K=" + dir.path()).c_str());
    expectAll({
        // Found along SCRIPTPATH, a host list, while a drive holds it.
        {"tool a", "/bin/sh " + host + "/tool  a"},
        {"tool b", "/bin/sh " + host + "/tool b"},
        // Named with a drive letter.
        {"k:\\scripts\\perlish x", "/usr/bin/perl -w " + host + "/perlish  x"},
        {"mk a", " perl " + host + "/mk.com  a"},
    });
    platform::resetDrives();
}

TEST_F(LaunchPass, MarkedHeaderScripts) {
    const std::string path = scripts + "/mk.com";
    // Binary data follows the template line, as a script with a payload would have it, and must
    // not spoil the header before it.
    dir.write("scripts/mk.com", markedScript("# perl %0 %@", binaryLines(14)));
    // The template is the whole line after its comment character.
    EXPECT_EQ(launch("mk a b && x"), " perl " + path + "  a b && x");
    // The template keeps the blank behind its comment character, hence two blanks after start.
    EXPECT_EQ(launch("mk a &"), "start  perl " + path + "  a &");

    // An apostrophe works as a comment character too. This template has no %@, so the typed
    // arguments are dropped.
    dir.write("scripts/mk.com", markedScript("' perl %0", binaryLines(14)));
    EXPECT_EQ(launch("mk a b"), " perl " + path);

    // A header line with binary in it is no header: the word passes on.
    std::string broken = markedScript("# perl %0 %@", "");
    broken.replace(broken.find("line 5"), 1, "\x01");
    dir.write("scripts/mk.com", broken);
    EXPECT_EQ(launch("mk a b"), "mk a b");
}

TEST(ReadMarkedHeader, Formats) {
    test::TempDir dir;
    std::string crlf;
    // The same script with CR LF line ends; the expected template carries no CR.
    for (char c : markedScript("# cmd %@", "tail"))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Every byte but the newline and the NUL, which end a line and a text.
    std::string binary;
    for (int c = 1; c < 256; ++c)
        if (c != '\n')
            binary += static_cast<char>(c);
    std::string binaryHeader = "MZ\n#soshdr/Qarn\n";
    for (int line = 2; line <= 14; ++line)
        binaryHeader += "#" + binary.substr(0x80) + "\n";
    struct Row {
        std::string content;
        const char *expected;
    } rows[] = {
        {markedScript("# perl %0 %@", binaryLines(14)), " perl %0 %@"},
        {binaryHeader, "<null>"},
        {markedScript("#" + binary, ""), binary.c_str()},
        {markedScript("#", ""), ""},
        {crlf, " cmd %@"},
        {"MZ\tstub\n" + markedScript("# x", "").substr(15), "<null>"},
        {markedScript("# x", "").replace(16, 6, "soshdx"), "<null>"},
        {markedScript("x perl", ""), "<null>"},
        {markedScript("# x", "").substr(0, 100), "<null>"},
        {binaryLines(20), "<null>"},
        {"", "<null>"},
    };
    for (const Row &r : rows) {
        std::string path = dir.write("s.com", r.content);
        EXPECT_EQ(test::takeText(read_marked_header(path.c_str())), r.expected)
            << r.content.substr(0, 60);
    }
    EXPECT_EQ(read_marked_header(dir.file("missing").c_str()), nullptr);
}

TEST(ReadShebang, FirstLines) {
    test::TempDir dir;
    // A SCRIPTDRIVE left over from elsewhere would put a drive before the interpreters expected
    // below.
    resetVariables();
    // A bare `#!` gives an empty interpreter, while a lone `#` gives null. The text ends at the
    // newline, a CR before it or a NUL, and backslashes in the interpreter path become slashes.
    struct Row {
        std::string content;
        std::string expected;
    } rows[] = {
        {"#!/bin/sh\necho\n", "/bin/sh"},
        {"#!/bin/sh -e\r\n", "/bin/sh -e"},
        {"#!\\usr\\bin\\perl -w", "/usr/bin/perl -w"},
        {"#!", ""},
        {"#!sh\0junk\n", "sh"},
        {"echo hi\n", "<null>"},
        {"#", "<null>"},
        {"\x7f"
         "ELF\x02\x01",
         "<null>"},
        {"#!/bin/sh " + std::string(1000000, 'x'), "/bin/sh " + std::string(1000000, 'x')},
        {binaryLines(1) + std::string(1000000, '\x01'), "<null>"},
    };
    // Built from a plain literal, the row's content would end at the NUL. The explicit length of
    // 10 keeps the bytes behind it; the index must follow if rows are inserted above.
    rows[4].content = std::string("#!sh\0junk\n", 10);
    for (const Row &r : rows) {
        std::string path = dir.write("s", r.content);
        EXPECT_EQ(test::takeText(read_shebang(path.c_str())), r.expected)
            << r.content.substr(0, 30);
    }
    EXPECT_EQ(read_shebang(dir.file("missing").c_str()), nullptr);
    // A letter alone gives the same e: prefix as a full drive path.
    setVariable("SCRIPTDRIVE", "e");
    std::string path = dir.write("s", "#!/bin/sh\n");
    EXPECT_EQ(test::takeText(read_shebang(path.c_str())), "e:/bin/sh");
    // This test runs without the fixture, so nothing else removes SCRIPTDRIVE afterwards.
    resetVariables();
}

// %0 is the script path with slashes, %@ the arguments with their leading blank, and %% a single
// percent sign. An unknown pair such as %x and a percent sign at the end are copied as they are.
TEST(HeaderTemplate, Substitutions) {
    struct Row {
        const char *tmpl;
        const char *expected;
    } rows[] = {
        {"perl %0 %@", "perl c:/s/t.com  1 2"},
        {"a %% %x %", "a % %x %"},
        {"%@%@", " 1 2 1 2"},
        {"no args", "no args"},
    };
    for (const Row &r : rows) {
        StrBuffer out;
        expand_header_template(out, r.tmpl, "c:\\s\\t.com", " 1 2");
        EXPECT_STREQ(out.text(), r.expected) << r.tmpl;
    }
}

// Mode 0 copies up to the next separator, blanks included; WORD_STOP_AT_BLANK ends at the first
// blank outside quotes. The slash modes change only unquoted text, so `"x\y & z"\w` keeps its
// first backslash and loses the second. An unclosed quote runs to the end of the text.
TEST(CopyWord, Modes) {
    struct Row {
        const char *text;
        int mode;
        const char *copied;
        const char *rest;
    } rows[] = {
        {"a\\b/c d & e", 0, "a\\b/c d ", "& e"},
        {"a\\b/c d & e", WORD_STOP_AT_BLANK, "a\\b/c", " d & e"},
        {"a\\b/c d", WORD_STOP_AT_BLANK | WORD_TO_SLASH, "a/b/c", " d"},
        {"a\\b/c d", WORD_STOP_AT_BLANK | WORD_TO_NATIVE, "a/b/c", " d"},
        {"\"x\\y & z\"\\w|v", WORD_TO_SLASH, "\"x\\y & z\"/w", "|v"},
        {"\"open \\ & | ", WORD_TO_SLASH, "\"open \\ & | ", ""},
        {"a^&b^|c|d", 0, "a^&b^|c", "|d"},
        {"x 2>&1 & y", 0, "x 2>&1 ", "& y"},
    };
    for (const Row &r : rows) {
        StrBuffer out;
        // The result points at the first character not copied, so the separator itself is left for
        // the caller.
        const char *stop = copy_word(out, r.text, r.mode);
        EXPECT_STREQ(out.text(), r.copied) << r.text;
        EXPECT_STREQ(stop, r.rest) << r.text;
    }
}

TEST_F(LaunchPass, DoubleBytePairsAreNotSeparators) {
    // Lead bytes run from 0x81 to 0x9F and from 0xE0 to 0xFC. Both 0x95 and 0x83 fall in the first
    // range, so the 0x5C or 0x7C behind them belongs to a character and is neither a backslash nor
    // a pipe.
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    // Second bytes that look like a backslash and a pipe.
    expectAll({
        {"d\\\x95\x5C\\p x", "d/\x95\x5C/p x"},
        {"echo \x83\x7C&& b", "echo \x83\x7C&& b"},
        {"prog \x83\x7C &", "start prog \x83\x7C &"},
    });
}

TEST_F(LaunchPass, MegabyteLines) {
    std::string word(1000000, 'w');
    EXPECT_EQ(launch(word + " a"), word + " a");
    // Each command adds 99 bytes with its pipe, so the loop ends after 10102 commands.
    std::string many;
    // Every command is looked for along SCRIPTPATH: long commands keep the
    // number of searches down.
    while (many.size() < 1000000)
        many += "a " + std::string(95, 'y') + " |";
    EXPECT_EQ(launch(many), many);
    const std::string options(1000000, 'x');
    dir.write("scripts/huge", "#!/bin/sh " + options + "\n");
    EXPECT_EQ(launch("huge"), "/bin/sh " + options + " " + scripts + "/huge ");
    // The file starts with a NUL, not `#!`, and ends in a million bytes without a newline, so the
    // word must pass on unchanged.
    dir.write("scripts/blob", binaryLines(4) + std::string(1000000, '\x01'));
    EXPECT_EQ(launch("blob a"), "blob a");
    // The quote is never closed, so the million & characters are text and not terminators.
    std::string quoted = "echo \"" + std::string(1000000, '&');
    EXPECT_EQ(launch(quoted), quoted);
}

} // namespace
} // namespace trelk
