// Finding programs along a directory list.

#include "files/program_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "state/variables.h"
#include "support/support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelk {
namespace {

class ProgramSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        tmp.write("cwd/.keep", "");
        ASSERT_EQ(chdir(tmp.file("cwd").c_str()), 0);
        // What the search shares between processes stays in this test.
        const char *runtime = platform::getEnv("XDG_RUNTIME_DIR");
        savedRuntime = runtime ? runtime : "";
        hadRuntime = runtime != nullptr;
        tmp.write("runtime/.keep", "");
        chmod(tmp.file("runtime").c_str(), 0700);
        platform::setEnv("XDG_RUNTIME_DIR", tmp.file("runtime").c_str());
    }
    void TearDown() override {
        if (hadRuntime)
            platform::setEnv("XDG_RUNTIME_DIR", savedRuntime.c_str());
        else
            platform::unsetEnv("XDG_RUNTIME_DIR");
        resetProcessState();
        ASSERT_EQ(chdir(saved), 0);
    }
    // Directory `dir` below the temporary directory, holding the files.
    std::string dir(const std::string &name, std::initializer_list<const char *> files) {
        for (const char *f : files)
            tmp.write(name + "/" + f, "", 0755);
        mkdir(tmp.file(name).c_str(), 0755);
        return tmp.file(name);
    }
    // Sets the directory's stamps, well in the past so that a listing of it
    // can be trusted.
    void stamp(const std::string &d, time_t seconds) {
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, d.c_str(), times, 0), 0);
    }
    // Waits until the directories changed long enough ago that a listing of
    // them is kept (no file system clock is coarser than two seconds).
    void settle(std::initializer_list<std::string> dirs) {
        std::int64_t last = 0;
        for (const std::string &d : dirs) {
            platform::FileStatus status;
            ASSERT_EQ(platform::fileStatus(d.c_str(), &status), 0);
            last = std::max({last, status.modified, status.changed});
        }
        ASSERT_TRUE(test::waitFor([&] {
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            return now.tv_sec * 1000000000LL + now.tv_nsec > last + 2100000000LL;
        }));
    }
    // Makes the shared file of listed directories say that the directory,
    // as it stands, holds no program names.
    void recordAsPlain(const std::string &d) {
        struct stat st;
        ASSERT_EQ(stat(d.c_str(), &st), 0);
        const std::int64_t record[5] = {static_cast<std::int64_t>(st.st_dev),
                                        static_cast<std::int64_t>(st.st_ino),
                                        st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                        st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, 1};
        mkdir(tmp.file("runtime/trelk").c_str(), 0700);
        tmp.write("runtime/trelk/listed-directories",
                  std::string(reinterpret_cast<const char *>(record), sizeof record), 0600);
    }
    std::string found(const char *name, int *code) {
        StrBuffer out;
        *code = find_program(name, getVariable("TESTPATH"), out);
        return out.text();
    }
    test::TempDir tmp;
    char saved[platform::MAX_PATH_LENGTH];
    std::string savedRuntime;
    bool hadRuntime = false;
};

TEST_F(ProgramSearch, ExtensionOrderWithinOneDirectory) {
    struct Case {
        std::initializer_list<const char *> files;
        const char *name;
        int code;
        const char *file; // found below the directory; null: not found
    } cases[] = {
        {{"prog.cmd", "prog.exe", "prog.com", "prog"}, "prog", PROGRAM_EXE, "prog.exe"},
        {{"prog.com", "prog.cmd", "prog"}, "prog", PROGRAM_CMD, "prog.cmd"},
        {{"prog.com", "prog"}, "prog", PROGRAM_COM, "prog.com"},
        {{"prog"}, "prog", PROGRAM_OTHER, "prog"},
        {{"prog.bat"}, "prog", PROGRAM_NOT_FOUND, nullptr}, // .BAT is never appended
        {{"prog.bat"}, "prog.bat", PROGRAM_OTHER, "prog.bat"},
        {{"PROG.Exe"}, "PROG.Exe", PROGRAM_EXE, "PROG.Exe"},
        {{"prog.cmd"}, "prog.CMD", PROGRAM_NOT_FOUND, nullptr}, // typed names are exact
        // appended extensions match without regard to case
        {{"prog.Cmd"}, "prog", PROGRAM_CMD, "prog.Cmd"},
        {{"PROG.EXE"}, "prog", PROGRAM_EXE, "PROG.EXE"},
        {{"tool.exe"}, "TOOL", PROGRAM_EXE, "tool.exe"},
        {{"t*.exe", "tx.exe"}, "t?", PROGRAM_NOT_FOUND, nullptr}, // no wildcards
        {{"prog.COM", "prog.exe"}, "prog", PROGRAM_EXE, "prog.exe"},
        // the table order holds whatever the spelling of the extension
        {{"p3.Exe", "p3.cmd"}, "p3", PROGRAM_EXE, "p3.Exe"},
        {{"p5.Exe", "p5"}, "p5", PROGRAM_EXE, "p5.Exe"},
        {{"p.cOm", "p"}, "p", PROGRAM_COM, "p.cOm"},
        {{"p.CmD", "p.com"}, "p", PROGRAM_CMD, "p.CmD"},
        {{"p.exE", "p.EXE"}, "p", PROGRAM_EXE, "p.EXE"}, // upper case first
        // other spellings of the name count where the name as typed is absent
        {{"PROG.EXE", "prog.cmd"}, "prog", PROGRAM_CMD, "prog.cmd"},
        {{"Prog.Exe", "prog"}, "prog", PROGRAM_OTHER, "prog"},
        {{"Prog.Exe", "PROG.Cmd"}, "prog", PROGRAM_EXE, "Prog.Exe"},
        {{"PROG.COM", "Prog.Cmd"}, "prog", PROGRAM_CMD, "Prog.Cmd"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string d = dir("case" + std::to_string(n++), c.files);
        setVariable("TESTPATH", d.c_str());
        int code;
        std::string path = found(c.name, &code);
        EXPECT_EQ(code, c.code) << c.name << " in " << d;
        if (c.file) {
            EXPECT_EQ(path, d + "/" + c.file) << c.name;
        }
    }
}

TEST_F(ProgramSearch, ListingIsKeptUntilTheDirectoryChanges) {
    std::string d = dir("kept", {"TOOL.CMD"});
    setVariable("TESTPATH", d.c_str());
    stamp(d, 1000000000);
    settle({d});
    int code;
    EXPECT_EQ(found("tool", &code), d + "/TOOL.CMD");
    EXPECT_EQ(code, PROGRAM_CMD);

    // A new file behind a modification time put back, as tar, cp -a and
    // rsync -t leave it: the change time moved, and the directory is read
    // again.
    tmp.write("kept/Tool.Exe", "", 0755);
    stamp(d, 1000000000);
    EXPECT_EQ(found("tool", &code), d + "/Tool.Exe");
    EXPECT_EQ(code, PROGRAM_EXE);
    ASSERT_EQ(unlink((d + "/Tool.Exe").c_str()), 0);
    stamp(d, 1000000000);
    EXPECT_EQ(found("tool", &code), d + "/TOOL.CMD");

    // A directory changed just now is read again every time, as a change
    // in the same tick of its clock would not show in its stamp.
    std::string fresh = dir("fresh", {"NEW.COM"});
    setVariable("TESTPATH", fresh.c_str());
    EXPECT_EQ(found("new", &code), fresh + "/NEW.COM");
    tmp.write("fresh/New.Cmd", "", 0755);
    EXPECT_EQ(found("new", &code), fresh + "/New.Cmd");
    EXPECT_EQ(code, PROGRAM_CMD);
}

TEST_F(ProgramSearch, ADirectoryWithoutProgramNamesIsNotReadAgainByTheNextProcess) {
    std::string d = dir("plain", {"readme.txt"});
    std::string named = dir("named", {"TOOL.EXE"});
    stamp(d, 1000000000);
    stamp(named, 1000000000);
    settle({d, named});
    int code;
    setVariable("TESTPATH", d.c_str());
    found("tool", &code);
    EXPECT_EQ(code, PROGRAM_NOT_FOUND);
    EXPECT_EQ(access(tmp.file("runtime/trelk/listed-directories").c_str(), F_OK), 0);

    // A spelling that appears behind a modification time put back is seen
    // by a new process: the change time moved.
    tmp.write("plain/TOOL.EXE", "", 0755);
    stamp(d, 1000000000);
    resetProgramSearch();
    EXPECT_EQ(found("tool", &code), d + "/TOOL.EXE");
    EXPECT_EQ(code, PROGRAM_EXE);

    // What the shared file says of a directory whose stamp it matches is
    // believed: the next process does not read the directory...
    setVariable("TESTPATH", named.c_str());
    recordAsPlain(named);
    resetProgramSearch();
    found("tool", &code);
    EXPECT_EQ(code, PROGRAM_NOT_FOUND);
    // ... unless others may write the file.
    ASSERT_EQ(chmod(tmp.file("runtime/trelk/listed-directories").c_str(), 0666), 0);
    resetProgramSearch();
    EXPECT_EQ(found("tool", &code), named + "/TOOL.EXE");
}

TEST_F(ProgramSearch, ABareNameIsTakenAtOnceWhereTheDirectoryHoldsNoProgramNames) {
    std::string plain = dir("bare", {"prog"});
    std::string named = dir("named", {"p5", "p5.Exe"});
    std::string known = dir("known", {"prog", "prog.Exe"});
    stamp(plain, 1000000000);
    stamp(named, 1000000000);
    stamp(known, 1000000000);
    settle({plain, named, known});
    int code;
    setVariable("TESTPATH", plain.c_str());
    EXPECT_EQ(found("prog", &code), plain + "/prog");
    EXPECT_EQ(code, PROGRAM_OTHER);
    // Settled and known to hold names: the spellings still come first.
    setVariable("TESTPATH", named.c_str());
    EXPECT_EQ(found("p5", &code), named + "/p5.Exe");
    resetProgramSearch();
    EXPECT_EQ(found("p5", &code), named + "/p5.Exe");
    EXPECT_EQ(code, PROGRAM_EXE);

    // Known to hold no program names, a directory gives its bare name at
    // once, without asking for spellings.
    recordAsPlain(known);
    resetProgramSearch();
    setVariable("TESTPATH", known.c_str());
    EXPECT_EQ(found("prog", &code), known + "/prog");
    // A spelling that appears since moves the change time, and is seen.
    tmp.write("bare/prog.Exe", "", 0755);
    stamp(plain, 1000000000);
    resetProgramSearch();
    setVariable("TESTPATH", plain.c_str());
    EXPECT_EQ(found("prog", &code), plain + "/prog.Exe");
    EXPECT_EQ(code, PROGRAM_EXE);
}

TEST_F(ProgramSearch, DirectoriesAreNoMatch) {
    std::string d = dir("dirs", {"prog.exe/inside", "prog.cmd"});
    setVariable("TESTPATH", d.c_str());
    int code;
    EXPECT_EQ(found("prog", &code), d + "/prog.cmd");
    EXPECT_EQ(code, PROGRAM_CMD);
    found("prog.exe", &code);
    EXPECT_EQ(code, PROGRAM_NOT_FOUND);
}

TEST_F(ProgramSearch, ADirectoryThatCannotBeListedStillGivesTheUsualSpellings) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root lists every directory";
    std::string d = dir("shut", {"prog.exe", "tool.Cmd"});
    ASSERT_EQ(chmod(d.c_str(), 0311), 0);
    setVariable("TESTPATH", d.c_str());
    int code;
    EXPECT_EQ(found("prog", &code), d + "/prog.exe");
    EXPECT_EQ(code, PROGRAM_EXE);
    found("tool", &code);
    EXPECT_EQ(code, PROGRAM_NOT_FOUND); // another spelling needs the listing
    chmod(d.c_str(), 0755);
}

TEST_F(ProgramSearch, CurrentDirectoryFirstThenTheListInOrder) {
    tmp.write("cwd/here.cmd", "");
    std::string first = dir("first", {"prog", "here.exe"});
    std::string second = dir("second", {"prog.exe", "late"});
    setVariable("TESTPATH", ("/nonexistent:" + first + ":" + second).c_str());
    int code;
    EXPECT_EQ(found("here", &code), "here.cmd");
    EXPECT_EQ(code, PROGRAM_CMD);
    EXPECT_EQ(found("prog", &code), first + "/prog"); // an earlier directory wins
    EXPECT_EQ(code, PROGRAM_OTHER);
    EXPECT_EQ(found("late", &code), second + "/late");
    EXPECT_EQ(code, PROGRAM_OTHER);
    found("absent", &code);
    EXPECT_EQ(code, PROGRAM_NOT_FOUND);
}

// What a search read of the file it found is handed on for that file, and
// only until the next search.
TEST_F(ProgramSearch, TheStatusOfTheFileFoundIsHandedOnUntilTheNextSearch) {
    std::string first = dir("first", {"prog"});
    std::string second = dir("second", {"late"});
    setVariable("TESTPATH", (first + ":" + second).c_str());
    const std::string prog = first + "/prog", late = second + "/late";
    struct Case {
        const char *name;
        const std::string *handed; // null: none after this search
    } cases[] = {{"prog", &prog}, {"late", &late}, {"absent", nullptr}, {"prog", &prog}};
    for (const Case &c : cases) {
        int code;
        found(c.name, &code);
        for (const std::string *path : {&prog, &late}) {
            platform::FileStatus status{};
            bool handed = foundProgramStatus(path->c_str(), status);
            EXPECT_EQ(handed, path == c.handed) << c.name << " " << *path;
            struct stat st;
            ASSERT_EQ(stat(path->c_str(), &st), 0);
            if (handed) {
                EXPECT_EQ(status.inode, static_cast<std::uint64_t>(st.st_ino)) << c.name;
            }
        }
    }
}

TEST_F(ProgramSearch, NamesWithAPathPartAreNotSearchedAlongTheList) {
    std::string d = dir("listed", {"sub/prog.exe"});
    setVariable("TESTPATH", d.c_str());
    int code;
    for (const char *name : {"sub\\prog", "sub/prog", "./prog"}) {
        found(name, &code);
        EXPECT_EQ(code, PROGRAM_NOT_FOUND) << name;
    }
    tmp.write("cwd/sub/prog.exe", "");
    EXPECT_EQ(found("sub\\prog", &code), "sub\\prog.exe");
    EXPECT_EQ(code, PROGRAM_EXE);
    EXPECT_EQ(found((d + "/sub/prog").c_str(), &code), d + "/sub/prog.exe");
    EXPECT_EQ(code, PROGRAM_EXE);
}

TEST_F(ProgramSearch, TrailingSeparatorGivesOneSeparator) {
    std::string d = dir("slash", {"prog.exe"});
    for (std::string entry : {d, d + "/", d + "\\"}) {
        setVariable("TESTPATH", entry.c_str());
        int code;
        std::string path = found("prog", &code);
        EXPECT_EQ(code, PROGRAM_EXE) << entry;
        EXPECT_EQ(path, entry + (entry == d ? "/" : "") + "prog.exe");
    }
}

TEST_F(ProgramSearch, EmptyEntryTriesTheRootOfTheCurrentDrive) {
    std::string root = dir("root", {"prog.exe", "sub/.keep"});
    platform::initDrives(("R=" + root).c_str());
    ASSERT_EQ(platform::changeDirectory("R:/sub"), platform::PATH_OK);
    setVariable("TESTPATH", "/nonexistent::/also-not");
    int code;
    EXPECT_EQ(found("prog", &code), "/prog.exe");
    EXPECT_EQ(code, PROGRAM_EXE);
}

TEST_F(ProgramSearch, HostListEntriesAreFoundWhileAnotherDriveIsCurrent) {
    // PATH holds host paths: they must not be read against the current
    // drive's root, or start-up could not find its processor.
    std::string bin = dir("bin", {"tool.exe"});
    std::string root = dir("root", {"sub/.keep"});
    platform::initDrives(("R=" + root).c_str());
    ASSERT_EQ(platform::changeDirectory("R:/sub"), platform::PATH_OK);
    setVariable("TESTPATH", bin.c_str());
    int code;
    std::string path = found("tool", &code);
    EXPECT_EQ(code, PROGRAM_EXE);
    EXPECT_EQ(path, "/" + bin + "/tool.exe");
    EXPECT_TRUE(platform::fileExists(path.c_str()));
}

TEST_F(ProgramSearch, UnsetVariableAndFallbacksToTheName) {
    int code;
    found("prog", &code);
    EXPECT_EQ(code, PROGRAM_NOT_FOUND); // TESTPATH is not set

    StrBuffer out;
    EXPECT_EQ(find_program_or_name("nothing", getVariable("TESTPATH"), out), PROGRAM_NOT_FOUND);
    EXPECT_STREQ(out.text(), "nothing");

    std::string d = dir("long", {"prog.exe"});
    setVariable("TESTPATH", d.c_str());
    char array[260];
    EXPECT_EQ(find_program_into("prog", getVariable("TESTPATH"), array, sizeof array), PROGRAM_EXE);
    EXPECT_EQ(std::string(array), d + "/prog.exe");
    char small[8];
    EXPECT_EQ(find_program_into("prog", getVariable("TESTPATH"), small, sizeof small),
              PROGRAM_NOT_FOUND);
    EXPECT_STREQ(small, "prog");
    char tiny[4];
    EXPECT_EQ(find_program_into("program", getVariable("TESTPATH"), tiny, sizeof tiny),
              PROGRAM_NOT_FOUND);
    EXPECT_STREQ(tiny, "pro");
}

} // namespace
} // namespace trelk
