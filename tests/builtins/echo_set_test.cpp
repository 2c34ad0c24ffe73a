// echo, lecho and set on command lines as the executor hands them over.

#include "builtins/echo_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command/builtin_table.h"
#include "command/lexer.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "state/variables.h"
#include "support/builtin_run.h"
#include "support/support.h"

namespace trelk {
namespace {

using test::Outcome;

Outcome run(test::BuiltinHandler handler, const std::string &line) {
    return test::runBuiltinLine(line, handler);
}

std::string env(const char *name) {
    const char *value = platform::getEnv(name);
    return value ? value : "<unset>";
}

class EchoCommand : public ::testing::Test {
  protected:
    void TearDown() override { resetCharTables(); }
    test::TempDir dir;
};

TEST_F(EchoCommand, TextWithCaretEscapesAndQuotes) {
    struct Case {
        const char *line;
        const char *out;
    } cases[] = {
        {"echo", "\n"},
        {"echo on", ""},
        {"echo OFF", ""},
        {"echo \t oN  ", ""},
        {"echo online", "online\n"},
        {"echo oNe", "oNe\n"},
        {"echo only you", "only you\n"},
        {"echo offline", "offline\n"},
        {"echo on off", "on off\n"},
        {"echo \"on\"", "on\n"},
        {"echo of", "of\n"},
        {"echo o", "o\n"},
        {"echo a^tb", "a\tb\n"},
        {"echo ^n^v^r^f^a^e^q", "\n\v\r\f\a\x1b\"\n"},
        {"echo abc^c", "abc"},
        {"echo abc^cdef", "abc"},
        {"echo ^101", "A\n"},
        {"echo ^0101x", "Ax\n"},
        {"echo ^1011", "\t\n"}, // four digits at most, one byte written
        {"echo ^10111", "\t1\n"},
        {"echo ^9", "\t\n"}, // 8 and 9 count as digit values
        {"echo ^^ ^x ^&", "^ x &\n"},
        {"echo a  ", "a\n"},
        {"echo a^  \"b \"  ", "a  b \n"},
        {"echo a^t  ", "a\t\n"},
        {"echo a ^c", "a "},
        {"echo a^", "a\n"},
        {"echo ^", "\n"},
        {"echo \"a > b\"", "a > b\n"},
        {"echo \"\"", "\"\n"},
        {"echo say \"\"hi\"\"", "say \"hi\"\n"},
        {"echo ^\"a", "\"a\n"}, // the caret takes the quote literally
        {"echo a 2>x", "a\n"},  // the handler opens no stream but its output
        {"echo a <x", "a\n"},
        {"echo a && echo b", "a\n"},
    };
    for (const Case &c : cases) {
        Outcome o = run(echoCommand, c.line);
        EXPECT_EQ(o.result, 0) << c.line;
        EXPECT_EQ(o.out, c.out) << c.line;
        EXPECT_EQ(o.err, "") << c.line;
    }
}

TEST_F(EchoCommand, RedirectedTextEndsBeforeTheRedirection) {
    std::string file = dir.file("f");
    Outcome o = run(echoCommand, "echo a > " + file);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(test::readFile(file), "a\n");
    run(echoCommand, "echo \"x > y\" ^> z >> " + file);
    EXPECT_EQ(test::readFile(file), "a\nx > y > z\n");
    run(echoCommand, "echo b1>" + file);
    EXPECT_EQ(test::readFile(file), "b\n");
}

TEST_F(EchoCommand, DoubleByteCharactersStayWhole) {
    static const unsigned char shiftJis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(shiftJis);
    // 0x5E (^) is a trail byte here, never a caret; 0x22 (") cannot be
    // one, so the lead byte before it stands alone and the quote counts.
    std::string line = "echo \x83^x \x81\"y z\"\x95\\";
    Outcome o = run(echoCommand, line);
    EXPECT_EQ(o.out, "\x83^x \x81y z\x95\\\n");
}

TEST_F(EchoCommand, UnopenableRedirectionIsReportedAndFails) {
    // A failure, as for every other built-in: `echo a >f && next` runs no next.
    Outcome o = run(echoCommand, "echo a > " + dir.file("no/such/dir/f"));
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Can't open output-redirect/pipe.\n");
}

TEST(LechoCommand, ShowsEveryRawWordWhateverTheRedirection) {
    test::TempDir dir;
    Outcome o = run(lechoCommand, "lecho a \"b c\" x^&y > " + dir.file("f"));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "[lecho] [a] [\"b c\"] [x^&y] \n");
    EXPECT_FALSE(platform::fileExists(dir.file("f").c_str()));
}

class SetCommand : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        resetProcessState();
        if (savedHome.empty())
            platform::unsetEnv("HOME");
        else
            platform::setEnv("HOME", savedHome.c_str());
    }
    void clear() {
        for (const char *name : {"TRELKA", "TRELKB", "TRELKL", "TRELKX", "X", "A", "A+B"})
            platform::unsetEnv(name);
    }
    std::string savedHome = env("HOME") == "<unset>" ? "" : env("HOME");
};

TEST_F(SetCommand, AssignsRemovesAndDeclines) {
    struct Case {
        const char *line;
        int result;
        const char *value; // of TRELKX afterwards
        const char *err;
    } cases[] = {
        {"set trelkx=bar", 0, "bar", ""},
        {"set TrelkX = bar", 0, "bar", ""},
        {"set TRELKX=  two words   ", 0, "two words", ""},
        {"set TRELKX=12345", 0, "12345", ""},
        {"set TRELKX=a\tb \t", 0, "a\tb", ""},
        {"set TRELKX=x1 2=y", 0, "x1 2=y", ""},
        {"set TRELKX=a b^", 0, "a b", ""},
        {"set TRELKX=\"a \"  ", 0, "a ", ""},
        {"set TRELKX=a\" \"b", 0, "a\" \"b", ""},
        {"set TRELKX=\"say \"\"hi\"\"\"", 0, "say \"hi\"", ""},
        {"set TRELKX=a^ ^ ", 0, "a  ", ""},
        {"set TRELKX=a^&b^", 0, "a&b", ""},
        {"set", RESULT_DECLINED, "<unset>", ""},
        {"set TRELKX", RESULT_DECLINED, "<unset>", ""},
        {"set TRELKX   ", RESULT_DECLINED, "<unset>", ""},
        {"set >f", RESULT_DECLINED, "<unset>", ""},
        {"set TRELKX>f", RESULT_DECLINED, "<unset>", ""},
        {"set TRELKX >f", RESULT_DECLINED, "<unset>", ""},
        {"set x<y", 1, "<unset>", "set: Can't input-redirect on built-in commands.\n"},
        {"set TRELKX <y", 1, "<unset>", "set: Can't input-redirect on built-in commands.\n"},
        {"set a b=1", 2, "<unset>", "A: Invalid variable name.\n"},
        {"set =x", 2, "<unset>", "set: Invalid variable name.\n"},
        {"set  = x", 2, "<unset>", "set: Invalid variable name.\n"},
    };
    for (const Case &c : cases) {
        platform::unsetEnv("TRELKX");
        Outcome o = run(setCommand, c.line);
        EXPECT_EQ(o.result, c.result) << c.line;
        EXPECT_EQ(env("TRELKX"), c.value) << c.line;
        EXPECT_EQ(o.err, c.err) << c.line;
        EXPECT_EQ(o.out, "") << c.line;
    }
    EXPECT_EQ(env("A"), "<unset>");
}

TEST_F(SetCommand, ValueEndsAtARedirectionWhichTakesTheOutput) {
    // The redirection is no part of the value, where %TRELKX% would make it
    // syntax again; it is opened (made empty) before anything is set.
    test::TempDir dir;
    struct Case {
        const char *line;
        int result;
        const char *value;
        const char *err;
        bool made; // OUT exists afterwards
    } cases[] = {
        {"set TRELKX=1 >OUT", 0, "1", "", true},
        {"set TRELKX=3>OUT", 0, "3", "", true},
        {"set TRELKX=4 2>OUT", 0, "4", "", true},
        {"set TRELKX=1>OUT", 0, "<unset>", "", true}, // 1> names the output
        {"set TRELKX=a\" >b\" >OUT", 0, "a\" >b\"", "", true},
        {"set TRELKX=\"c >d\"", 0, "c >d", "", false},
        {"set TRELKX=e^>x", 0, "e>x", "", false},
        {"set TRELKX=1 >NODIR", 1, "<unset>", "set: Can't open output-redirect/pipe.\n", false},
        {"set TRELKX=1 <OUT", 1, "<unset>", "set: Can't input-redirect on built-in commands.\n",
         false},
    };
    for (const Case &c : cases) {
        platform::unsetEnv("TRELKX");
        std::remove(dir.file("out").c_str());
        std::string line = c.line;
        for (size_t at; (at = line.find("OUT")) != std::string::npos;)
            line.replace(at, 3, dir.file("out"));
        for (size_t at; (at = line.find("NODIR")) != std::string::npos;)
            line.replace(at, 5, dir.file("no/out"));
        Outcome o = run(setCommand, line);
        EXPECT_EQ(o.result, c.result) << c.line;
        EXPECT_EQ(env("TRELKX"), c.value) << c.line;
        EXPECT_EQ(o.err, c.err) << c.line;
        EXPECT_EQ(platform::fileExists(dir.file("out").c_str()), c.made) << c.line;
    }
}

TEST_F(SetCommand, EmptyValueRemovesTheVariable) {
    platform::setEnv("TRELKX", "old");
    EXPECT_EQ(run(setCommand, "set TRELKX=").result, 0);
    EXPECT_EQ(env("TRELKX"), "<unset>");
    platform::setEnv("TRELKX", "old");
    EXPECT_EQ(run(setCommand, "set TRELKX=   ").result, 0);
    EXPECT_EQ(env("TRELKX"), "<unset>");
    // Removing what is not there is no error.
    EXPECT_EQ(run(setCommand, "set TRELKX=").result, 0);
    // The append form with nothing to add leaves the list alone.
    platform::setEnv("TRELKX", "a:b");
    EXPECT_EQ(run(setCommand, "set TRELKX+=").result, 0);
    EXPECT_EQ(env("TRELKX"), "a:b");
}

TEST_F(SetCommand, PlusIsPartOfTheNameUnlessAnEqualsSignFollows) {
    EXPECT_EQ(run(setCommand, "set a+b=1").result, 0);
    EXPECT_EQ(env("A+B"), "1");
}

TEST_F(SetCommand, AppendPutsNewElementsFirstAndKeepsEachOnce) {
    struct Case {
        const char *old; // null: unset
        const char *line;
        const char *expected;
    } cases[] = {
        {"/a:/b", "set TRELKL+=/b:/c", "/b:/c:/a"},
        {nullptr, "set TRELKL+=/x:/y", "/x:/y"},
        {nullptr, "set TRELKL+=/x:/x:/y:/x", "/x:/y"},
        {"/a::/b:", "set TRELKL+=::/c::", "/c:/a:/b"},
        {"/a:/a:/b", "set TRELKL+=/b", "/b:/a"},
        // File names differ by case on this host: both are kept.
        {"/opt/x", "set TRELKL+=/opt/X", "/opt/X:/opt/x"},
        {"/a", "set trelkl += \"/my dir\"", "/my dir:/a"},
        {"", "set TRELKL+=/a", "/a"},
        {nullptr, "set TRELKL+=:::", "<unset>"},
    };
    for (const Case &c : cases) {
        if (c.old)
            platform::setEnv("TRELKL", c.old);
        else
            platform::unsetEnv("TRELKL");
        Outcome o = run(setCommand, c.line);
        EXPECT_EQ(o.result, 0) << c.line;
        EXPECT_EQ(env("TRELKL"), c.expected) << c.line;
    }
}

TEST_F(SetCommand, AppendExpandsALeadingTildeWhenHomeIsSet) {
    platform::setEnv("HOME", "/home/u");
    platform::setEnv("TRELKL", "~/old");
    Outcome o = run(setCommand, "set TRELKL+=~/bin:~:~joe:~\\etc\\x:a~");
    EXPECT_EQ(o.result, 0);
    // Old elements are expanded too as the list is joined again.
    EXPECT_EQ(env("TRELKL"), "/home/u/bin:/home/u:/home/u/../joe:/home/u/etc/x:a~:/home/u/old");
    // ~/bin is the /home/u/bin already there: added again, it is not doubled.
    run(setCommand, "set TRELKL+=~/bin:/home/u/etc/x:~/etc/x");
    EXPECT_EQ(env("TRELKL"), "/home/u/bin:/home/u/etc/x:/home/u:/home/u/../joe:a~:/home/u/old");
    // A shell variable HOME comes first, as in every lookup of a setting.
    setVariable("HOME", "/var/h");
    run(setCommand, "set TRELKA+=~/z");
    EXPECT_EQ(env("TRELKA"), "/var/h/z");
    setVariable("HOME", nullptr);
    platform::unsetEnv("HOME");
    run(setCommand, "set TRELKB+=~/z:~");
    EXPECT_EQ(env("TRELKB"), "~/z:~");
}

TEST_F(SetCommand, AppendKeepsDoubleByteCharactersWhole) {
    static const unsigned char shiftJis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(shiftJis);
    // 0x7C (|) as a trail byte stays in its element; 0x3A (:) is never a
    // trail byte, so after a lead byte it still cuts the element.
    run(setCommand, "set TRELKL+=/\x83|:x:/\x81:x");
    EXPECT_EQ(env("TRELKL"), "/\x83|:x:/\x81");
}

TEST_F(SetCommand, LongListsAndValues) {
    std::string list;
    for (int i = 0; i < 10000; ++i)
        list += "/d" + std::to_string(i % 5000) + ":";
    Outcome o = run(setCommand, "set TRELKL+=" + list);
    EXPECT_EQ(o.result, 0);
    std::string value = env("TRELKL");
    EXPECT_EQ(value.rfind("/d0:/d1:", 0), 0u);
    EXPECT_EQ(value.size(), list.size() / 2 - 1);

    std::string big(100000, 'v');
    EXPECT_EQ(run(setCommand, "set TRELKX=" + big).result, 0);
    EXPECT_EQ(env("TRELKX"), big);
    // A value no program could be started with is refused and the old one
    // stays.
    o = run(setCommand, "set TRELKX=" + std::string(1 << 20, 'w'));
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, "set: TRELKX: Bad parameter\n");
    EXPECT_EQ(env("TRELKX"), big);
}

} // namespace
} // namespace trelk
