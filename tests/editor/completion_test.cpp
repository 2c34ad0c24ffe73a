// Completion over small fixture directories: what TAB, the menu, the
// listing and the full-path keys leave in the line.

#include "command/alias_table.h"
#include "editor/completion_candidates.h"
#include "editor/completion_common.h"
#include "editor/completion_list.h"
#include "editor_fixture.h"
#include "files/command_cache.h"
#include "foundation/reset.h"
#include "support/support.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace trelk::test {
namespace {

// Drives a Shell with keys taken from a string, inside a temporary directory that is made the
// current one, and compares the line the editor leaves. A test first creates names with files(),
// then line() types the keys plus an Enter and returns the text; what was listed is looked up
// through screenText(). The current directory, the environment, the options and the command cache
// belong to the whole process, so SetUp replaces them and TearDown puts them back. Two tests skip
// the keys and call the layout and display functions directly.
std::map<std::string, std::string> cacheVariables;
// The callback gets only a name, so the map has to live at namespace scope. Null stands for an
// unset variable, and a returned pointer holds only until that entry changes.
const char *cacheLookup(const char *name) {
    auto it = cacheVariables.find(name);
    return it == cacheVariables.end() ? nullptr : it->second.c_str();
}

class Completion : public EditorFixture {
  protected:
    void SetUp() override {
        EditorFixture::SetUp();
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        saved = buf;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        platform::unsetEnv("NOTPATHCHAR");
        // The process number keeps test programs running side by side from sharing one cache
        // segment.
        cacheName = "/trelk-test-completion-" + std::to_string(getpid());
        shm_unlink(cacheName.c_str());
        // PATH names the test's own bin alone, so programs installed on the host cannot turn up
        // among the candidates.
        cacheVariables = {{"PATH", dir.path() + "/bin"}};
        setCommandCache(cacheName.c_str(), cacheLookup);
    }
    void TearDown() override {
        resetProcessState();
        shm_unlink(cacheName.c_str());
        platform::unsetEnv("NOTPATHCHAR");
        ASSERT_EQ(chdir(saved.c_str()), 0);
        EditorFixture::TearDown();
    }
    // Names are created in the order given, so a directory such as "src/" must come before
    // "src/editor/". Plain files are empty and not executable, and names from earlier calls in the
    // same test stay.
    void files(std::initializer_list<const char *> names) {
        for (const char *n : names) {
            std::string name = n;
            if (!name.empty() && name.back() == '/')
                ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0) << name;
            else
                dir.write(name, "", 0644);
        }
    }
    // The line after typing the keys and Enter.
    std::string line(const std::string &typed) {
        readKeys(typed + "\r");
        return text();
    }
    // A memory stream brings its pointer and size up to date only on a flush. The copy holds all
    // output since SetUp, including that of earlier lines.
    std::string screenText() {
        std::fflush(screen);
        return std::string(screenBytes, screenSize);
    }

    TempDir dir;
    std::string saved;
    std::string cacheName;
};

TEST_F(Completion, CommonPartIgnoresCaseAndTakesTheSpellingOfTheShortestName) {
    files({"readme.txt", "README.BAK"});
    EXPECT_EQ(line("x r\t"), "x README.");
    files({"Makefile", "makedepend.c"});
    // Makefile and makedepend.c agree on four letters, and the shorter Makefile lends its capital.
    // One more letter leaves a single match, which gets the closing blank.
    EXPECT_EQ(line("x MAKE\t"), "x Make");
    EXPECT_EQ(line("x makef\t"), "x Makefile ");
}

TEST_F(Completion, UniqueNamesEndAsTheirKindWants) {
    // A directory ends in a separator without a blank, so the path can go on. The separator
    // follows the one already typed: src\e becomes src\editor\.
    files({"src/", "src/editor/", "src/alpha.c", "my file.txt", "odd!name", "cheap^x"});
    struct Case {
        const char *typed, *result;
    } cases[] = {
        {"x s\t", "x src/"},
        {"x src\\e\t", "x src\\editor\\"},
        {"x src/a\t", "x src/alpha.c "},
        {"x my\t", "x \"my file.txt\" "},
        {"x \"my\t", "x \"my file.txt\" "},
        {"x od\t", "x \"odd!name\" "},
        {"x ch\t", "x \"cheap^x\" "},
        {"x src/editor/\t", "x src/editor/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(line(c.typed), c.result) << c.typed;
    opt::complete_tail_slash = '\\';
    EXPECT_EQ(line("x s\t"), "x src/") << "the native separator either way";
}

TEST_F(Completion, NamesThatWouldBeSyntaxAreQuoted) {
    files({"a&b", "c|d", "e>f", "g%PATH%"});
    EXPECT_EQ(line("x a\t"), "x \"a&b\" ");
    EXPECT_EQ(line("x c\t"), "x \"c|d\" ");
    EXPECT_EQ(line("x e\t"), "x \"e>f\" ");
    EXPECT_EQ(line("x g\t"), "x \"g%PATH%\" ");
}

TEST_F(Completion, ANameHoldingAQuoteOrAControlCharacterStopsBeforeIt) {
    files({"say\"hi", "bell\x07ring"});
    // Each name is the only match, yet neither quote nor blank follows, because the word is still
    // not the whole name.
    EXPECT_EQ(line("x sa\t"), "x say");
    EXPECT_EQ(line("x be\t"), "x bell");
    // Typed up to the quote: nothing can follow, and what was typed stays.
    EXPECT_EQ(line("x say\"\t"), "x say\"");
    EXPECT_EQ(line("x s\"a\"y\"\t"), "x s\"a\"y\"");
}

TEST_F(Completion, HiddenAndBackupNamesNeedTheirOptions) {
    files({".hidden", "notes.txt", "notes.txt~"});
    EXPECT_EQ(line("x .h\t"), "x .h");
    EXPECT_EQ(line("x no\t"), "x notes.txt ");
    opt::complete_hidden = 1;
    opt::complete_tilda = 1;
    EXPECT_EQ(line("x .h\t"), "x .hidden ");
    // With both options set notes.txt~ matches too, so notes.txt is only the common part and gets
    // no blank.
    EXPECT_EQ(line("x no\t"), "x notes.txt");
}

TEST_F(Completion, NothingFoundBeepsAndKeepsTheWord) {
    files({"one"});
    opt::beep = 1;
    EXPECT_EQ(line("x zz\t"), "x zz");
    EXPECT_NE(screenText().find('\a'), std::string::npos);
}

TEST_F(Completion, NotPathCharSplitsTheWord) {
    files({"OS2/", "OS2/dll/"});
    // The whole of PATH=O is the word here, and no file begins that way. Once = is a boundary,
    // only the O after it is completed.
    EXPECT_EQ(line("set PATH=O\t"), "set PATH=O") << "no boundary without NOTPATHCHAR";
    platform::setEnv("NOTPATHCHAR", "=");
    EXPECT_EQ(line("set PATH=O\t"), "set PATH=OS2/");
    EXPECT_EQ(line("set PATH=OS2/d\t"), "set PATH=OS2/dll/");
}

TEST_F(Completion, CommandWordsComeFromPathBuiltinsAliasesAndTheCurrentDirectory) {
    files({"bin/", "tools/", "mark.txt", "marker.cmd", "tools/mash.bat"});
    dir.write("tools/mast", "", 0755);
    dir.write("tools/masx", "", 0644);
    dir.write("bin/mawk", "", 0755);
    dir.write("bin/manual", "", 0644); // not a program
    dir.write("mapper", "", 0755);
    // Both strings share the one block: "mav" and its null take bytes 0 to 3, "ls" and its null
    // take 4 to 6, which fits in 8.
    Alias *a = Alias::allocate(8);
    std::strcpy(a->storage(), "mav");
    a->value = a->storage() + 4;
    std::strcpy(a->storage() + 4, "ls");
    aliasTable().insert("mav", a);
    readKeys("ma\t\t\r");
    std::string shown = screenText();
    for (const char *name : {"mawk", "mapper", "marker.cmd", "mav"})
        EXPECT_NE(shown.find(name), std::string::npos) << name;
    for (const char *name : {"manual", "mark.txt"})
        EXPECT_EQ(shown.find(name), std::string::npos) << name;
    EXPECT_EQ(line("mkd\t"), "mkdir ") << "a built-in command";
    EXPECT_EQ(line("tools/ma\t"), "tools/mas") << "executables and BAT files of tools";
    // The line break straight after mast shows that masx, which lacks the execute bit, was left
    // out.
    readKeys("tools/ma\t\t\r");
    EXPECT_NE(screenText().find("mash.bat  mast  \n"), std::string::npos) << screenText();
}

TEST_F(Completion, SecondTabAndCtrlDListInColumns) {
    files({"alpha", "beta/", "gamma", "delta"});
    readKeys("x \t\t\r");
    std::string shown = screenText();
    EXPECT_NE(shown.find("alpha  beta/  delta  gamma  \n"), std::string::npos) << shown;
    EXPECT_EQ(text(), "x ");
    readKeys("x b\x04\r");
    // The first listing is still in the screen text, but there two blanks and delta follow beta/,
    // so this match can only come from Ctrl+D.
    EXPECT_NE(screenText().find("beta/ \n"), std::string::npos);
}

TEST_F(Completion, ColumnsFillTopToBottomInDisplayWidths) {
    useUtf8();
    CandidateList list;
    const char *names[] = {"a", "bb", "\xE6\x97\xA5\xE6\x9C\xAC", "d", "e"};
    for (const char *n : names) {
        FileEntry *e = newEntry(n, static_cast<int>(std::strlen(n)));
        prepend(list.entries, e);
        // The layout takes its cell width from widest, so a list built by hand must keep it
        // current. It counts columns: the last name has six bytes but needs four.
        list.widest = std::max(list.widest, displayColumns(n, static_cast<int>(std::strlen(n))));
    }
    sortCandidates(list);
    EXPECT_EQ(list.widest, 4);
    // Cells of 6 columns: a width of 20 takes three columns of two rows.
    EXPECT_EQ(layoutColumns(list, 20), "a     d     \xE6\x97\xA5\xE6\x9C\xAC  \n"
                                       "bb    e  \n");
    // A width smaller than one cell still gives one name per row.
    EXPECT_EQ(layoutColumns(list, 5), "a  \nbb  \nd  \ne  \n\xE6\x97\xA5\xE6\x9C\xAC  \n");
}

TEST_F(Completion, BadNamesShowInCaretOrOneColumnForm) {
    useUtf8();
    // The escape byte turns into the two characters ^[, so a file name cannot clear the screen
    // when listed. That makes seven columns out of six bytes.
    EXPECT_EQ(displayText("a\x1b[2Jb", 6), "a^[[2Jb");
    EXPECT_EQ(displayColumns("a\x1b[2Jb", 6), 7);
    EXPECT_EQ(displayText("x\xFFy", 3), "x\xEF\xBF\xBDy");
    EXPECT_EQ(displayColumns("x\xFFy", 3), 3);
}

TEST_F(Completion, MenuStepsWrapsCancelsAndAccepts) {
    files({"apple", "apricot/", "avocado"});
    ASSERT_EQ(bindFunction("F3", "complete_first"), 0);
    const std::string menu = "\x1bOR", down = "\x1b[B", up = "\x1b[A";
    EXPECT_EQ(line("x a" + menu + down + down + "\r"), "x avocado");
    EXPECT_EQ(line("x a" + menu + down + down + down + "\r"), "x apple") << "wraps to the first";
    EXPECT_EQ(line("x a" + menu + up + "\r"), "x avocado") << "up on the first shows the last";
    EXPECT_EQ(line("x a" + menu + down + "\x1b[D"), "x a") << "left cancels";
    // The escape must be the last byte. line() would add an Enter, and the two together would read
    // as Alt+Return.
    readKeys("x a" + menu + down + "\x1b");
    EXPECT_EQ(text(), "x a") << "escape cancels";
    // A key of no class accepts the name, then runs: here it inserts itself.
    EXPECT_EQ(line("x a" + menu + down + "z"), "x apricot/z");
    EXPECT_EQ(line("x a" + menu + "\t\r"), "x apricot/") << "TAB steps too";
}

TEST_F(Completion, MenuOffersWildcardMatchesWhenNothingBegins) {
    files({"one.txt", "two.txt", "three.c", "my file.c"});
    ASSERT_EQ(bindFunction("F3", "complete_first"), 0);
    // No name begins with an asterisk, so the word serves as a pattern; the menu opens on one.txt
    // and one step down gives two.txt.
    EXPECT_EQ(line("x *.txt\x1bOR\x1b[B\r"), "x two.txt");
    EXPECT_EQ(line("x my\x1bOR\r"), "x \"my file.c\"");
}

TEST_F(Completion, FullPathAndUrl) {
    files({"x.txt", "sub dir/"});
    // The expected lines use this path as it stands, so it must contain nothing that would need
    // quotes.
    std::string here = dir.path();
    // F1 and F2 come as ESC O P and ESC O Q.
    EXPECT_EQ(line("cat x.txt\x1bOP"), "cat " + here + "/x.txt");
    EXPECT_EQ(line("cat x.txt\x1bOQ"), "cat \"file://" + here + "/x.txt\"");
    EXPECT_EQ(line("cat x.txt \x1bOP"), "cat " + here + "/x.txt ");
    EXPECT_EQ(line("cd \"sub dir\x1bOP"), "cd \"" + here + "/sub dir");
}

TEST_F(Completion, BadWordsChangeNothingAndCrashNothing) {
    files({"a"});
    std::string longWord(1000, 'q');
    EXPECT_EQ(line("x " + longWord + "\t"), "x " + longWord);
    // The first two quotes enclose nothing and the third opens the word, so completion adds the
    // name and closes that quote.
    EXPECT_EQ(line("x \"\"\"\t"), "x \"\"\"a\" ");
    EXPECT_EQ(line("x ///\t\t"), "x ///");
    EXPECT_EQ(line("x \\\\\\\t"), "x \\\\\\");
    EXPECT_EQ(line("x nowhere/at/all/\t\t"), "x nowhere/at/all/");
}

TEST_F(Completion, AVanishedOrUnreadableDirectoryYieldsNothing) {
    files({"locked/", "locked/inside"});
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0), 0);
    if (access(dir.file("locked/inside").c_str(), F_OK) != 0) { // not when run as root
        EXPECT_EQ(line("x locked/i\t"), "x locked/i");
    }
    chmod(dir.file("locked").c_str(), 0755);
    files({"gone/"});
    // The process now stands in a directory that is about to be removed, so completion has no
    // current directory to read.
    ASSERT_EQ(chdir(dir.file("gone").c_str()), 0);
    ASSERT_EQ(rmdir(dir.file("gone").c_str()), 0);
    EXPECT_EQ(line("x a\t\t"), "x a");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

} // namespace
} // namespace trelk::test
