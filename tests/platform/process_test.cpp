// Environment, processes, the command pipe and the terminal queries.

#include "platform/command_pipes.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/ipc.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/processor_search.h"
#include "platform/streams.h"
#include "platform/terminal_settings.h"
#include "support/support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trelk::platform {
namespace {

using test::TempDir;

TEST(Environment, PutCopiesTheAssignmentAndUnsetReportsMissingNames) {
    char assignment[] = "TRELK_TEST_VAR=first";
    ASSERT_EQ(putEnv(assignment), 0);
    std::strcpy(assignment, "TRELK_TEST_VAR=other"); // the caller's buffer is its own again
    ASSERT_STREQ(getEnv("TRELK_TEST_VAR"), "first");

    bool listed = false;
    // The list ends with a null pointer, as environ does.
    for (const char *const *e = environmentList(); *e; ++e)
        listed = listed || std::strcmp(*e, "TRELK_TEST_VAR=first") == 0;
    EXPECT_TRUE(listed);

    EXPECT_EQ(putEnv("TRELK_TEST_VAR="), 0); // an empty value is a value
    EXPECT_STREQ(getEnv("TRELK_TEST_VAR"), "");
    // An assignment without an equals sign is refused and does not stand for a removal, as it
    // would with glibc's putenv.
    EXPECT_EQ(putEnv("NO_EQUALS_SIGN"), -1);
    EXPECT_EQ(unsetEnv("TRELK_TEST_VAR"), 0);
    EXPECT_EQ(getEnv("TRELK_TEST_VAR"), nullptr);
    // The second removal finds nothing and says so, which plain unsetenv does not.
    EXPECT_EQ(unsetEnv("TRELK_TEST_VAR"), -1);
}

// A lookup always gives the value of now: a change through any of the calls,
// or one made behind their back, is seen, also when a value is set again to
// what it held before (the C library may then hand back the same string).
TEST(Environment, RememberedLookupsFollowEveryChange) {
    EXPECT_EQ(getEnv("TRELK_TEST_SEEN"), nullptr);
    EXPECT_EQ(getEnv("TRELK_TEST_SEEN"), nullptr);
    ASSERT_EQ(setEnv("TRELK_TEST_SEEN", "one"), 0);
    EXPECT_STREQ(getEnv("TRELK_TEST_SEEN"), "one");
    ASSERT_EQ(putEnv("TRELK_TEST_SEEN=two"), 0);
    EXPECT_STREQ(getEnv("TRELK_TEST_SEEN"), "two");
    ::setenv("TRELK_TEST_SEEN", "three", 1); // as a library would
    noticeEnvironmentChanges();
    EXPECT_STREQ(getEnv("TRELK_TEST_SEEN"), "three");
    ::setenv("TRELK_TEST_SEEN", "four", 1); // unannounced
    EXPECT_STREQ(getEnv("TRELK_TEST_SEEN"), "four");
    unsigned before = environmentGeneration();
    ::setenv("TRELK_TEST_SEEN", "three", 1);
    noticeEnvironmentChanges();
    EXPECT_NE(environmentGeneration(), before) << "a value put back is a change";
    // More names than are remembered: each still gives its own value.
    for (int i = 0; i < 20; ++i)
        setEnv(("TRELK_TEST_N" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20; ++i)
            EXPECT_STREQ(getEnv(("TRELK_TEST_N" + std::to_string(i)).c_str()),
                         std::to_string(i).c_str());
    for (int i = 0; i < 20; ++i)
        unsetEnv(("TRELK_TEST_N" + std::to_string(i)).c_str());
    ASSERT_EQ(unsetEnv("TRELK_TEST_SEEN"), 0);
    EXPECT_EQ(getEnv("TRELK_TEST_SEEN"), nullptr);
}

// The shell's own table is the environment: what it sets, what a library
// sets or removes behind its back, and what a started program receives
// agree after every step.
TEST(Environment, TableLibrariesAndProgramsSeeTheSameEntries) {
    TempDir dir;
    auto listed = [](const std::string &name) -> std::string {
        std::string found = "(none)";
        for (const char *const *e = environmentList(); *e; ++e)
            if (std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0)
                found = *e + name.size() + 1;
        return found;
    };
    auto child = [&](const std::string &name) {
        std::string out = dir.file("child");
        FILE *f = std::fopen(out.c_str(), "w");
        const std::string script = "printf %s \"${" + name + "-(none)}\"";
        const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        spawnWaitWithOutput(argv, f);
        std::fclose(f);
        return test::readFile(out);
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        const char *name, *value; // null: unset
    } steps[] = {
        {"set", [] { setEnv("TRELK_TEST_A", "1"); }, "TRELK_TEST_A", "1"},
        {"put", [] { putEnv("TRELK_TEST_B=2"); }, "TRELK_TEST_B", "2"},
        {"replace", [] { setEnv("TRELK_TEST_A", "one"); }, "TRELK_TEST_A", "one"},
        {"library adds", [] { ::setenv("TRELK_TEST_C", "3", 1); }, "TRELK_TEST_C", "3"},
        {"library replaces", [] { ::setenv("TRELK_TEST_A", "uno", 1); }, "TRELK_TEST_A", "uno"},
        {"replace after library", [] { setEnv("TRELK_TEST_A", "eins"); }, "TRELK_TEST_A", "eins"},
        {"library removes", [] { ::unsetenv("TRELK_TEST_A"); }, "TRELK_TEST_A", nullptr},
        {"others stay", [] {}, "TRELK_TEST_B", "2"},
        {"library puts", [] { ::putenv(const_cast<char *>("TRELK_TEST_B=two")); }, "TRELK_TEST_B",
         "two"},
        {"library removes the newest", [] { ::unsetenv("TRELK_TEST_C"); }, "TRELK_TEST_C", nullptr},
        {"unset", [] { unsetEnv("TRELK_TEST_B"); }, "TRELK_TEST_B", nullptr},
        {"set again", [] { setEnv("TRELK_TEST_A", "back"); }, "TRELK_TEST_A", "back"},
    };
    for (const Step &s : steps) {
        s.change();
        const std::string want = s.value ? s.value : "(none)";
        const char *mine = getEnv(s.name);
        const char *library = ::getenv(s.name);
        EXPECT_EQ(mine ? std::string(mine) : "(none)", want) << s.what;
        EXPECT_EQ(library ? std::string(library) : "(none)", want) << s.what;
        EXPECT_EQ(listed(s.name), want) << s.what;
        EXPECT_EQ(child(s.name), want) << s.what;
    }
    unsetEnv("TRELK_TEST_A");
}

// Enough names that they are found through an index: each keeps its own
// value through removals made here and by a library, and through a table
// read again after a library added a name.
TEST(Environment, ManyNamesKeepTheirValuesThroughRemovals) {
    auto name = [](int i) { return "TRELK_TEST_MANY" + std::to_string(i); };
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(setEnv(name(i).c_str(), std::to_string(i).c_str()), 0);
    for (int i = 0; i < 200; i += 7)
        EXPECT_EQ(unsetEnv(name(i).c_str()), 0);
    for (int i = 3; i < 200; i += 11)
        ::unsetenv(name(i).c_str()); // as a library would
    ::setenv("TRELK_TEST_MANY_NEW", "new", 1);
    for (int i = 0; i < 200; ++i) {
        const char *value = getEnv(name(i).c_str());
        if (i % 7 == 0 || i % 11 == 3)
            EXPECT_EQ(value, nullptr) << i;
        else
            EXPECT_STREQ(value, std::to_string(i).c_str()) << i;
    }
    EXPECT_STREQ(getEnv("TRELK_TEST_MANY_NEW"), "new");
    for (int i = 0; i < 200; ++i)
        unsetEnv(name(i).c_str());
    unsetEnv("TRELK_TEST_MANY_NEW");
    for (const char *const *e = environmentList(); *e; ++e)
        EXPECT_NE(std::strncmp(*e, "TRELK_TEST_MANY", 15), 0) << *e;
}

// Among thousands of names (the table finds them through its index), names
// removed from the end, the middle and the front, in an order that breaks
// up the runs of the index: every other name keeps its value, the removed
// ones are gone, and the environment holds each remaining entry once. A
// removal puts the last entry in the removed one's place.
TEST(Environment, RemovalsAmongThousandsOfNamesLeaveEveryOtherNameFound) {
    auto name = [](int i) { return "TRELK_TEST_THOUSANDS" + std::to_string(i); };
    const int n = 3000;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(setEnv(name(i).c_str(), std::to_string(i).c_str()), 0);
    ASSERT_STREQ(getEnv(name(n - 1).c_str()), std::to_string(n - 1).c_str());
    auto placeOf = [](const std::string &entry) {
        const char *const *e = environmentList();
        for (size_t i = 0; e[i] != nullptr; ++i)
            if (std::strncmp(e[i], entry.c_str(), entry.size()) == 0)
                return i;
        return static_cast<size_t>(-1);
    };
    // The last entry takes the place of the one removed.
    const size_t first = placeOf(name(1) + "=");
    ASSERT_EQ(unsetEnv(name(1).c_str()), 0);
    EXPECT_EQ(placeOf(name(n - 1) + "="), first);
    auto removed = [](int i) { return i % 3 == 1 || i % 17 == 0; };
    for (int step : {n - 1, n / 2, 0}) {
        for (int i = step; i >= 0 && i < n; i += (step == 0 ? 5 : -5)) {
            if (removed(i) && getEnv(name(i).c_str()) != nullptr) {
                ASSERT_EQ(unsetEnv(name(i).c_str()), 0) << i;
            }
        }
    }
    for (int i = 0; i < n; ++i)
        if (removed(i))
            unsetEnv(name(i).c_str());
    for (int i = 0; i < n; ++i) {
        const char *value = getEnv(name(i).c_str());
        if (removed(i))
            ASSERT_EQ(value, nullptr) << i;
        else
            ASSERT_STREQ(value, std::to_string(i).c_str()) << i;
    }
    size_t listed = 0;
    for (const char *const *e = environmentList(); *e; ++e)
        listed += std::strncmp(*e, "TRELK_TEST_THOUSANDS", 20) == 0;
    size_t kept = 0;
    for (int i = 0; i < n; ++i)
        kept += removed(i) ? 0 : 1;
    EXPECT_EQ(listed, kept);
    for (int i = 0; i < n; ++i)
        unsetEnv(name(i).c_str());
}

// An environment handed over with a name twice (as a careless parent may
// pass one): the first entry is the name's, whether the table looks along
// its entries (a short run) or through the index it makes once it has been
// asked often; a change replaces that first entry.
TEST(Environment, ANameGivenTwiceIsItsFirstEntryBeforeAndAfterTheIndex) {
    static char first[] = "TRELK_TEST_TWICE=first";
    static char other[] = "TRELK_TEST_OTHER=other";
    static char second[] = "TRELK_TEST_TWICE=second";
    std::vector<char *> given;
    for (char **e = environ; *e; ++e)
        given.push_back(*e);
    const size_t before = given.size();
    given.insert(given.end(), {first, other, second, nullptr});
    environ = given.data(); // the table reads it again when next asked
    for (int i = 0; i < 100; ++i) {
        ASSERT_STREQ(getEnv("TRELK_TEST_TWICE"), "first") << i;
        ASSERT_STREQ(getEnv("TRELK_TEST_OTHER"), "other") << i;
        ASSERT_EQ(getEnv("TRELK_TEST_NEVER"), nullptr) << i;
    }
    ASSERT_EQ(setEnv("TRELK_TEST_TWICE", "changed"), 0);
    EXPECT_STREQ(getEnv("TRELK_TEST_TWICE"), "changed");
    EXPECT_STREQ(::getenv("TRELK_TEST_TWICE"), "changed");
    ASSERT_EQ(unsetEnv("TRELK_TEST_TWICE"), 0);
    EXPECT_STREQ(getEnv("TRELK_TEST_TWICE"), "second");
    EXPECT_EQ(unsetEnv("TRELK_TEST_TWICE"), 0);
    EXPECT_EQ(unsetEnv("TRELK_TEST_OTHER"), 0);
    size_t left = 0;
    for (const char *const *e = environmentList(); *e; ++e)
        ++left;
    EXPECT_EQ(left, before);
}

// One name set again and again, its value longer, shorter, empty, or taken
// from its own value: every reader sees each value whole, and a library
// that replaced the entry meanwhile does not stop the next assignment.
TEST(Environment, ANameSetAgainHoldsEachValueWhole) {
    const char *name = "TRELK_TEST_AGAIN";
    struct Step {
        const char *what;
        std::function<void()> change;
        std::string value;
    } steps[] = {
        {"first", [&] { setEnv(name, "12345"); }, "12345"},
        {"same length", [&] { setEnv(name, "67890"); }, "67890"},
        {"shorter", [&] { setEnv(name, "1"); }, "1"},
        {"longer", [&] { setEnv(name, std::string(300, 'x').c_str()); }, std::string(300, 'x')},
        {"empty", [&] { setEnv(name, ""); }, ""},
        {"short again", [&] { setEnv(name, "abcdef"); }, "abcdef"},
        {"its own value", [&] { setEnv(name, getEnv(name)); }, "abcdef"},
        {"the end of its own value", [&] { setEnv(name, getEnv(name) + 2); }, "cdef"},
        {"a library replaces it", [&] { ::setenv(name, "library", 1); }, "library"},
        {"set after the library", [&] { setEnv(name, "mine"); }, "mine"},
        {"put", [&] { putEnv("TRELK_TEST_AGAIN=put"); }, "put"},
        {"set after put", [&] { setEnv(name, "set"); }, "set"},
    };
    for (const Step &s : steps) {
        s.change();
        const char *mine = getEnv(name);
        const char *library = ::getenv(name);
        EXPECT_EQ(mine ? std::string(mine) : "(none)", s.value) << s.what;
        EXPECT_EQ(library ? std::string(library) : "(none)", s.value) << s.what;
        int listed = 0;
        for (const char *const *e = environmentList(); *e; ++e)
            if (std::strncmp(*e, "TRELK_TEST_AGAIN=", 17) == 0) {
                ++listed;
                EXPECT_EQ(std::string(*e + 17), s.value) << s.what;
            }
        EXPECT_EQ(listed, 1) << s.what;
    }
    unsetEnv(name);
}

// Readers of one name see its changes, and only its.
TEST(Environment, OneNameCountsItsOwnChangesOnly) {
    unsigned columns = environmentGeneration("TRELK_TEST_COLUMNS");
    setEnv("TRELK_TEST_OTHER", "1");
    unsetEnv("TRELK_TEST_OTHER");
    EXPECT_EQ(environmentGeneration("TRELK_TEST_COLUMNS"), columns);
    setEnv("TRELK_TEST_COLUMNS", "100");
    EXPECT_NE(environmentGeneration("TRELK_TEST_COLUMNS"), columns);
    columns = environmentGeneration("TRELK_TEST_COLUMNS");
    noticeEnvironmentChanges(); // a library may have changed anything
    EXPECT_NE(environmentGeneration("TRELK_TEST_COLUMNS"), columns);
    columns = environmentGeneration("TRELK_TEST_COLUMNS");
    unsetEnv("TRELK_TEST_COLUMNS");
    EXPECT_NE(environmentGeneration("TRELK_TEST_COLUMNS"), columns);
}

// What a library does behind the shell's back counts for a watched name
// when its value is another one at the next notice; a notice after which
// every watched value is as it was counted moves nothing, so that readers
// need not measure again after every command of a program.
TEST(Environment, ANoticeCountsAWatchedNameOnlyWhenItsValueChanged) {
    static const char *const name = "TRELK_TEST_WATCHED";
    auto library = [](const char *value) {
        return [value] { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
    };
    auto nothing = [] {};
    struct Step {
        const char *what;
        std::function<void()> before; // done before the reader looks
        std::function<void()> behind; // done behind the shell's back after it
        bool counted;
    } steps[] = {
        {"nothing changed", nothing, nothing, false},
        {"set by a library", nothing, library("1"), true},
        {"nothing changed again", nothing, nothing, false},
        {"set to the same value", nothing, library("1"), false},
        {"another value", nothing, library("2"), true},
        {"changed and put back", nothing,
         [&] {
             library("3")();
             library("2")();
         },
         false},
        {"removed by a library", nothing, library(nullptr), true},
        {"set empty by a library", nothing, library(""), true},
        // The shell's own change was seen; the library then gives back the
        // value of the notice before it.
        {"set by the shell, put back by a library", [] { setEnv(name, "4"); }, library(""), true},
        {"another name only", nothing, [] { ::setenv("TRELK_TEST_UNWATCHED", "x", 1); }, false},
        // The entries after a removed one move up: the name is not looked
        // for where it stood.
        {"a name before it removed, then another value", [] { unsetEnv("TRELK_TEST_BEFORE"); },
         library("5"), true},
        {"removed by the shell", [] { unsetEnv(name); }, nothing, true},
        {"set by the shell where there was none, changed by a library", [] { setEnv(name, "7"); },
         library("8"), true},
        {"changed again by a library", nothing, library("9"), true},
        {"removed and set again by a library", nothing,
         [&] {
             library(nullptr)();
             library("6")();
         },
         true},
    };
    setEnv("TRELK_TEST_BEFORE", "x");
    unsetEnv(name);
    environmentGeneration(name);
    noticeEnvironmentChanges();
    for (const Step &s : steps) {
        s.before();
        const unsigned seen = environmentGeneration(name);
        const unsigned any = environmentGeneration();
        const unsigned watched = watchedEnvironmentGeneration();
        s.behind();
        noticeEnvironmentChanges();
        EXPECT_EQ(environmentGeneration(name) != seen, s.counted) << s.what;
        EXPECT_EQ(watchedEnvironmentGeneration() != watched, s.counted) << s.what;
        EXPECT_NE(environmentGeneration(), any) << s.what << ": any change at all may be";
        EXPECT_STREQ(getEnv(name) ? getEnv(name) : "(none)",
                     ::getenv(name) ? ::getenv(name) : "(none)")
            << s.what;
    }
    unsetEnv(name);
    unsetEnv("TRELK_TEST_UNWATCHED");
    unsetEnv("TRELK_TEST_BEFORE");
}

namespace {
int published = 0;
// Sets the very name it was deferred for. The entry must therefore stop waiting before this runs,
// or setEnv would call it again.
void publishTestEntry() {
    ++published;
    setEnv("TRELK_TEST_LATE", "made");
}
} // namespace

// A deferred entry is made once, by an assignment to its name or a program
// started; other names, a look at its name and a listing leave it alone.
TEST(Environment, DeferredEntryIsMadeByAProgramStartOrAnAssignment) {
    struct Case {
        const char *what;
        std::function<void()> touch;
    } cases[] = {
        {"set", [] { setEnv("TRELK_TEST_LATE", "mine"); }},
        {"unset", [] { unsetEnv("TRELK_TEST_LATE"); }},
        {"program",
         [] {
             EXPECT_EQ(spawnWait(std::vector<const char *>{"/bin/true", nullptr}.data()), 0);
         }},
    };
    for (const Case &c : cases) {
        published = 0;
        unsetEnv("TRELK_TEST_LATE");
        deferEnvironmentEntry("TRELK_TEST_LATE", publishTestEntry);
        getEnv("TRELK_TEST_OTHER");
        setEnv("TRELK_TEST_OTHER", "x");
        // Reads show what is there and make nothing.
        EXPECT_EQ(getEnv("TRELK_TEST_LATE"), nullptr) << c.what;
        bool listed = false;
        for (const char *const *e = environmentList(); *e; ++e)
            listed = listed || std::strncmp(*e, "TRELK_TEST_LATE=", 16) == 0;
        EXPECT_FALSE(listed) << c.what;
        EXPECT_EQ(published, 0) << c.what;
        c.touch();
        EXPECT_EQ(published, 1) << c.what;
        getEnv("TRELK_TEST_LATE");
        publishDeferredEntries();
        EXPECT_EQ(published, 1) << c.what;
    }
    EXPECT_STREQ(getEnv("TRELK_TEST_LATE"), "made"); // the program case came last
    unsetEnv("TRELK_TEST_LATE");
    unsetEnv("TRELK_TEST_OTHER");
}

namespace {
std::string publishOrder;
void publishFirst() {
    publishOrder += "1";
    setEnv("TRELK_TEST_FIRST", "1");
}
void publishSecond() {
    publishOrder += "2";
    // Assigning the other waiting entry from here publishes it first.
    setEnv("TRELK_TEST_FIRST", "mine");
    setEnv("TRELK_TEST_SECOND", "2");
}
} // namespace

// Entries wait each for its own name; publishing makes all of them, in the
// order they were deferred.
TEST(Environment, DeferredEntriesWaitEachForItsOwnName) {
    publishOrder.clear();
    deferEnvironmentEntry("TRELK_TEST_FIRST", publishFirst);
    deferEnvironmentEntry("TRELK_TEST_SECOND", publishSecond);
    unsetEnv("TRELK_TEST_SECOND");
    EXPECT_EQ(publishOrder, "21");
    EXPECT_STREQ(getEnv("TRELK_TEST_FIRST"), "mine"); // the caller's value wins
    publishDeferredEntries();
    EXPECT_EQ(publishOrder, "21");

    publishOrder.clear();
    deferEnvironmentEntry("TRELK_TEST_FIRST", publishFirst);
    deferEnvironmentEntry("TRELK_TEST_SECOND", publishSecond);
    deferEnvironmentEntry("TRELK_TEST_FIRST", publishFirst); // replaces, not added
    publishDeferredEntries();
    EXPECT_EQ(publishOrder, "12");
    publishDeferredEntries();
    EXPECT_EQ(publishOrder, "12");
    unsetEnv("TRELK_TEST_FIRST");
    unsetEnv("TRELK_TEST_SECOND");
}

// A normal end gives the program's own exit code and a signal gives 128 plus its number, as shells
// do: 143 for SIGTERM and 137 for SIGKILL. -1 lies outside both ranges and stands for a program
// that did not start.
TEST(Spawn, ReportsExitCodesSignalsAndProgramsThatCannotStart) {
    struct Case {
        const char *script;
        int expected;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case &c : cases) {
        const char *argv[] = {"sh", "-c", c.script, nullptr};
        EXPECT_EQ(spawnWait(argv), c.expected) << c.script;
    }
    const char *missing[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(spawnWait(missing), -1);
    // A name without a slash is looked for along PATH, and finding it nowhere gives the same -1 as
    // a bad path.
    const char *notOnPath[] = {"trelk-no-such-program-here", nullptr};
    EXPECT_EQ(spawnWait(notOnPath), -1);
}

TEST(Spawn, ChildGetsDefaultInterruptEvenWhenTheShellIgnoresIt) {
    // An ignored signal stays ignored across exec. If the child did not get the default action
    // back, its kill would do nothing and the script would end with 0.
    std::signal(SIGINT, SIG_IGN);
    const char *argv[] = {"sh", "-c", "kill -INT $$; exit 0", nullptr};
    int rc = spawnWait(argv);
    // Put back before the check, so the rest of the run can be interrupted again.
    std::signal(SIGINT, SIG_DFL);
    EXPECT_EQ(rc, 128 + SIGINT);
}

void noteSignal(int) {}

// A child's signal view, as /proc shows it: its blocked and its ignored
// signals, in hex.
TEST(Spawn, ChildrenGetDefaultInterruptsKeepOtherIgnoredSignalsAndStartUnblocked) {
    TempDir tmp;
    std::string view = tmp.file("view");
    std::string blockedTo = "s/^SigBlk:\t*//w " + view;
    std::string ignoredTo = "s/^SigIgn:\t*//w " + view;
    const unsigned long hangup = 1ul << (SIGHUP - 1);
    const unsigned long defaults =
        (1ul << (SIGINT - 1)) | (1ul << (SIGQUIT - 1)) | (1ul << (SIGPIPE - 1));
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, noteSignal);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &old);
    const char *argv[] = {"/bin/sed",          "-n",   "-e",
                          blockedTo.c_str(),   "-e",   ignoredTo.c_str(),
                          "/proc/self/status", nullptr};
    int fifo[2];
    ASSERT_EQ(::pipe(fifo), 0);
    ChildWatch watch{fifo[0], [](void *) {}, nullptr};
    bool started = false;
    const int streams[3] = {0, 1, 2};
    const std::vector<std::pair<const char *, std::function<int()>>> starts = {
        {"spawnWait", [&] { return spawnWait(argv); }},
        {"spawnFileWait", [&] { return spawnFileWait(argv[0], argv, nullptr, &started); }},
        {"spawnFileWait served", [&] { return spawnFileWait(argv[0], argv, &watch, &started); }},
        {"startProgram",
         [&] { return waitProgram(startProgram(argv[0], argv, streams), nullptr); }},
    };
    for (const auto &start : starts) {
        ::unlink(view.c_str());
        EXPECT_EQ(start.second(), 0) << start.first;
        std::string text = test::readFile(view);
        size_t cut = text.find('\n');
        ASSERT_NE(cut, std::string::npos) << start.first;
        unsigned long mask = std::stoul(text.substr(0, cut), nullptr, 16);
        unsigned long ignored = std::stoul(text.substr(cut + 1), nullptr, 16);
        EXPECT_EQ(ignored & hangup, hangup) << start.first;
        // The processor's own children keep what it was given.
        if (std::string(start.first) != "startProgram") {
            EXPECT_EQ(ignored & defaults, 0u) << start.first;
            EXPECT_EQ(mask, 0u) << start.first;
        } else {
            EXPECT_EQ(ignored & defaults, defaults & ~(1ul << (SIGQUIT - 1))) << start.first;
            EXPECT_EQ(mask, 1ul << (SIGUSR1 - 1)) << start.first;
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(fifo[0]);
    ::close(fifo[1]);
}

TEST(Spawn, AProgramFileThatCannotStartSaysWhyAndStartsNothing) {
    TempDir tmp;
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {tmp.file("missing"), ENOENT},
        {tmp.write("plain", "data\n", 0644), EACCES},
        {tmp.write("garbage",
                   "\x7f"
                   "ELF garbage",
                   0755),
         ENOEXEC},
        {tmp.path(), EACCES},
    };
    for (const Case &c : cases) {
        const char *argv[] = {c.path.c_str(), nullptr};
        bool started = true;
        errno = 0;
        EXPECT_EQ(spawnFileWait(c.path.c_str(), argv, nullptr, &started), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_FALSE(started) << c.path;
        const int streams[3] = {0, 1, 2};
        errno = 0;
        EXPECT_EQ(startProgram(c.path.c_str(), argv, streams), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

// A stand-in for the command processor: takes "/C" and the text as one
// argument. With "out:TEXT" it prints TEXT; with "in:FILE" it copies its
// input to FILE; "rc:N" exits with N.
std::string writeProcessor(const TempDir &dir) {
    // 99 means a wrong switch and 98 a text the script does not know, so a badly passed command
    // line shows up as an exit code that no test expects.
    return dir.write("proc.sh",
                     "#!/bin/sh\n"
                     "[ \"$1\" = /C ] || exit 99\n"
                     "case \"$2\" in\n"
                     "out:*) printf '%s\\n' \"${2#out:}\"; exit 5 ;;\n"
                     "in:*) cat > \"${2#in:}\"; exit 7 ;;\n"
                     "rc:*) exit \"${2#rc:}\" ;;\n"
                     "esac\n"
                     "exit 98\n",
                     0755);
}

TEST(CommandPipe, ReadsTheProcessorsOutputWithTheTextAsOneArgument) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    // Shell syntax in the text is not interpreted on the way.
    FILE *in = openCommandPipe("out:a  b; $(echo no) `x` \"q\"", "r", proc.c_str());
    ASSERT_NE(in, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "a  b; $(echo no) `x` \"q\"\n");
    // The second read reaches the end of the output, which shows that one line was all there was.
    EXPECT_EQ(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_EQ(closeCommandPipe(in), 5);
}

TEST(CommandPipe, WritesTheProcessorsInputAndReturnsItsExitCode) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    std::string target = dir.file("copy.txt");
    FILE *out = openCommandPipe(("in:" + target).c_str(), "w", proc.c_str());
    ASSERT_NE(out, nullptr);
    // The text may stay in the stream's buffer until the close, which sends it and ends the input.
    // Without that end the processor's cat would wait for more.
    std::fputs("line one\nline two\n", out);
    EXPECT_EQ(closeCommandPipe(out), 7);
    // Read after the close, which has waited for the processor, so the copy is complete.
    EXPECT_EQ(test::readFile(target), "line one\nline two\n");
}

// A pipe opened with COMSPEC naming the processor; COMSPEC is put back.
FILE *pipeThroughComspec(const std::string &proc, const char *text) {
    const char *old = getEnv("COMSPEC");
    // Copied before setEnv, which may make the pointer from getEnv invalid.
    std::string saved = old ? old : "";
    setEnv("COMSPEC", proc.c_str());
    // With no processor given, COMSPEC is looked up during this call. The process has been started
    // when it returns, so the variable can be put back before the pipe is read.
    FILE *in = openCommandPipe(text, "r");
    if (old)
        setEnv("COMSPEC", saved.c_str());
    else
        unsetEnv("COMSPEC");
    return in;
}

TEST(CommandPipe, UsesComspecWhenNoProcessorIsGiven) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    FILE *in = pipeThroughComspec(proc, "rc:4");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(closeCommandPipe(in), 4);
}

TEST(CommandPipe, RefusesBadModesAndStreamsItDidNotOpen) {
    // A pipe runs one way, so the modes are "r" and "w"; appending has no meaning here.
    EXPECT_EQ(openCommandPipe("x", "a", "/bin/true"), nullptr);
    // stdin is a valid stream without a child behind it. It is refused, because there is no
    // process to wait for.
    EXPECT_EQ(closeCommandPipe(stdin), -1);
    EXPECT_EQ(closeCommandPipe(nullptr), -1);
}

TEST(CommandPipe, WritingAfterTheReaderQuitFailsWithoutEndingTheShell) {
    TempDir dir;
    std::string proc = writeProcessor(dir);
    FILE *out = openCommandPipe("rc:0", "w", proc.c_str());
    ASSERT_NE(out, nullptr);
    std::string block(1 << 16, 'x');
    bool failed = false;
    // Early writes can still fit into the pipe before the processor ends. 4 MiB in all is more
    // than it holds, so a later one must fail. With the default action for SIGPIPE the test
    // program itself would be ended here.
    for (int i = 0; i < 64 && !failed; ++i)
        failed = std::fwrite(block.data(), 1, block.size(), out) != block.size() ||
                 std::fflush(out) != 0;
    EXPECT_TRUE(failed);
    EXPECT_EQ(closeCommandPipe(out), 0);
}

// A stand-in processor that writes the switch it got and then the text,
// from its argument or from the descriptor named, to the file $0.out.
std::string writeRecordingProcessor(const TempDir &dir) {
    // The text is written without a newline after it, so the file can be compared byte for byte.
    // With /T the second argument is the number of an open descriptor, and cat reads the text from
    // there.
    return dir.write("record.sh",
                     "#!/bin/sh\n"
                     "case \"$1\" in\n"
                     "/C) printf '%s\\n%s' \"$1\" \"$2\" > \"$0.out\" ;;\n"
                     "/T) { printf '%s\\n' \"$1\"; cat <&\"$2\"; } > \"$0.out\" ;;\n"
                     "*) exit 99 ;;\n"
                     "esac\n"
                     "exit 6\n",
                     0755);
}

TEST(Processor, TextTooLongForAnArgumentArrivesOnADescriptor) {
    TempDir dir;
    std::string proc = writeRecordingProcessor(dir);
    // Linux limits a single argument to 128 KiB (131072 bytes with 4 KiB pages) however much room
    // the whole list has. 100000 still fits, 200000 does not, and the switch tells the processor
    // which way the text comes.
    struct Case {
        size_t size;
        const char *how;
    } cases[] = {
        {10, "/C"},
        {100000, "/C"},
        {200000, "/T"},
        {1 << 20, "/T"},
    };
    for (const Case &c : cases) {
        std::string text(c.size, 'q');
        // A leading quote and a space inside would be changed by any splitting or unquoting on the
        // way.
        text[0] = '"';
        text[c.size / 2] = ' ';
        std::string expected = std::string(c.how) + "\n" + text;
        EXPECT_EQ(runProcessor(proc.c_str(), text.c_str()), 6) << c.size;
        EXPECT_TRUE(test::readFile(proc + ".out") == expected) << c.size;

        FILE *in = openCommandPipe(text.c_str(), "r", proc.c_str());
        ASSERT_NE(in, nullptr) << c.size;
        // The script prints nothing to the pipe. Closing waits for it to end, so the file is
        // complete when it is compared.
        EXPECT_EQ(closeCommandPipe(in), 6) << c.size;
        EXPECT_TRUE(test::readFile(proc + ".out") == expected) << c.size;
    }
}

TEST(Processor, ThatCannotStartSaysWhy) {
    // Cleared first, so the value checked below must come from this call.
    errno = 0;
    EXPECT_EQ(runProcessor("/nonexistent/trelk-cmd", "x"), -1);
    EXPECT_EQ(errno, ENOENT);
    TempDir dir;
    // The file exists but has no execute bit, which must give EACCES and not the ENOENT of a
    // missing file.
    std::string plain = dir.write("plain", "not a program\n", 0644);
    errno = 0;
    EXPECT_EQ(runProcessor(plain.c_str(), "x"), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST(Processor, PathIsAHostPathWhateverDriveIsCurrent) {
    TempDir dir;
    std::string proc = writeRecordingProcessor(dir);
    dir.write("drive/.keep", "");
    // Selecting a drive can move the working directory, so the old one is kept and put back after
    // the drives are reset.
    char cwd[MAX_PATH_LENGTH];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    initDrives(("D=" + dir.path() + "/drive").c_str());
    ASSERT_EQ(selectDrive('D'), 0);
    // With D: current, an absolute path read as a drive path would be looked for below "drive" and
    // not found. The processor's path must reach the system unchanged.
    EXPECT_EQ(runProcessor(proc.c_str(), "x"), 6);
    FILE *in = pipeThroughComspec(proc, "y");
    resetDrives();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(closeCommandPipe(in), 6);
    // Each run replaces the file, so "y" shows that the second start, through COMSPEC, ran the
    // same script.
    EXPECT_EQ(test::readFile(proc + ".out"), "/C\ny");
}

TEST(StandardDescriptors, ClosedOnesAreOpenedOnTheNullDevice) {
    // In a child of its own: the test's own streams stay as they are.
    for (int closed : {0, 1, 2}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(closed);
            occupyStandardDescriptors();
            // open gives the lowest free number, so anything above 2 proves that 0, 1 and 2 are
            // all taken.
            int fd = ::open("/dev/null", O_RDONLY);
            struct stat st, null;
            // The device numbers are compared because the path says nothing about what the
            // descriptor is open on.
            bool ok = fd > 2 && ::fstat(closed, &st) == 0 && ::stat("/dev/null", &null) == 0 &&
                      st.st_rdev == null.st_rdev;
            // The verdict travels as an exit code, since a failed expectation in the child would
            // not reach the parent. _exit also keeps the child from flushing buffers copied from
            // the parent.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << closed;
    }
}

TEST(Terminal, PipesAreNoTerminalsAndHaveNoSize) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int columns = 0, rows = 0;
    // The answer leaves errno alone: it may hold the reason of a failed write.
    errno = EPIPE;
    EXPECT_FALSE(isTerminal(fds[0]));
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(terminalSize(fds[0], &columns, &rows));
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(isTerminal(static_cast<FILE *>(nullptr)));
}

TEST(ApplicationType, ExecutableRegularFilesAsTypedOrAlongPath) {
    TempDir dir;
    dir.write("tool", "#!/bin/sh\n", 0755);
    dir.write("data", "x", 0644);
    // Written for its directory: "sub" can be searched and so has execute bits, but it is no
    // regular file and must not count as a program.
    dir.write("sub/keep", "", 0644);
    const char *old = getEnv("PATH");
    std::string saved = old ? old : "";
    // The first entry does not exist, and the search has to pass over it to reach the second.
    setEnv("PATH", ("/nonexistent:" + dir.path()).c_str());
    EXPECT_EQ(applicationType("tool"), 2);
    EXPECT_EQ(applicationType(dir.file("tool").c_str()), 2);
    EXPECT_EQ(applicationType("data"), -1);
    EXPECT_EQ(applicationType("sub"), -1);
    EXPECT_EQ(applicationType("missing"), -1);
    EXPECT_EQ(applicationType(""), -1);
    setEnv("PATH", saved.c_str());
}

TEST(Process, KnowsItsOwnExecutableAndTheSystem) {
    char self[MAX_PATH_LENGTH];
    ASSERT_EQ(executablePath(self, sizeof self), 0);
    EXPECT_NE(std::strstr(self, "test_platform"), nullptr);
    char tiny[4];
    // A buffer that is too small is an error; a path cut short could name another file.
    EXPECT_EQ(executablePath(tiny, sizeof tiny), -1);

    char name[64], release[64];
    ASSERT_EQ(systemName(name, sizeof name, release, sizeof release), 0);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_GT(std::strlen(release), 0u);
}

// Collects the entries of a list. An entry is a pointer into the list with a length and no
// terminator of its own, so it must be copied by length. The callback returns false to go on.
std::vector<std::string> entriesOf(const char *list) {
    std::vector<std::string> entries;
    forEachListEntry(list, [&](const char *entry, std::size_t length) {
        entries.emplace_back(entry, length);
        return false;
    });
    return entries;
}

TEST(PathList, EntriesComeInOrderEmptyOnesIncluded) {
    using List = std::vector<std::string>;
    // A null list has no entries, while an empty string has one empty entry. Likewise a colon at
    // either end leaves an empty entry beside it.
    EXPECT_EQ(entriesOf(nullptr), List{});
    EXPECT_EQ(entriesOf(""), List{""});
    EXPECT_EQ(entriesOf("/bin"), List{"/bin"});
    EXPECT_EQ(entriesOf("a::b:"), (List{"a", "", "b", ""}));
    EXPECT_EQ(entriesOf(":/x"), (List{"", "/x"}));
    // A double-byte character is passed over whole; a lead byte with no
    // trail byte after it counts alone and never hides a separator.
    static const unsigned char cp932[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
    // The pairs are the first and last lead byte of each range, and a pair of zeros ends the
    // table.
    setLeadByteRanges(cp932);
    // 0x81 0x40 is one character. The second 0x81 stands before a colon, which is no trail byte,
    // so the colon still separates and "y" is an entry of its own.
    EXPECT_EQ(entriesOf("\x81\x40:\x81:y"), (List{"\x81\x40", "\x81", "y"}));
    resetCharTables();

    std::vector<std::string> seen;
    bool stopped = forEachListEntry("a:b:c", [&](const char *entry, std::size_t length) {
        seen.emplace_back(entry, length);
        return seen.back() == "b";
    });
    // true means that the callback ended the walk: "c" is not visited. A walk that runs to the end
    // gives false.
    EXPECT_TRUE(stopped);
    EXPECT_EQ(seen, (List{"a", "b"}));
    EXPECT_FALSE(forEachListEntry("a:b", [](const char *, std::size_t) { return false; }));
}

TEST(PathList, RepeatedEntriesAreKnownFromTheirEarlierPlace) {
    const char *list = "/a:/b:/a:/ab:/b:";
    std::vector<bool> repeated;
    forEachListEntry(list, [&](const char *entry, std::size_t length) {
        // Hands over the pointer into the list itself, which marks the place of the entry; only
        // what stands before it counts as earlier.
        repeated.push_back(isRepeatedListEntry(list, entry, length));
        return false;
    });
    // The second "/a" and the second "/b" are repeats. "/ab" is not, though it begins with "/a",
    // so whole entries are compared, and the empty entry at the end is the first of its kind.
    EXPECT_EQ(repeated, (std::vector<bool>{false, false, true, false, true, false}));
}

TEST(Process, ProcessorIsFoundAlongPathElseBesideTheExecutable) {
    TempDir dir;
    // The right name without an execute bit, placed ahead of the real one in PATH: the search must
    // go on past it.
    dir.write("plain/trelk-cmd", "not a program", 0644);
    std::string program = dir.write("bin/trelk-cmd", "#!/bin/sh\n", 0755);
    const char *old = getEnv("PATH");
    std::string saved = old ? old : "";
    char found[MAX_PATH_LENGTH];

    setEnv("PATH", ("/nonexistent:" + dir.file("plain") + ":" + dir.file("bin")).c_str());
    ASSERT_EQ(findProcessor(found, sizeof found), 0);
    EXPECT_EQ(std::string(found), program);
    char tiny[8];
    EXPECT_EQ(findProcessor(tiny, sizeof tiny), -1);

    // Not along PATH: the one beside this executable, if the build put one there.
    setEnv("PATH", dir.file("plain").c_str());
    char self[MAX_PATH_LENGTH];
    ASSERT_EQ(executablePath(self, sizeof self), 0);
    std::string beside = std::string(self);
    // Keeps the path up to and including the last slash and adds the processor's name.
    beside = beside.substr(0, beside.rfind('/') + 1) + PROCESSOR_NAME;
    // Whether a processor lies there depends on the build, so the test looks first and expects
    // either that path or a failure.
    if (access(beside.c_str(), X_OK) == 0) {
        ASSERT_EQ(findProcessor(found, sizeof found), 0);
        EXPECT_EQ(std::string(found), beside);
    } else {
        EXPECT_EQ(findProcessor(found, sizeof found), -1);
    }
    setEnv("PATH", saved.c_str());
}

// volatile sig_atomic_t is the type a signal handler may write while the main program reads it.
volatile std::sig_atomic_t interrupts = 0;
void countInterrupt(int) {
    interrupts = interrupts + 1;
}

TEST(Interrupt, HandlerStaysInstalledAfterEachSignal) {
    interrupts = 0;
    setInterruptHandler(countInterrupt);
    // raise returns after the handler has run. If the handler were dropped after its first use,
    // the second signal would end the test program.
    std::raise(SIGINT);
    std::raise(SIGINT);
    std::raise(SIGINT);
    // Passing null takes the counter away again, before the check, so later tests do not run with
    // it.
    setInterruptHandler(nullptr);
    EXPECT_EQ(interrupts, 3);
}

} // namespace
} // namespace trelk::platform
