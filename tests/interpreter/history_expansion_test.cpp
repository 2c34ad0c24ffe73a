/*
 * Runs lines through expand_history and compares the returned text, standard error and in places
 * standard output with the expected ones. Most tests hand a table to check, which rebuilds a fixed
 * history of four events before each line, because an expansion records its own result and would
 * shift the events for the next row. Options, lead-byte ranges, history and recall list are state
 * of the whole process, so the fixture resets them around each test. A test sets its options
 * before check or prepare, which leave options alone.
 */
#include "interpreter/history_expansion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "command/history_list.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "state/recall_list.h"

namespace trelk {
namespace {

const char *const NONE = nullptr; // the pass returns null: nothing to run

// A null result and an empty text mean different things to the caller of the pass, so null is kept
// apart from line.
struct Expanded {
    bool null = true;
    std::string line, out, err;
};

// Captures both streams around one call, copies the result and frees it, so that a test owns
// nothing. After a null result, line stays empty and null stays true.
Expanded expand(const std::string &line) {
    Expanded e;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    char *result = expand_history(line.c_str());
    e.out = testing::internal::GetCapturedStdout();
    e.err = testing::internal::GetCapturedStderr();
    if (result != nullptr) {
        e.null = false;
        e.line = result;
        std::free(result);
    }
    return e;
}

// The brackets make blanks at either end visible in a failure, as in "[-r src dst ]", and tell an
// empty text "[]" from "(null)". Both overloads give the same form, so a result and an expected
// value compare directly.
std::string show(const Expanded &e) {
    return e.null ? "(null)" : "[" + e.line + "]";
}
std::string show(const char *s) {
    return s ? std::string("[") + s + "]" : "(null)";
}

class HistoryExpansionTest : public ::testing::Test {
  protected:
    // Resetting on both sides keeps out what an earlier test left behind, and keeps options set
    // here from reaching the next one.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { resetProcessState(); }
    // The history every table starts from, oldest first.
    static void prepare() {
        // The recall list is cleared too, since an expansion can replace its newest entry. After
        // this the events are numbered 1 to 4, and "!-2" means the grep line.
        resetHistory();
        resetRecall();
        for (const char *l :
             {"echo one", "ls -l /tmp >list", "grep \"a b\" x^&y file | more", "cp -r src dst"})
            history_add(l);
    }

    // A row that leaves err out still makes a demand: nothing may be written to standard error.
    struct Case {
        const char *line;
        const char *expected; // NONE: the result is null
        const char *err = ""; // standard error
    };
    // Without the fresh history a row would see the results of the rows before it: after "!1" the
    // newest event would be "echo one", and "!-1" would give that instead of the cp line.
    static void check(const Case &c) {
        prepare();
        Expanded e = expand(c.line);
        EXPECT_EQ(show(e), show(c.expected)) << c.line;
        EXPECT_EQ(e.err, c.err) << c.line;
    }
};

// Positive numbers count from the oldest event, negative ones from the newest; 0 gives the first
// event and -0 the newest. Leading zeros do not matter, so "!0002" is event 2. In "!?-l?s" the
// second question mark ends the search text, and the s is added to the event found. An empty
// search text gives the newest event.
TEST_F(HistoryExpansionTest, EventsAtTheStartOfALine) {
    const Case cases[] = {
        {"!!", "cp -r src dst"},
        {"!! -v", "cp -r src dst -v"},
        {"!!x", "cp -r src dstx"},
        {"!1", "echo one"},
        {"!0", "echo one"},
        {"!4", "cp -r src dst"},
        {"!0002", "ls -l /tmp >list"},
        {"!-1", "cp -r src dst"},
        {"!-0", "cp -r src dst"},
        {"!-2", "grep \"a b\" x^&y file | more"},
        {"!-4", "echo one"},
        {"!ec", "echo one"},
        {"!l foo", "ls -l /tmp >list foo"},
        {"!-c", "cp -r src dst"},
        {"!?one?", "echo one"},
        {"!?one", "echo one"},
        {"!?-l?s", "ls -l /tmp >lists"},
        {"!??", "cp -r src dst"},
        {"!?", "cp -r src dst"},
        {"!? b\"", "grep \"a b\" x^&y file | more"},
    };
    for (const Case &c : cases)
        check(c);
}

// Word 0 is the command name. "!:-1" runs from word 0 to word 1 and, like "!*", puts a blank after
// each word, while "!:1-2" ends without one. A range is cut at the last word ("!:1-9"), and one
// that ends before it starts gives its start word ("!:3-1" gives word 3). A start past the last
// word gives null without a message. The twenty-digit numbers check that leading zeros are
// harmless and that a huge value counts as past the end instead of wrapping round to a real word.
TEST_F(HistoryExpansionTest, WordDesignators) {
    const Case cases[] = {
        {"!$", "dst"},
        {"!^", "-r"},
        {"!*", "-r src dst "},
        {"!:0", "cp"},
        {"!:2", "src"},
        {"!:3", "dst"},
        {"!:9", NONE},
        {"!:1-2", "-r src"},
        {"!:2-", "src dst"},
        {"!:1-9", "-r src dst"},
        {"!:3-1", "dst"},
        {"!:-1", "cp -r "},
        {"!:-0", "cp "},
        {"!:-9", "cp -r src dst "},
        {"!:00000000000000000003", "dst"},
        {"!:99999999999999999999", NONE},
        {"!:99999999999999999999-", NONE},
        {"!:x", "cp -r src dstx"},
        {"!!:x", "cp -r src dstx"},
        {"!:", "cp -r src dst"},
        {"!:-", "cp -r src dst-"},
        {"!!$", "dst"},
        {"!!:1 and !$", "-r and !$"},
        {"!1$", "one"},
        {"!1^", "one"},
        {"!1*", "one "},
        {"!1:2", NONE},
        {"!1:1-", "one"},
        // Redirections are no words, and only the first command counts.
        {"!2$", "/tmp"},
        {"!2*", "-l /tmp "},
        {"!-2:1", "\"a b\""},
        {"!-2:2", "x^&y"},
        {"!-2$", "file"},
        {"!?a b?:0-", "grep \"a b\" x^&y file"},
        {"!ls:1", NONE, "ls:1: Event Not Found\n"},
        {"!cp:1", NONE, "cp:1: Event Not Found\n"},
    };
    for (const Case &c : cases)
        check(c);
}

// The event has 101 words, w0 to w100, so a word's name tells its number and a wrong pick shows at
// once.
TEST_F(HistoryExpansionTest, WordsOfAnEventWithManyWords) {
    resetHistory();
    std::string line = "w0";
    for (int i = 1; i <= 100; ++i)
        line += " w" + std::to_string(i);
    for (auto [ref, expected] : {std::pair<const char *, const char *>{"!:77", "[w77]"},
                                 {"!$", "[w100]"},
                                 {"!:98-", "[w98 w99 w100]"},
                                 {"!:-2", "[w0 w1 w2 ]"}}) {
        // The expansion is recorded as the newest event, so the long line has to be put back alone
        // before the next reference.
        resetHistory();
        history_add(line.c_str());
        EXPECT_EQ(show(expand(ref)), expected) << ref;
    }
}

// A reference that finds nothing is replaced with nothing, and the rest of the line stays:
// "!nosuch foo" leaves " foo". Null comes back only if no text is left. A name or search text is
// reported by itself, while a number is reported with the whole rest of the line, as in "!9 foo".
// The search for a name minds case, so "!Cp" does not find cp.
TEST_F(HistoryExpansionTest, MissingEventsReportTheirSubject) {
    const Case cases[] = {
        {"!9", NONE, "!9: Event Not Found\n"},
        {"!9 foo", " foo", "!9 foo: Event Not Found\n"},
        {"!-9", NONE, "!-9: Event Not Found\n"},
        {"!99999999999999999999", NONE, "!99999999999999999999: Event Not Found\n"},
        {"!-99999999999999999999", NONE, "!-99999999999999999999: Event Not Found\n"},
        {"!nosuch foo", " foo", "nosuch: Event Not Found\n"},
        {"!Cp", NONE, "Cp: Event Not Found\n"},
        {"!?zz?x", "x", "zz: Event Not Found\n"},
        {"!?zz", NONE, "zz: Event Not Found\n"},
        {"!", NONE, ": Event Not Found\n"},
        {"! x", " x", ": Event Not Found\n"},
        {"!-", NONE, ": Event Not Found\n"},
        {"!-x", NONE, "x: Event Not Found\n"},
        {"!9:1 rest", " rest", "!9:1 rest: Event Not Found\n"},
    };
    for (const Case &c : cases)
        check(c);
}

// The forms that mean the newest event report a plain "!" as their subject, whatever word
// designator follows; those with a number report the number.
TEST_F(HistoryExpansionTest, EveryShortFormFailsOnAnEmptyHistory) {
    const char *bang = "!: Event Not Found\n";
    const Case cases[] = {
        {"!!", NONE, bang},
        {"!$", NONE, bang},
        {"!*", NONE, bang},
        {"!^", NONE, bang},
        {"!:", NONE, bang},
        {"!:2", NONE, bang},
        {"!:1-2 x", " x", bang},
        {"!!:x", "x", bang},
        {"!1", NONE, "!1: Event Not Found\n"},
        {"!-1", NONE, "!-1: Event Not Found\n"},
    };
    for (const Case &c : cases) {
        // The history must be empty again for each row: "!:1-2 x" leaves " x", which is recorded,
        // and the next row would find it as an event.
        reset();
        Expanded e = expand(c.line);
        EXPECT_EQ(show(e), show(c.expected)) << c.line;
        EXPECT_EQ(e.err, c.err) << c.line;
        // Text left over after the failed reference is recorded as the only event; a null result
        // records nothing.
        EXPECT_EQ(history_count(), c.expected ? 1 : 0) << c.line;
    }
}

// A line that starts with a reference has its result written to standard output with a newline.
// The newline comes even if the reference failed and left nothing, as for "!nosuch".
TEST_F(HistoryExpansionTest, LeadingReferenceIsEchoedEvenWhenItFails) {
    struct EchoCase {
        const char *line;
        const char *out;
    } cases[] = {
        {"!!", "cp -r src dst\n"},
        {"!1 two", "echo one two\n"},
        {"!nosuch", "\n"},
        {"echo !!", ""},
        {"ls", ""},
    };
    for (const EchoCase &c : cases) {
        prepare();
        EXPECT_EQ(expand(c.line).out, c.out) << c.line;
    }
    // An embedded reference is not echoed, even when expanded.
    opt::anywhere_history = 1;
    // This clears only the history and recall list, so the option set just above stays on.
    prepare();
    EXPECT_EQ(expand("echo !!").out, "");
}

// With anywhere_history at 0 only a reference at the very start is expanded, and
// history_in_doublequote has no effect alone. Single quotes protect a reference under both
// options. A quote mark inside quotes of the other kind is an ordinary character, so in "echo
// \"'\" !!" the reference stands outside all quotes. An unclosed double quote protects the rest of
// the line.
TEST_F(HistoryExpansionTest, EmbeddedReferencesFollowTheOptionsAndQuotes) {
    struct OptCase {
        int anywhere, inDouble;
        const char *line;
        const char *expected;
    } cases[] = {
        {0, 0, "echo !!", "echo !!"},
        {0, 1, "echo !!", "echo !!"},
        {0, 0, "!! && !1", "cp -r src dst && !1"},
        {1, 0, "!! && !1", "cp -r src dst && echo one"},
        {1, 0, "echo !!", "echo cp -r src dst"},
        {1, 0, "echo a!!b", "echo acp -r src dstb"},
        {1, 0, "echo !$", "echo dst"},
        {1, 0, "echo !$!^", "echo dst-r"},
        {1, 0, "echo !1'!1'", "echo echo one'!1'"},
        {1, 0, "echo '!!'", "echo '!!'"},
        {1, 0, "echo \"!!\"", "echo \"!!\""},
        {1, 1, "echo \"!!\"", "echo \"cp -r src dst\""},
        {1, 1, "echo '!!'", "echo '!!'"},
        {1, 1, "echo '\"!!\"'", "echo '\"!!\"'"},
        {1, 0, "echo \"'\" !!", "echo \"'\" cp -r src dst"},
        {1, 0, "echo \"'\"!!\"'\"", "echo \"'\"cp -r src dst\"'\""},
        {1, 0, "echo '\"' !$", "echo '\"' dst"},
        {1, 0, "echo \"unclosed !!", "echo \"unclosed !!"},
    };
    for (const OptCase &c : cases) {
        opt::anywhere_history = c.anywhere;
        opt::history_in_doublequote = c.inDouble;
        prepare();
        Expanded e = expand(c.line);
        EXPECT_EQ(show(e), show(c.expected))
            << c.line << " anywhere=" << c.anywhere << " indouble=" << c.inDouble;
    }
    // The quote state comes from the line, not from the inserted text.
    opt::anywhere_history = 1;
    opt::history_in_doublequote = 0;
    resetHistory();
    history_add("echo \"x");
    // The first "!!" inserts an unpaired double quote. If it counted, the second "!!" would lie in
    // double quotes and stay unexpanded with the option at 0.
    EXPECT_EQ(show(expand("!! !!")), "[echo \"x echo \"x]");
}

// A "!" directly after >, >&, >> or >>& belongs to the redirection, and a blank between them makes
// it a reference again. In "ls >!!$" the first "!" goes to the redirection and the second starts
// "!$", which gives dst. Expansion in double quotes is on, so "\">!\"" stays whole because of the
// redirection mark and not because of its quotes.
TEST_F(HistoryExpansionTest, ForcedRedirectionsAreNeverReferences) {
    opt::anywhere_history = 1;
    opt::history_in_doublequote = 1;
    const Case cases[] = {
        {"ls >! out", "ls >! out"},   {"ls >&! out", "ls >&! out"},
        {"ls >>! out", "ls >>! out"}, {"ls >>&! out", "ls >>&! out"},
        {"ls >!out", "ls >!out"},     {"echo \">!\" '>>&!'", "echo \">!\" '>>&!'"},
        {"ls > !$", "ls > dst"},      {"ls >> !$", "ls >> dst"},
        {"ls >&& !$", "ls >&& dst"},  {"ls >!!$", "ls >!dst"},
        {"ls >>>! x", "ls >>>! x"},
    };
    for (const Case &c : cases)
        check(c);
}

// A blank is put between cd or dir, in either case, and the dot or slash right behind it; the
// letters stay as typed. In the last row the text after the leading reference is treated as a
// start too: "!1" gives "echo one", and "cd.." after it becomes "cd ..".
TEST_F(HistoryExpansionTest, DosShorthandAtTheStartOnly) {
    const Case cases[] = {
        {"cd..", "cd .."},
        {"CD\\", "CD \\"},
        {"cD/x", "cD /x"},
        {"cd.", "cd ."},
        {"dir/w", "dir /w"},
        {"DiR..", "DiR .."},
        {"dir\\sub", "dir \\sub"},
        {"echo cd..", "echo cd.."},
        {"cd", "cd"},
        {"cdx", "cdx"},
        {"cd ..", "cd .."},
        {"dirx/w", "dirx/w"},
        {"di/", "di/"},
        {"c", "c"},
        {"d", "d"},
        {"dir", "dir"},
        {"!1cd..", "echo onecd .."},
    };
    for (const Case &c : cases)
        check(c);
}

// These lines stop where the next character would decide how to go on, so reading ahead must halt
// at the end of the string. A reference that fails here leaves "echo ", which is still a line and
// not null.
TEST_F(HistoryExpansionTest, ReferencesAtTheVeryEndOfALine) {
    opt::anywhere_history = 1;
    const Case cases[] = {
        {"echo !!", "echo cp -r src dst"},
        {"echo !$", "echo dst"},
        {"echo !*", "echo -r src dst "},
        {"echo !:", "echo cp -r src dst"},
        {"echo !:1-", "echo -r src dst"},
        {"echo !:-", "echo cp -r src dst-"},
        {"echo !1", "echo echo one"},
        {"echo !-", "echo ", ": Event Not Found\n"},
        {"echo !", "echo ", ": Event Not Found\n"},
        {"echo !?", "echo cp -r src dst"},
        {"echo !?on", "echo echo one"},
        {"echo >", "echo >"},
        {"echo >>", "echo >>"},
        {"echo >&", "echo >&"},
        {"echo \"", "echo \""},
        {"echo '", "echo '"},
    };
    for (const Case &c : cases)
        check(c);
}

// Some expected texts are split after \x81 or ^ because a hex escape takes in all hex digits that
// follow: "\x81cp" would read the c as part of the escape. In "echo a>!!" the redirection takes
// the first "!", and the second is a reference without a name, which fails; the same line with
// 0x81 before the > must end the same way.
TEST_F(HistoryExpansionTest, ALeadByteTakesOnlyAValidTrailByte) {
    // Each pair is the first and last lead byte of a range, and a pair of zeros ends the list.
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    opt::anywhere_history = 1;
    // A quote, a bang, > or a blank is never a trail byte: after a lead byte
    // it keeps its meaning, as it would after any other byte.
    const Case cases[] = {
        {"echo \x81\"!!", "echo \x81\"!!"},
        {"echo \x81!!", "echo \x81"
                        "cp -r src dst"},
        {"echo \x81'!$'", "echo \x81'!$'"},
        {"echo a>!!", "echo a>!", ": Event Not Found\n"},
        {"echo \x81>!!", "echo \x81>!", ": Event Not Found\n"},
        {"echo \x81", "echo \x81"},
        {"\x81", "\x81"},
        // A real pair whose trail byte looks like a caret stays whole.
        {"echo \x83^!!", "echo \x83^"
                         "cp -r src dst"},
    };
    for (const Case &c : cases)
        check(c);
    prepare();
    // The blank after 0x81 is no trail byte, so it ends the name being searched for, and " y" is
    // added to the event found.
    history_add("e\x81 x");
    EXPECT_EQ(show(expand("!e\x81 y")), "[e\x81 x y]");
}

TEST_F(HistoryExpansionTest, BangBeforeEveryByteValue) {
    // The sweep starts at 1, as a zero byte would end the C string.
    for (int b = 1; b <= 255; ++b) {
        prepare();
        std::string line = std::string("!") + static_cast<char>(b) + " end";
        Expanded e = expand(line);
        SCOPED_TRACE("byte " + std::to_string(b));
        if (b == '?') {
            // The search text runs to the end of the line.
            EXPECT_TRUE(e.null);
            // No event contains " end", and the search text has used up the line, so nothing is
            // left to return.
            EXPECT_EQ(e.err, " end: Event Not Found\n");
            continue;
        }
        ASSERT_FALSE(e.null);
        // Without this the subtraction below would wrap round for a shorter text and substr would
        // throw.
        ASSERT_GE(e.line.size(), 4u);
        // Found or not, the reference ends before " end": "!$ end" gives "dst end", and a name
        // that matches nothing leaves " end".
        EXPECT_EQ(e.line.substr(e.line.size() - 4), " end");
        // Exactly what is echoed is recorded.
        EXPECT_EQ(e.out, e.line + "\n");
        EXPECT_STREQ(history_from_newest(0), e.line.c_str());
    }
    // The same sweep with double-byte characters on must stay in bounds.
    static const unsigned char sjis[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    setLeadByteRanges(sjis);
    opt::anywhere_history = 1;
    for (int b = 1; b <= 255; ++b) {
        // With the empty tail the byte is the last of the line, so a lead byte there has no trail
        // byte to read.
        for (const char *tail : {"", " end"}) {
            prepare();
            std::string line = std::string("x !") + static_cast<char>(b) + tail;
            Expanded e = expand(line);
            // Only the start is checked, since what follows depends on the byte; rfind from
            // position 0 matches nowhere but at the start.
            EXPECT_EQ(e.line.rfind("x ", 0), 0u) << b;
        }
    }
}

TEST_F(HistoryExpansionTest, ExpandedLineIsRecordedAndReplacesTheRecallEntry) {
    prepare();
    // The recall list holds the line as typed, and the pass has to replace that entry with the
    // expanded text.
    appendRecall("!-3 more");
    Expanded e = expand("!-3 more");
    EXPECT_EQ(show(e), "[ls -l /tmp >list more]");
    // Four events from prepare and the expanded line make five; "!-3" meant event 2 before the
    // line was added.
    EXPECT_EQ(history_count(), 5);
    EXPECT_STREQ(history_from_newest(0), "ls -l /tmp >list more");
    ASSERT_NE(newestRecall(), nullptr);
    EXPECT_STREQ(newestRecall()->text, "ls -l /tmp >list more");

    // A line that ends empty is not recorded.
    expand("!nosuch");
    EXPECT_EQ(history_count(), 5);
    expand("  ");
    EXPECT_EQ(history_count(), 5);
}

TEST_F(HistoryExpansionTest, MegabyteLines) {
    const std::string big(1 << 20, 'a');
    // Plain text passes through whole.
    resetHistory();
    EXPECT_EQ(expand(big).line, big);
    // A megabyte event is inserted whole, and its last word found.
    resetHistory();
    history_add(("echo " + big).c_str());
    EXPECT_EQ(expand("!!").line, "echo " + big);
    // The "!!" above was recorded as a second event, so the first one is now two back.
    EXPECT_EQ(expand("!-2$ x").line, big + " x");
    // The newest event is the long word with " x" and has no echo in it, so the search must go on
    // to an older one.
    EXPECT_EQ(expand("!?echo " + big.substr(0, 1000) + "?:0").line, "echo");
    // Many references on one line.
    opt::anywhere_history = 1;
    resetHistory();
    history_add("ab");
    std::string refs, expected;
    // The line comes to 1,050,000 bytes, and each "!1 " turns into the equally long "ab ".
    for (int i = 0; i < 350000; ++i) {
        refs += "!1 ";
        expected += "ab ";
    }
    EXPECT_EQ(expand(refs).line, expected);
}

} // namespace
} // namespace trelk
