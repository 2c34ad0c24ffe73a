// The prompt language: every code, the status and drive lines, the HOME
// abbreviation and long names, in a directory tree with two mapped drives.

#include "interpreter/prompt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "command/history_list.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "state/directory_state.h"
#include "state/exit_value.h"
#include "state/screen_size.h"
#include "state/variables.h"
#include "support/support.h"

namespace trelk {
namespace {

const std::string ESC = "\x1b";

// Two directories of a temporary tree stand for the drives C and D. The working directory, drive
// mapping, exit value and prompt time belong to the whole process, so they are put back after each
// test.
class Prompt : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[platform::MAX_PATH_LENGTH];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        saved = buf;
        // Parents stand before their children, because mkdir makes one level at a time. The name
        // homework begins with home, which the abbreviation test relies on.
        for (const char *d : {"c", "c/home", "c/home/user", "c/homework", "d", "d/data"})
            ASSERT_EQ(mkdir(tmp.file(d).c_str(), 0755), 0) << d;
        setLastExitValue(0);
    }
    void TearDown() override {
        setPromptTime(nullptr);
        resetProcessState();
        setLastExitValue(0);
        // The temporary tree is a member and is destroyed only after this, so the process is no
        // longer inside it by then.
        ASSERT_EQ(chdir(saved.c_str()), 0);
    }
    // Starts in the directory below c with C and D mapped.
    void startIn(const std::string &below) {
        // The directory is entered before the drives are set up, so that C is the current drive
        // and has this directory from the start. The list has the form C=path:D=path.
        ASSERT_EQ(chdir(tmp.file("c" + below).c_str()), 0);
        std::string list = "C=" + tmp.file("c") + ":D=" + tmp.file("d");
        platform::initDrives(list.c_str());
    }
    static prompt_result expand(const std::string &text) {
        prompt_result r;
        expand_prompt(r, text.c_str());
        return r;
    }
    static std::string text(const std::string &templateText) { return expand(templateText).text; }

    test::TempDir tmp;
    std::string saved;
};

TEST_F(Prompt, EveryCodeProducesItsPiece) {
    startIn("/home/user");
    // HOME differs from the directory in case and in its separator, and $w must still shorten
    // C:/home/user to ~/user.
    setVariable("HOME", "C:\\HOME");
    std::tm fixed = {};
    // Years count from 1900 and months from 0, so these values make 2001-01-03.
    fixed.tm_year = 101;
    fixed.tm_mon = 0;
    fixed.tm_mday = 3;
    fixed.tm_hour = 9;
    fixed.tm_min = 5;
    fixed.tm_sec = 7;
    setPromptTime(&fixed);
    // With three events recorded, $! and $zh give 4, the number the next line will get.
    history_add("one");
    history_add("two");
    history_add("three");
    setLastExitValue(-5);
    struct Case {
        const char *templateText;
        std::string expected;
    } cases[] = {
        {"$p$g", "C:/home/user>"},
        {"$$", "$"},
        {"$_", "\n"},
        {"$a$b$c$f$g$l$q$s", "&|()><= "},
        {"$e$h", "\x1b\b"},
        {"$d", "2001-01-03"},
        {"$T", "09:05:07"},
        {"$n", "C"},
        {"$w", "~/user"},
        {"$W", "~/user"},
        {"$r", "-5"},
        {"$!", "4"},
        {"$zh", "4"},
        {"$za", "\a"},
        {"$zp", "C:/home/user"},
        {"$@$zv", ""},
        {"$x$zq|", "|"},
        {"a$", "a"},
        {"a$z", "a"},
        {"", ""},
        {"plain text", "plain text"},
    };
    // A code that is unknown or has nothing to show leaves no text, not even its own letters:
    // "$x$zq|" gives "|". The codes in this table draw no status line, so status_drawn has to stay
    // 0.
    for (const Case &c : cases) {
        prompt_result r = expand(c.templateText);
        EXPECT_EQ(r.text, c.expected) << c.templateText;
        EXPECT_EQ(r.status_drawn, 0) << c.templateText;
    }
}

// What follows "Version is " must be a beginning of the release with exactly one dot in it. A
// release of 6.8.0 would allow 6.8 but neither 6 nor 6.8.0.
TEST_F(Prompt, VersionNamesTheHostSystemAndItsRelease) {
    char name[64], release[64];
    ASSERT_EQ(platform::systemName(name, sizeof name, release, sizeof release), 0);
    std::string v = text("$v");
    std::string head = std::string("The ") + name + " Version is ";
    ASSERT_EQ(v.rfind(head, 0), 0u) << v;
    std::string number = v.substr(head.size());
    // The first two numbers of the release, nothing after them.
    EXPECT_EQ(std::string(release).rfind(number, 0), 0u) << number << " of " << release;
    EXPECT_NE(number.find('.'), std::string::npos);
    // The second search starts behind the first dot, so it finds something only if there is
    // another one.
    EXPECT_EQ(number.find('.', number.find('.') + 1), std::string::npos);
}

TEST_F(Prompt, WithoutDrivesTheDirectoryIsTheHostPathAndTheDriveIsEmpty) {
    ASSERT_EQ(chdir(tmp.file("c/home").c_str()), 0);
    // A null list leaves no drive mapped, so $n is empty and $p shows the path of the host.
    platform::initDrives(nullptr);
    char host[platform::MAX_PATH_LENGTH];
    ASSERT_EQ(platform::hostDirectory(host, sizeof host), 0);
    EXPECT_EQ(text("[$n]$p"), std::string("[]") + host);
    setVariable("HOME", tmp.file("c").c_str());
    // HOME is a host path here as well; taking it off the front of the directory leaves "/home".
    EXPECT_EQ(text("$w"), "~/home");
}

// The comparison goes by characters and not by whole components: C:\home is the beginning of
// C:/homework, which leaves "~work". An empty text means no abbreviation, as with an empty HOME,
// another drive, an unmapped drive or a HOME longer than the path.
TEST_F(Prompt, HomeAbbreviationIgnoresCaseAndSeparatorsAndNeedsNoSeparatorAtTheEnd) {
    startIn("");
    struct Case {
        const char *home;
        const char *path;
        const char *expected; // "" for none
    } cases[] = {
        {"C:\\home", "C:/home/user", "~/user"},
        {"c:/HOME", "C:/home/user", "~/user"},
        {"C:\\home", "C:/homework", "~work"},
        {"C:\\home", "C:/home", "~"},
        {"C:\\home", "D:/home", ""},
        {"C:\\home\\user", "C:/home", ""},
        {"", "C:/home", ""},
        {"Q:/nowhere", "C:/home", ""},
    };
    for (const Case &c : cases) {
        setVariable("HOME", c.home);
        EXPECT_EQ(home_abbreviation(c.path), c.expected) << c.home << " " << c.path;
    }
    // A host path under a drive's root is that drive's directory.
    setVariable("HOME", (tmp.file("c") + "/home/").c_str());
    // The slash at the end of HOME does not count, so the result keeps the one before user.
    EXPECT_EQ(home_abbreviation("C:/home/user"), "~/user");
    setVariable("HOME", "");
    // If nothing can be abbreviated, $w shows the full directory.
    EXPECT_EQ(text("$w"), "C:/");
}

TEST_F(Prompt, HomeAtTheRootAbbreviatesEverything) {
    startIn("/home");
    setVariable("HOME", "/");
    // "/" is the host root, which lies outside both drives.
    EXPECT_EQ(text("$w"), "C:/home");
    setVariable("HOME", "C:/");
    // The separator of a root belongs to HOME itself and goes with it, so the result is "~home"
    // and not "~/home".
    EXPECT_EQ(text("$w"), "~home");
}

TEST_F(Prompt, StatusLineIsDrawnOnTheTopRowAndMovesThePromptOffIt) {
    startIn("");
    prompt_result r = expand("$i$p>");
    EXPECT_EQ(r.status_drawn, 1);
    // Going up one row and down again cancels out except on the top row, where going up does
    // nothing; there the prompt ends up one row lower, clear of the status line. Then the cursor
    // is saved, the colours are set and the cursor goes to the top left corner.
    std::string head = ESC + "[1A" + ESC + "[1B" + ESC + "[s" + ESC + "[1;44;37m" + ESC + "[H";
    ASSERT_EQ(r.text.rfind(head, 0), 0u);
    // The rest of the row is cleared, the cursor goes back to where it was saved and the colours
    // are reset before the prompt's own text.
    std::string tail = ESC + "[K" + ESC + "[u" + ESC + "[0mC:/>";
    ASSERT_GE(r.text.size(), head.size() + tail.size());
    EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
    std::string title = r.text.substr(head.size(), r.text.size() - head.size() - tail.size());
    EXPECT_EQ(title.size(), 64u);
    EXPECT_NE(title.find("Trelk Shell 1.62+"), std::string::npos);
    // In a narrow window the title is cut before the last column.
    setScreenSize(20, 25);
    r = expand("$I");
    // In a window of 20 columns 19 characters of the title remain. The 4 taken off are "C:/>",
    // which the template "$I" does not produce.
    EXPECT_EQ(r.text.size(), head.size() + 19 + tail.size() - 4);
}

TEST_F(Prompt, DriveLineShowsEachMappedDriveWithItsDirectory) {
    startIn("/home/user");
    // D gets a directory of its own before C is selected again, so the line has to show the
    // directory of a drive that is not current.
    ASSERT_EQ(platform::selectDrive('D'), 0);
    ASSERT_EQ(platform::changeDirectory("D:/data"), 0);
    ASSERT_EQ(platform::selectDrive('C'), 0);
    // The letters in braces choose the drives in either case; Q is not mapped and leaves no entry.
    prompt_result r = expand("${cqd}$p");
    EXPECT_EQ(r.status_drawn, 1);
    // The current drive C has background colour 41 and D has 44. Each entry resets the colours
    // before the blank that follows it.
    EXPECT_EQ(r.text, ESC + "[1A" + ESC + "[1B" + ESC + "[s" + ESC + "[H" + ESC +
                          "[1;41;37mC:/home/user" + ESC + "[0m " + ESC + "[1;44;37mD:/data" + ESC +
                          "[0m " + ESC + "[K" + ESC + "[uC:/home/user");
}

TEST_F(Prompt, DriveLineEntryThatDoesNotFitIsCutWithinTheWindow) {
    // The path has 101 characters, more than the widest window tried below.
    std::string deep = "/" + std::string(100, 'x');
    ASSERT_EQ(mkdir(tmp.file("c" + deep).c_str(), 0755), 0);
    startIn(deep);
    for (int width : {80, 40, 12, 5, 1}) {
        setScreenSize(width, 25);
        std::string t = text("${C}");
        // What the terminal shows: the text without its escape sequences.
        std::string shown;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\x1b') {
                // A sequence runs from the escape character to its first letter, and i stops on
                // that letter, so the loop's own step moves past it.
                while (i < t.size() && !std::isalpha(static_cast<unsigned char>(t[i])))
                    ++i;
                // A letter outside the expected set would hide from the count a sequence that
                // might print or move in some other way.
                if (i < t.size() && t[i] != 'm' && t[i] != 'K' && t[i] != 'H' && t[i] != 's' &&
                    t[i] != 'u' && t[i] != 'A' && t[i] != 'B')
                    ADD_FAILURE() << "unexpected sequence";
                continue;
            }
            shown += t[i];
        }
        // The last column must stay free, so at width 1 nothing at all may show.
        EXPECT_LT(static_cast<int>(shown.size()), width) << width << ": " << shown;
        if (width == 80) {
            // Two characters of "C:", 73 of the path and 4 of "... " make 79, one less than the
            // width; at width 40 the sum is 2 + 33 + 4 = 39.
            EXPECT_EQ(shown, "C:" + deep.substr(0, 73) + "... ");
        } else if (width == 40) {
            EXPECT_EQ(shown, "C:" + deep.substr(0, 33) + "... ");
        }
    }
}

// A list of drives without its closing brace ends with the template, so in "${C$g" the $g is read
// as part of the list and gives no ">". An empty list still draws its row and counts as drawn.
TEST_F(Prompt, UnfinishedCodesEndTheExpansion) {
    startIn("");
    struct Case {
        const char *templateText;
        std::string expected;
        int drawn;
    } cases[] = {
        {"a$", "a", 0},
        {"a$z", "a", 0},
        {"${C",
         ESC + "[1A" + ESC + "[1B" + ESC + "[s" + ESC + "[H" + ESC + "[1;41;37mC:/" + ESC + "[0m " +
             ESC + "[K" + ESC + "[u",
         1},
        {"${C$g",
         ESC + "[1A" + ESC + "[1B" + ESC + "[s" + ESC + "[H" + ESC + "[1;41;37mC:/" + ESC + "[0m " +
             ESC + "[K" + ESC + "[u",
         1},
        {"${}>", ESC + "[1A" + ESC + "[1B" + ESC + "[s" + ESC + "[H" + ESC + "[K" + ESC + "[u>", 1},
    };
    for (const Case &c : cases) {
        prompt_result r = expand(c.templateText);
        EXPECT_EQ(r.text, c.expected) << c.templateText;
        EXPECT_EQ(r.status_drawn, c.drawn) << c.templateText;
    }
}

TEST_F(Prompt, DoubleByteCharactersAreCopiedWhole) {
    startIn("");
    static const unsigned char cp932[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    EXPECT_EQ(text("\x81$g"), "\x81>");
    // In "$\x83^g" the caret is a valid trail byte. Taking the lead byte alone as the code would
    // leave "^g" in the prompt.
    setLeadByteRanges(cp932);
    // A $ is never a trail byte: after a lead byte it still starts a code.
    EXPECT_EQ(text("\x81$g"), "\x81>");
    // A code that is a double-byte character is unknown and taken whole.
    EXPECT_EQ(text("$\x83^g"), "g");
}

TEST_F(Prompt, ControlCharactersOfNamesShowAsCarets) {
    // Each control byte shows as a caret and the character that differs from it by 0x40: 0x1B
    // gives ^[, 0x7F gives ^? and 0x01 gives ^A.
    std::string name = "/a\x1b[2Jb\x7f\x01";
    ASSERT_EQ(mkdir(tmp.file("c" + name).c_str(), 0755), 0);
    startIn(name);
    EXPECT_EQ(text("$p"), "C:/a^[[2Jb^?^A");
    EXPECT_EQ(text("$zp"), "C:/a^[[2Jb^?^A");
    setVariable("HOME", "C:/");
    EXPECT_EQ(text("$w"), "~a^[[2Jb^?^A");
}

TEST_F(Prompt, ControlCharactersBeyondAsciiOfNamesShowAsQuestionMarks) {
    // U+009B is a terminal's one-character ESC [, U+009D its ESC ]: a
    // directory named with them would clear the screen or set the title.
    std::string name = "/d\xc2\x9b"
                       "2J\xc2\x9d"
                       "0;t\xc2\x9c\xc2\xa0x";
    ASSERT_EQ(mkdir(tmp.file("c" + name).c_str(), 0755), 0);
    startIn(name);
    // Each of the two-byte controls becomes a single question mark. U+00A0, the first character
    // after that range, has to stay as it is.
    setUtf8Characters(true);
    EXPECT_EQ(text("$p$g"), "C:/d?2J?0;t?\xc2\xa0x>");
    // Outside UTF-8 those bytes are characters of the code page.
    setUtf8Characters(false);
    EXPECT_EQ(text("$p$g"), "C:" + name + ">");
}

TEST_F(Prompt, InvalidUtf8NamesAreShownAsTheyAre) {
    // 0xFF occurs nowhere in UTF-8, 0xC3 needs a continuation byte where the parenthesis stands,
    // and 0xE2 0x82 is a three-byte character cut short.
    std::string name = "/\xff\xc3(\xe2\x82";
    ASSERT_EQ(mkdir(tmp.file("c" + name).c_str(), 0755), 0);
    startIn(name);
    EXPECT_EQ(text("$p$g"), "C:" + name + ">");
}

TEST_F(Prompt, LongNamesComeFromTheAttributeOfEachComponent) {
    startIn("/home/user");
    // EAT_ASCII: type 0xFFFD, length, text.
    auto attribute = [](const std::string &text) {
        // Type and length are both stored low byte first, so 0xFFFD begins with 0xFD.
        std::string v = "\xfd\xff";
        v += static_cast<char>(text.size() & 0xFF);
        v += static_cast<char>(text.size() >> 8);
        return v + text;
    };
    std::string home = tmp.file("c/home");
    std::string value = attribute("My Home\r\nFolder\x1b");
    if (setxattr(home.c_str(), "user..LONGNAME", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    // The line break inside the name becomes one blank and the escape character shows as ^[. The
    // directory user has no attribute and keeps its name on disk.
    EXPECT_EQ(text("$zp"), "C:/My Home Folder^[/user");
    // Malformed or empty values fall back to the name on disk.
    for (std::string bad : {std::string("\xfd\xff\x20\x00"
                                        "abc",
                                        7),
                            std::string("\xdf\xff", 2), attribute("")}) {
        // The first value claims 32 bytes of text but holds 3, and needs its size given because of
        // the zero byte inside. The second has another type and no length, and the third has a
        // length of 0.
        ASSERT_EQ(setxattr(home.c_str(), "user..LONGNAME", bad.data(), bad.size(), 0), 0);
        EXPECT_EQ(text("$zp"), "C:/home/user");
    }
    startIn("");
    // The root has no component whose attribute could be read.
    EXPECT_EQ(text("$zp"), "C:/");
}

TEST_F(Prompt, DeletedCurrentDirectoryStillGivesAPrompt) {
    ASSERT_EQ(mkdir(tmp.file("c/gone").c_str(), 0755), 0);
    startIn("/gone");
    // The process stays in a directory that no longer has a path. What remains to show is the
    // drive letter, and HOME must not shorten it.
    ASSERT_EQ(rmdir(tmp.file("c/gone").c_str()), 0);
    setVariable("HOME", "C:/");
    EXPECT_EQ(text("[$p|$w|$zp]$g"), "[C:|C:|C:]>");
}

// The loops expand the same template before every line: each expansion still
// shows the directory and drive of the moment, however they changed. "$r"
// makes a template that is expanded afresh every time, to compare with.
TEST_F(Prompt, RepeatedExpansionFollowsEveryChangeOfDirectoryAndDrive) {
    ASSERT_EQ(mkdir(tmp.file("c/home/user/x\xc3\xa9").c_str(), 0755), 0);
    startIn("/home");
    platform::keepWorkingDirectory(true);
    // The last exit value is 0 here, so $r adds exactly one digit, which is cut off again.
    auto fresh = [&] {
        std::string t = text("$p$g$r");
        return t.substr(0, t.size() - 1);
    };
    struct Step {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"nothing", [] {}},
        {"cd", [&] { ASSERT_EQ(platform::changeDirectory("user"), 0); }},
        {"drive", [&] { ASSERT_EQ(platform::selectDrive('D'), 0); }},
        {"back", [&] { ASSERT_EQ(platform::selectDrive('C'), 0); }},
        {"renamed",
         [&] {
             // The path changes although this process did not change its directory, so a path kept
             // from the prompt before is out of date.
             ASSERT_EQ(rename(tmp.file("c/home/user").c_str(), tmp.file("c/home/u2").c_str()), 0);
         }},
        {"template", [] {}},
        {"not ascii", [&] { ASSERT_EQ(platform::changeDirectory("x\xc3\xa9"), 0); }},
    };
    std::string previous;
    for (const Step &step : steps) {
        step.change();
        // This step leaves the directory alone and changes the template, so a result kept for
        // "$p$g" must not be handed out for it. The expected text is the fresh one with a second
        // ">".
        std::string tmpl = std::string(step.what) == "template" ? "$p>>" : "$p$g";
        std::string expected = fresh();
        if (tmpl == "$p>>")
            expected += ">";
        EXPECT_EQ(text(tmpl), expected) << step.what;
        // The second expansion meets whatever the first one kept, and has to give the same text.
        EXPECT_EQ(text(tmpl), expected) << step.what;
        // A step without effect would let an outdated result pass unnoticed. The first step passes
        // because previous is still empty.
        EXPECT_NE(expected, previous) << step.what << ": the step changed nothing";
        previous = expected;
    }
    platform::keepWorkingDirectory(false);
}

// In one directory, a code that reads anything more than the directory is
// expanded afresh every time.
TEST_F(Prompt, RepeatedExpansionFollowsWhatEachCodeReads) {
    startIn("/home/user");
    platform::keepWorkingDirectory(true);
    std::tm morning = {};
    morning.tm_year = 101;
    morning.tm_mday = 3;
    morning.tm_hour = 9;
    // Day and hour both differ from the morning, so the one value serves the rows for $t and for
    // $d.
    std::tm nextDay = morning;
    nextDay.tm_mday = 4;
    nextDay.tm_hour = 10;
    setPromptTime(&morning);
    setVariable("HOME", "C:\\home");
    struct Case {
        const char *templateText;
        std::function<void()> change;
    } cases[] = {
        {"$w$g", [] { setVariable("HOME", "C:\\other"); }},
        {"$W$g", [] { setVariable("HOME", nullptr); }},
        {"$p$!", [] { history_add("one more"); }},
        {"$p$zh", [] { history_add("one more"); }},
        {"$p$r", [] { setLastExitValue(lastExitValue() + 1); }},
        {"$p$t", [&] { setPromptTime(&nextDay); }},
        {"$p$d", [&] { setPromptTime(&nextDay); }},
    };
    for (const Case &c : cases) {
        // The first expansion reads the directory for the watch to keep.
        text(c.templateText);
        std::string before = text(c.templateText);
        c.change();
        // The directory is the same as before, so only the value changed by the row can make the
        // two texts differ.
        EXPECT_NE(text(c.templateText), before) << c.templateText;
        // Time and HOME go back to their starting values for the next row. The history and the
        // exit value may stay changed, since their rows add to whatever is there.
        setPromptTime(&morning);
        setVariable("HOME", "C:\\home");
    }
    platform::keepWorkingDirectory(false);
}

TEST_F(Prompt, HundredKilobyteTemplateExpandsCompletely) {
    startIn("");
    std::string big;
    while (big.size() < 100 * 1024)
        big += "$p$g$$ x";
    std::string out = text(big);
    // The template repeats a piece of 8 characters that expands to the 7 of "C:/>$ x". 102400
    // characters make 12800 pieces and so 89600 characters of output.
    EXPECT_EQ(out.size(), big.size() / 8 * std::string("C:/>$ x").size());
    EXPECT_EQ(out.substr(0, 14), "C:/>$ xC:/>$ x");
}

} // namespace
} // namespace trelk
