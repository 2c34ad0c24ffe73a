// ls over small trees built by the tests: the column layout, the long form,
// sort orders, hiding, recursion, file notes, colours and safe names.

#include "builtins/ls.h"
#include "builtins/ls_colors.h"
#include "command/builtin_table.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/code_page.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "state/interrupt.h"
#include "state/screen_size.h"
#include "support/ea_values.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

using Words = std::vector<std::string>;

struct Listing {
    int rc = -1;
    std::string out;
    std::string err;
};

// 2001-02-03 04:05:06 UTC
constexpr std::time_t OLD_TIME = 981173106;

// Leaving out `accessed`, or passing 0, gives both times the value of `written`. utimensat expects
// the access time first, and the flag makes it change a symbolic link itself and not its target. A
// failed ASSERT leaves only this function, not the calling test.
void setTimes(const std::string &path, std::time_t written, std::time_t accessed = 0) {
    struct timespec times[2] = {{accessed ? accessed : written, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class LsTest : public ::testing::Test {
  protected:
    // Pins down what the expected texts depend on: the time zone for dates, the default colours
    // and a screen of 80 columns. tzset makes the C library take up the changed TZ.
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        savedTz = tz ? tz : "";
        // Kept apart from savedTz because a TZ that is set but empty differs from one that is not
        // set; TearDown restores either state.
        hadTz = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
        platform::unsetEnv("LS_COLORS");
        setScreenSize(80, 25);
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        platform::unsetEnv("LS_COLORS");
        resetProcessState();
    }

    // Builds a null-terminated argument vector as main would get it. The pointers lead into the
    // strings of argv, so they are taken only after the last word has been inserted, and argc
    // leaves out the closing null.
    static int call(const Words &words, FILE *out) {
        std::vector<std::string> argv{"ls"};
        argv.insert(argv.end(), words.begin(), words.end());
        std::vector<char *> vector;
        for (std::string &w : argv)
            vector.push_back(&w[0]);
        vector.push_back(nullptr);
        return listFiles(static_cast<int>(argv.size()), vector.data(), out);
    }

    // Output to a file: not a terminal.
    Listing ls(const Words &words) {
        Listing result;
        // The output file lies in the directory that some tests list. Its leading dot keeps it out
        // of listings without -a.
        std::string path = dir.file(".listing");
        FILE *out = std::fopen(path.c_str(), "w");
        EXPECT_NE(out, nullptr);
        testing::internal::CaptureStderr();
        result.rc = call(words, out);
        result.err = testing::internal::GetCapturedStderr();
        // Closing flushes what is still buffered; reading the file any earlier could miss the end
        // of the listing.
        std::fclose(out);
        result.out = test::readFile(path);
        std::remove(path.c_str());
        return result;
    }

    // Output to a pseudo-terminal in raw mode, so the bytes arrive as written.
    Listing onTerminal(const Words &words) {
        Listing result;
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        struct termios mode;
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        // The output is read while it is being written, because a terminal buffers little and a
        // long listing would block with nobody reading. The loop ends when read reports end of
        // file or an error, as it does once the slave side is closed.
        std::thread reader([&] {
            char chunk[4096];
            for (;;) {
                ssize_t n = read(master, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                result.out.append(chunk, static_cast<size_t>(n));
            }
        });
        FILE *out = fdopen(slave, "w");
        result.rc = call(words, out);
        // Closes the only slave descriptor, which is what lets the reader finish; joining before
        // this would wait forever. result.out is complete only after the join.
        std::fclose(out);
        reader.join();
        close(master);
        return result;
    }

    // The time is set last because writing the content changes it. A test that alters the file
    // afterwards, for example with truncate, has to call setTimes again.
    std::string make(const std::string &name, const std::string &content = "", int mode = 0644,
                     std::time_t written = OLD_TIME) {
        std::string path = dir.write(name, content, mode);
        setTimes(path, written);
        return path;
    }
    // Creating an entry inside the directory later moves its time again, so only a directory left
    // empty keeps `written`.
    std::string makeDirectory(const std::string &name, std::time_t written = OLD_TIME) {
        std::string path = dir.file(name);
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        setTimes(path, written);
        return path;
    }

    test::TempDir dir;
    std::string savedTz;
    bool hadTz = false;
};

TEST_F(LsTest, LongFormShowsAttributesSizeDateAndTypeCharacter) {
    makeDirectory("tree");
    make("tree/abc", "xyz", 0444);
    make("tree/tool", "#!/bin/sh\n", 0755);
    make("tree/with blank");
    make("tree/setup.CMD");
    makeDirectory("tree/dir");
    // The link's own time is never set, so the old date expected for it can only come from the
    // file it points to, as do the read-only attributes.
    ASSERT_EQ(symlink("abc", dir.file("tree/link").c_str()), 0);
    std::string big = make("tree/big");
    ASSERT_EQ(truncate(big.c_str(), 1234567), 0);
    setTimes(big, OLD_TIME);
    Listing l = ls({"-l", dir.file("tree")});
    EXPECT_EQ(l.rc, 0);
    // setup.CMD has mode 0644 and still shows as executable, on account of its name. Rows end with
    // a type character, and a blank stands there for plain files.
    EXPECT_EQ(l.out, "-r------        3 Feb  3  2001 abc \n"
                     "-rw-----  1234567 Feb  3  2001 big \n"
                     "drwx----        0 Feb  3  2001 dir/\n"
                     "-r----L-        3 Feb  3  2001 link \n"
                     "-rwx----        0 Feb  3  2001 setup.CMD*\n"
                     "-rwx----       10 Feb  3  2001 tool*\n"
                     "-rw-----        0 Feb  3  2001 with blank \n");
    EXPECT_EQ(ls({"-,", big}).out, "-rw-----  1,234,567 Feb  3  2001 " + big + " \n");
    EXPECT_EQ(l.err, "");
}

// Sizes are padded on the left to eleven columns: 1,234,567 has nine characters and gets two
// blanks. The last case has fourteen, so it widens the row and touches the attributes.
TEST_F(LsTest, GroupedSizesFillElevenColumns) {
    struct Case {
        off_t size;
        const char *shown;
    } cases[] = {{0, "          0"},       {999, "        999"},
                 {1000, "      1,000"},    {1234567, "  1,234,567"},
                 {1000001, "  1,000,001"}, {12345678901LL, "12,345,678,901"}};
    for (const Case &c : cases) {
        std::string path = make("sized");
        ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        setTimes(path, OLD_TIME);
        EXPECT_EQ(ls({"-,", path}).out,
                  std::string("-rw-----") + c.shown + " Feb  3  2001 " + path + " \n")
            << c.size;
    }
}

TEST_F(LsTest, YearForFilesAYearOldOrFromTheFutureTimeOtherwise) {
    std::time_t now = std::time(nullptr);
    std::tm today;
    gmtime_r(&now, &today);
    auto at = [&](int years, int days) {
        std::tm t = today;
        t.tm_year += years;
        // Must come before the days are added: February 29 in a year without one would be
        // normalised to March 1 and shift the case by a day.
        if (t.tm_mon == 1 && t.tm_mday == 29)
            t.tm_mday = 28; // a year before a leap day
        t.tm_mday += days;
        t.tm_hour = 12;
        t.tm_min = 34;
        t.tm_sec = 0;
        // timegm normalises a day outside the month, so day 0 or day 32 becomes the right date in
        // the neighbouring month.
        return timegm(&t);
    };
    auto expected = [](std::time_t when, bool year) {
        std::tm t;
        gmtime_r(&when, &t);
        char text[32];
        // Both forms are twelve characters wide, as in "Feb  3  2001" and "Feb  3 12:34"; the year
        // gets a second blank to make up for the shorter text.
        std::strftime(text, sizeof text, year ? "%b %e  %Y" : "%b %e %H:%M", &t);
        return std::string(text);
    };
    struct Case {
        const char *name;
        std::time_t when;
        bool year;
    } cases[] = {
        {"yesterday", at(0, -1), false},
        {"a year ago today", at(-1, 0), true},
        {"a year ago tomorrow", at(-1, 1), false},
        {"the day after tomorrow", at(0, 2), true},
    };
    for (const Case &c : cases) {
        std::string path = make("dated", "", 0644, c.when);
        EXPECT_EQ(ls({"-l", path}).out,
                  "-rw-----        0 " + expected(c.when, c.year) + " " + path + " \n")
            << c.name;
    }
}

TEST_F(LsTest, AccessAndCreationKeysShowTheirOwnDates) {
    std::string path = make("read");
    setTimes(path, OLD_TIME, OLD_TIME + 400 * 86400); // read on 2002-03-10
    EXPECT_EQ(ls({"-lu", path}).out, "-rw-----        0 Mar 10  2002 " + path + " \n");
    // The same file without -u shows the written date, so the access date above really comes from
    // the option.
    EXPECT_EQ(ls({"-l", path}).out, "-rw-----        0 Feb  3  2001 " + path + " \n");
}

TEST_F(LsTest, SortKeys) {
    makeDirectory("s");
    // Content length and time differ for each file, so every key gives an order of its own. Newest
    // first is file2.h, file10.c, file1.a, noext, while largest first starts with file10.c at 4
    // bytes. By name, file1.a precedes file10.c because "." sorts before "0"; only the numeric
    // sort puts file2.h ahead of file10.c. With -r the order is by name, also after -t.
    make("s/file10.c", "1234", 0644, OLD_TIME + 20);
    make("s/file2.h", "12", 0644, OLD_TIME + 30);
    make("s/file1.a", "123", 0644, OLD_TIME + 10);
    make("s/noext", "1", 0644, OLD_TIME);
    const std::string d = dir.file("s");
    struct Case {
        const char *option;
        const char *expected;
    } cases[] = {
        {"-O", "file1.a\nfile10.c\nfile2.h\nnoext\n"},
        {"-r", "file1.a\nfile10.c\nfile2.h\nnoext\n"},
        {"--reverse", "file1.a\nfile10.c\nfile2.h\nnoext\n"},
        {"-t", "file2.h\nfile10.c\nfile1.a\nnoext\n"},
        {"-S", "file10.c\nfile1.a\nfile2.h\nnoext\n"},
        {"-X", "noext\nfile1.a\nfile10.c\nfile2.h\n"},
        {"-2", "file1.a\nfile2.h\nfile10.c\nnoext\n"},
        {"--NUMERIC-sort", "file1.a\nfile2.h\nfile10.c\nnoext\n"},
        {"-tr", "file1.a\nfile10.c\nfile2.h\nnoext\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ls({c.option, d}).out, c.expected) << c.option;
}

TEST_F(LsTest, HidingRules) {
    makeDirectory("h");
    for (const char *name : {".profile", "_build", "backup~", "plain"})
        make(std::string("h/") + name);
    const std::string d = dir.file("h");
    // Each of the four names falls under a different rule. -a brings back dot names only; the
    // options for backups and underbars still apply beside it.
    struct Case {
        Words options;
        const char *expected;
    } cases[] = {
        {{}, "_build\nbackup~\nplain\n"},
        {{"-a"}, ".\n..\n.profile\n_build\nbackup~\nplain\n"},
        {{"--all", "-B"}, ".\n..\n.profile\n_build\nplain\n"},
        {{"--ignore-backups"}, "_build\nplain\n"},
        {{"-_"}, "backup~\nplain\n"},
        {{"--ignore-underbar", "-a"}, ".\n..\n.profile\nbackup~\nplain\n"},
    };
    for (const Case &c : cases) {
        Words words = c.options;
        words.push_back(d);
        EXPECT_EQ(ls(words).out, c.expected) << testing::PrintToString(c.options);
    }
    // A hidden file named on the command line is listed.
    EXPECT_EQ(ls({d + "/.profile"}).out, d + "/.profile\n");
}

TEST_F(LsTest, ArgumentsFilesFirstThenEachDirectoryUnderItsName) {
    makeDirectory("one");
    make("one/inside");
    makeDirectory("two");
    std::string file = make("file");
    const std::string one = dir.file("one"), two = dir.file("two");
    // Files come first whatever their place among the arguments, and one named twice is listed
    // once. Each directory then follows after a blank line, and the empty `two` shows nothing but
    // its header.
    Listing l = ls({one, file, two, file});
    EXPECT_EQ(l.rc, 0);
    EXPECT_EQ(l.out, file + "\n\n" + one + " : \ninside\n\n" + two + " : \n");
    // One directory alone needs no header.
    EXPECT_EQ(ls({one}).out, "inside\n");
    EXPECT_EQ(ls({file, file}).out, file + "\n");
}

TEST_F(LsTest, WildcardArgumentsAndMissingNames) {
    make("a.c");
    make("b.c");
    make("notes.txt");
    // No shell is involved here, so the pattern reaches listFiles unexpanded and has to be matched
    // there.
    Listing l = ls({dir.file("*.c")});
    EXPECT_EQ(l.out, dir.file("a.c") + "\n" + dir.file("b.c") + "\n");

    l = ls({dir.file("nosuch")});
    EXPECT_EQ(l.rc, 1);
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.err, dir.file("nosuch") + ": No such file or directory.\n");

    // Listed despite the missing one; the result still tells of it.
    l = ls({dir.file("nosuch"), dir.file("notes.txt")});
    EXPECT_EQ(l.rc, 1);
    EXPECT_EQ(l.out, dir.file("notes.txt") + "\n");

    // The search ignores case, the host's names do not.
    l = ls({dir.file("NOTES.TXT")});
    EXPECT_EQ(l.rc, 1);
    EXPECT_EQ(l.out, "");
}

TEST_F(LsTest, UnknownLongOptionListsNothing) {
    make("file");
    Listing l = ls({"--bogus", dir.path()});
    // An unknown option is reported on standard error, but the result stays 0, unlike the 1 for a
    // missing name.
    EXPECT_EQ(l.rc, 0);
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.err, "ls: --bogus: Unknown Option.\n");
    // A bare -- ends the options.
    make("-dash");
    EXPECT_EQ(ls({"--", dir.file("-dash")}).out, dir.file("-dash") + "\n");
}

TEST_F(LsTest, RecursionListsSubdirectoriesAndNeverFollowsLinks) {
    makeDirectory("r");
    make("r/a");
    makeDirectory("r/sub");
    make("r/sub/b");
    makeDirectory("r/sub/deeper");
    make("r/sub/deeper/c");
    makeDirectory("r/.dot");
    make("r/.dot/hidden");
    // The link leads back to r, so following it would go round through sub/up/sub/up. It has to
    // appear as a name in sub without a section of its own.
    ASSERT_EQ(symlink("..", dir.file("r/sub/up").c_str()), 0);
    const std::string r = dir.file("r");
    EXPECT_EQ(ls({"-R", r}).out,
              "a\nsub\n\n" + r + "/sub:\nb\ndeeper\nup\n\n" + r + "/sub/deeper:\nc\n");
    // With -a the dot directory is listed but not entered.
    EXPECT_EQ(ls({"-Ra", r + "/"}).out, ".\n..\n.dot\na\nsub\n\n" + r +
                                            "/sub:\n.\n..\nb\ndeeper\nup\n\n" + r +
                                            "/sub/deeper:\n.\n..\nc\n");
    Listing l = ls({"-Rl", r});
    EXPECT_NE(l.out.find("\n\n" + r + "/sub:\n-rw-----        0 Feb  3  2001 b \n"),
              std::string::npos)
        << l.out;
    // This is the row of `up`, shown as a directory with the link mark. The date is left out of
    // the search because r's time moved when entries were created in it.
    EXPECT_NE(l.out.find("drwx--L-        0 "), std::string::npos) << l.out;
}

TEST_F(LsTest, UnreadableDirectoryInTheMiddleOfRecursion) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every directory";
    makeDirectory("r");
    makeDirectory("r/a_locked");
    makeDirectory("r/b_open");
    make("r/b_open/f");
    ASSERT_EQ(chmod(dir.file("r/a_locked").c_str(), 0), 0);
    Listing l = ls({"-R", dir.file("r")});
    // The mode is put back before the checks, so that clearing away the temporary directory meets
    // a directory it can open.
    chmod(dir.file("r/a_locked").c_str(), 0755);
    EXPECT_EQ(l.rc, 1);
    EXPECT_EQ(l.err, "ls: " + dir.file("r/a_locked") + ": No such directory.\n");
    // b_open sorts after a_locked, so finding its content proves that the listing went on past the
    // failure.
    EXPECT_NE(l.out.find(dir.file("r/b_open") + ":\nf\n"), std::string::npos) << l.out;
}

TEST_F(LsTest, DirectoryBeyondTheLongestPathInTheMiddleOfRecursion) {
    // Even root cannot open a path longer than the host allows.
    makeDirectory("r");
    makeDirectory("r/b_open");
    make("r/b_open/f");
    std::string component(200, 'd');
    int fd = open(dir.file("r").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // 24 levels of 201 bytes, slash included, make 4824 bytes, more than the 4096 Linux allows for
    // a path. The tree is therefore built relative to an open descriptor, as a full path to the
    // lower levels would be refused.
    for (int depth = 0; depth < 24; ++depth) {
        ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
        int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        // The parent is closed before the check on `next`, so a failure there does not leak it.
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
    Listing l = ls({"-R", dir.file("r")});
    EXPECT_EQ(l.rc, 1);
    EXPECT_NE(l.err.find(": No such directory.\n"), std::string::npos);
    EXPECT_NE(l.out.find(dir.file("r/b_open") + ":\nf\n"), std::string::npos);
}

TEST_F(LsTest, ColumnsFillTopToBottomOnATerminal) {
    makeDirectory("c");
    for (const char *name : {"a", "bb", "ccc", "dddd", "eeeee", "ffffff"})
        make(std::string("c/") + name);
    makeDirectory("c/g");
    setScreenSize(40, 25);
    // Widest name 6: columns of 8, (40 - 1) / 8 = 4 columns, 2 rows.
    Listing l = onTerminal({"-O", dir.file("c")});
    EXPECT_EQ(l.out, "a       ccc     eeeee   g/\n"
                     "bb      dddd    ffffff\n");
    // Here (8 - 1) / 8 is 0, and the listing still has to use one column.
    setScreenSize(8, 25);
    EXPECT_EQ(onTerminal({"-O", dir.file("c")}).out, "a\nbb\nccc\ndddd\neeeee\nffffff\ng/\n");
    // Off a terminal: one name a line, type characters only with -F.
    EXPECT_EQ(ls({dir.file("c")}).out, "a\nbb\nccc\ndddd\neeeee\nffffff\ng\n");
    EXPECT_EQ(ls({"-F", dir.file("c")}).out, "a\nbb\nccc\ndddd\neeeee\nffffff\ng/\n");
}

TEST_F(LsTest, TypeCharactersForEveryKindOfEntry) {
    makeDirectory("k");
    make("k/plain");
    make("k/tool", "#!/bin/sh\n", 0755);
    make("k/run.cmd");
    makeDirectory("k/sub");
    // A link to a directory gets the slash of its target. A dangling link and a pipe get no mark.
    ASSERT_EQ(symlink("sub", dir.file("k/to-sub").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir.file("k/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("k/pipe").c_str(), 0644), 0);
    const std::string k = dir.file("k");
    const char *plain = "dangling\npipe\nplain\nrun.cmd\nsub\nto-sub\ntool\n";
    const char *typed = "dangling\npipe\nplain\nrun.cmd*\nsub/\nto-sub/\ntool*\n";
    EXPECT_EQ(ls({k}).out, plain);
    EXPECT_EQ(ls({"-F", k}).out, typed);
    // A screen this narrow forces one name a line, so the terminal output can be compared with the
    // same text as -F to a file.
    setScreenSize(8, 25);
    EXPECT_EQ(onTerminal({"-O", k}).out, typed);
}

TEST_F(LsTest, Utf8NamesLineUpByColumns) {
    platform::setCodePage(1208);
    makeDirectory("u");
    make("u/ab");
    make("u/x");
    make("u/\xE6\x97\xA5\xE6\x9C\xAC"); // two wide characters: 4 columns, 6 bytes
    setScreenSize(20, 25);
    // Widest name 4 columns: columns of 6, (20 - 1) / 6 = 3, so all three names fit one row.
    // Counting the 6 bytes instead would give columns of 8 and two rows.
    EXPECT_EQ(onTerminal({"-O", dir.file("u")}).out, "ab    x     \xE6\x97\xA5\xE6\x9C\xAC\n");
}

TEST_F(LsTest, ControlCharactersNeverReachTheTerminal) {
    platform::setCodePage(1208);
    makeDirectory("n");
    make("n/bad\x1b[2Jname");
    make("n/bell\x07");
    // U+009B as a proper UTF-8 sequence, and below it the bare byte 0x9B, which is no valid UTF-8.
    // Each has to become a single question mark. The literals are split so that the digits after
    // the hex escape are not taken into it.
    make("n/c1\xC2\x9B"
         "31m");
    make("n/lone\x9B"
         "31m");
    Listing l = onTerminal({"-O", "-l", dir.file("n")});
    // Searching for any ESC works only because -O leaves out the colours, which would bring escape
    // sequences of their own.
    EXPECT_EQ(l.out.find('\x1b'), std::string::npos) << l.out;
    EXPECT_EQ(l.out.find('\x07'), std::string::npos);
    EXPECT_EQ(l.out.find('\x9B'), std::string::npos);
    EXPECT_NE(l.out.find(" bad?[2Jname \n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find(" bell? \n"), std::string::npos);
    EXPECT_NE(l.out.find(" c1?31m \n"), std::string::npos);
    EXPECT_NE(l.out.find(" lone?31m \n"), std::string::npos);
    // A file or a pipe gets the names as they are.
    EXPECT_NE(ls({dir.file("n")}).out.find("bad\x1b[2Jname\n"), std::string::npos);
}

TEST_F(LsTest, DoubleByteNamesKeepTheirCharactersWhole) {
    platform::setCodePage(932);
    setLeadByteRanges(platform::leadByteRanges(932));
    makeDirectory("j");
    make("j/ab");
    make("j/\x93\xFA\x96\x7B"); // two characters, the second with a trail byte of `{`
    make("j/z\x93\x7F");        // a lead byte before DEL is no character
    setScreenSize(20, 25);
    EXPECT_EQ(onTerminal({"-O", dir.file("j")}).out, "ab    z??   \x93\xFA\x96\x7B\n");
}

TEST_F(LsTest, ColoursByTypeWithLineEndsThatClear) {
    makeDirectory("k");
    makeDirectory("k/sub");
    make("k/tool", "", 0755);
    make("k/plain");
    make("k/locked", "", 0444);
    setScreenSize(20, 25);
    Listing l = onTerminal({dir.file("k")});
    const std::string end = "\x1b[0m";
    EXPECT_NE(l.out.find("\x1b[33;1mlocked" + end), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("\x1b[1mplain" + end), std::string::npos);
    // The closing code comes before the type character, so the slash or star itself is not
    // coloured.
    EXPECT_NE(l.out.find("\x1b[32;1msub" + end + "/"), std::string::npos);
    EXPECT_NE(l.out.find("\x1b[35;1mtool" + end + "*"), std::string::npos);
    EXPECT_NE(l.out.find(end + "\x1b[K\n"), std::string::npos);

    // Stays set for the remaining calls of this test; the run with --no-color must leave the codes
    // out in spite of it.
    platform::setEnv("LS_COLORS", "di=1;34:ec=\\e[m");
    l = onTerminal({dir.file("k")});
    EXPECT_NE(l.out.find("\x1b[1;34msub\x1b[m/"), std::string::npos) << l.out;
    EXPECT_EQ(onTerminal({"--no-color", dir.file("k")}).out.find('\x1b'), std::string::npos);
    // Colour can be asked for off a terminal too.
    EXPECT_NE(ls({"-o", dir.file("k")}).out.find("\x1b[1;34msub"), std::string::npos);
}

TEST_F(LsTest, FileNotesFromExtendedAttributes) {
    if (!test::userAttributesWork(dir.path()))
        GTEST_SKIP() << "this file system keeps no user attributes";
    makeDirectory("e");
    std::string noted = make("e/noted", "x");
    ASSERT_TRUE(test::setAttribute(noted, ".SUBJECT", test::asciiValue("Plan")));
    ASSERT_TRUE(test::setAttribute(noted, ".LONGNAME", test::asciiValue("Long Name")));
    ASSERT_TRUE(test::setAttribute(noted, ".COMMENTS", test::listValue({"first", "second"})));
    std::string same = make("e/same", "x");
    ASSERT_TRUE(test::setAttribute(same, ".LONGNAME", test::asciiValue("same")));
    std::string broken = make("e/broken", "x");
    // The attribute consists of two 16-bit words with no text behind them; the row must look as if
    // there were no subject.
    ASSERT_TRUE(test::setAttribute(broken, ".SUBJECT", test::word16(0xFFFD) + test::word16(99)));
    const std::string e = dir.file("e");
    const std::string head = "-rw----e        1 Feb  3  2001 ";
    struct Case {
        const char *option;
        std::string noted;
    } cases[] = {
        {"-l", head + "noted \n"},
        {"-lj", head + "noted > Plan\n"},
        {"--longname", head + "noted  (Long Name)\n"},
        {"-H", head + "noted .. first\n"},
        {"--inline-comment", head + "noted .. first\n"},
        {"--multi-comment", head + "noted \n\tfirst\n\tsecond\n"},
        {"-E", head + "noted > Plan\n"},
    };
    for (const Case &c : cases) {
        Listing l = ls({c.option, e});
        EXPECT_NE(l.out.find(c.noted), std::string::npos) << c.option << "\n" << l.out;
        // Holds for every option: a long name equal to the file name is not repeated, and the
        // broken subject is passed over, so both rows end right after the name.
        EXPECT_NE(l.out.find(head + "same \n"), std::string::npos) << c.option << "\n" << l.out;
        EXPECT_NE(l.out.find(head + "broken \n"), std::string::npos) << c.option << "\n" << l.out;
    }
    // A subject that does not fit goes on a line of its own, ending at the
    // right edge: 40 - 4 - 3 blanks, "> ", the text.
    setScreenSize(40, 25);
    // On one line, head (31), the name (5) and " > Plan" (7) would take 43 columns, more than the
    // 40 there are. On its own line the subject takes 33 + 2 + 4 = 39.
    EXPECT_NE(ls({"-lj", e}).out.find(head + "noted \n" + std::string(33, ' ') + "> Plan\n"),
              std::string::npos);
}

TEST_F(LsTest, InterruptStopsTheListing) {
    makeDirectory("i");
    make("i/a");
    // Raised before the call, so the listing finds the interrupt already pending and must return
    // before it writes a name.
    signalInterrupt();
    Listing l = ls({dir.file("i")});
    EXPECT_EQ(l.rc, RESULT_INTERRUPTED);
    EXPECT_EQ(l.out, "");
}

TEST_F(LsTest, WriteErrorEndsTheListing) {
    // 2000 long rows come to some 70 KB, far more than a stdio buffer holds, so a write to the
    // device fails while the listing is still under way and not only at fclose.
    for (int i = 0; i < 2000; ++i)
        make("f" + std::to_string(i));
    FILE *full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(call({"-l", dir.path()}, full), 1);
    std::fclose(full);
}

} // namespace
} // namespace trelk
