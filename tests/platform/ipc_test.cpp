// The private directory, the command FIFO and waiting for a child while a
// descriptor is served.

#include "platform/ipc.h"

#include "platform/command_pipes.h"
#include "platform/descriptors.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

// XDG_RUNTIME_DIR pointing into a fresh directory for the test's length.
class RuntimeDir : public ::testing::Test {
  protected:
    test::TempDir tmp;
    // The old value is copied into a string because setenv may make the pointer from getenv
    // invalid. The flag beside it tells an unset variable from an empty one, which TearDown must
    // put back differently.
    std::string saved;
    bool hadSaved = false;
    void SetUp() override {
        if (const char *v = std::getenv("XDG_RUNTIME_DIR")) {
            saved = v;
            hadSaved = true;
        }
        setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    }
    // Runs after a failed assertion as well, so a test body may change or unset the variable
    // freely.
    void TearDown() override {
        if (hadSaved)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    // Where the directory is expected, worked out apart from the code under test.
    std::string privatePath() const { return tmp.path() + "/trelk"; }
};

TEST_F(RuntimeDir, PrivateDirectoryIsMadeForTheUserAlone) {
    char out[platform::MAX_PATH_LENGTH];
    ASSERT_EQ(platform::privateDirectory(out, sizeof out), 0);
    EXPECT_EQ(std::string(out), privatePath());
    struct stat st;
    // lstat does not follow links, so a link to a directory would not pass for the directory
    // itself.
    ASSERT_EQ(lstat(out, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Exact equality: a bit for the group or others would fail, and so would a missing owner bit.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Asking again finds it as it is.
    EXPECT_EQ(platform::privateDirectory(out, sizeof out), 0);
}

TEST_F(RuntimeDir, PrivateFilesAreReplacedWholeAndReadOnlyWhenTheyAreTheUsersAlone) {
    std::string back;
    EXPECT_FALSE(platform::readPrivateFile("notes", back, 100));
    ASSERT_EQ(platform::replacePrivateFile("notes", "first text", 10), 0);
    // The second text is shorter on purpose. Writing it over the first without replacing the file
    // would leave "secondtext".
    ASSERT_EQ(platform::replacePrivateFile("notes", "second", 6), 0);
    EXPECT_TRUE(platform::readPrivateFile("notes", back, 100));
    EXPECT_EQ(back, "second");
    // The last argument limits the bytes read. A longer file is cut there and still counts as a
    // success, so true does not mean that the whole file was read.
    EXPECT_TRUE(platform::readPrivateFile("notes", back, 3));
    EXPECT_EQ(back, "sec");
    // Open to others, or no regular file (a FIFO must not hold the reader
    // up): not read.
    ASSERT_EQ(chmod((privatePath() + "/notes").c_str(), 0644), 0);
    EXPECT_FALSE(platform::readPrivateFile("notes", back, 100));
    // A refused read clears the string, which still held "sec", so old contents cannot be taken
    // for new ones.
    EXPECT_EQ(back, "");
    // Mode 0600 keeps the permissions right, so the refusal can come only from the file's kind.
    // Opening a FIFO for reading in the ordinary way would wait for a writer.
    ASSERT_EQ(mkfifo((privatePath() + "/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(platform::readPrivateFile("fifo", back, 100));
    platform::removePrivateFile("notes");
    EXPECT_NE(access((privatePath() + "/notes").c_str(), F_OK), 0);
}

TEST_F(RuntimeDir, PrivateDirectoryOpenToOthersOrALinkIsRefused) {
    char out[platform::MAX_PATH_LENGTH];
    ASSERT_EQ(mkdir(privatePath().c_str(), 0700), 0);
    // The owner's bits are complete in each mode, so what differs is the access given to others.
    // Even 0711, which lets them pass through without listing, is enough for a refusal.
    for (mode_t mode : {0770, 0707, 0755, 0711}) {
        // chmod sets the mode exactly, while the mode given to mkdir is narrowed by the umask.
        chmod(privatePath().c_str(), mode);
        EXPECT_EQ(platform::privateDirectory(out, sizeof out), EPERM) << std::oct << mode;
    }
    rmdir(privatePath().c_str());
    // The link leads to a directory that would pass every test of mode and owner, so the link
    // itself must be what is refused.
    ASSERT_EQ(mkdir(tmp.file("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink(tmp.file("elsewhere").c_str(), privatePath().c_str()), 0);
    EXPECT_EQ(platform::privateDirectory(out, sizeof out), EPERM);
    unlink(privatePath().c_str());
    tmp.write("trelk", "a file");
    EXPECT_EQ(platform::privateDirectory(out, sizeof out), EPERM);
}

TEST_F(RuntimeDir, PrivateDirectoryOfAnotherUserIsRefused) {
    // Giving a directory to another user takes root's rights, so ordinary runs skip this.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory away";
    char out[platform::MAX_PATH_LENGTH];
    // The mode is the accepted one, which leaves the owner as the only reason for EPERM.
    ASSERT_EQ(mkdir(privatePath().c_str(), 0700), 0);
    ASSERT_EQ(chown(privatePath().c_str(), 12345, 12345), 0);
    EXPECT_EQ(platform::privateDirectory(out, sizeof out), EPERM);
}

TEST_F(RuntimeDir, WithoutARuntimeDirectoryTheDirectoryIsInTmp) {
    unsetenv("XDG_RUNTIME_DIR");
    char out[platform::MAX_PATH_LENGTH];
    int rc = platform::privateDirectory(out, sizeof out);
    // The effective user id in the name keeps users apart in the shared /tmp. This directory lies
    // outside the fixture's own and may be there from an earlier run, which must work too.
    EXPECT_EQ(std::string(out), "/tmp/trelk-" + std::to_string(geteuid()));
    EXPECT_EQ(rc, 0);
    // A relative value counts as no value at all; otherwise the place would change with the
    // working directory.
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    platform::privateDirectory(out, sizeof out);
    EXPECT_EQ(std::string(out), "/tmp/trelk-" + std::to_string(geteuid()));
}

TEST_F(RuntimeDir, FifoReplacesAStaleOneAndReadsWithoutWaiting) {
    std::string path = tmp.file("TRELK.1");
    // A regular file under the same name: openFifo has to replace it, since opening it as it is
    // would give something that is no FIFO.
    tmp.write("TRELK.1", "stale regular file");
    int r = -1, w = -1;
    ASSERT_EQ(platform::openFifo(path.c_str(), &r, &w), 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Both ends close on exec. Without that, programs started later would inherit them and hold
    // the FIFO open.
    EXPECT_TRUE(fcntl(r, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(w, F_GETFD) & FD_CLOEXEC);
    char buf[16];
    // 0 means that nothing is waiting, not that the writers are gone: w is still open here.
    EXPECT_EQ(platform::readAvailable(r, buf, sizeof buf), 0); // nothing, and no wait
    ASSERT_EQ(write(w, "abc", 3), 3);
    EXPECT_EQ(platform::readAvailable(r, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    platform::closeDescriptor(r);
    platform::closeDescriptor(w);
    EXPECT_EQ(platform::removeFile(path.c_str()), 0);
    // Removing a name that is gone is reported, not passed over.
    EXPECT_NE(platform::removeFile(path.c_str()), 0);
}

// State shared between a watch and its callback. The watch carries only a pointer to it, so it
// must outlive the calls that are given the watch.
struct Drained {
    int fd;
    std::string data;
    int calls = 0;
};

// Called when the descriptor has something to read. It empties the FIFO and returns as soon as
// readAvailable has no more, so the wait that called it can go on looking for the child's end. It
// may run many times for one child, and each run appends.
void drainInto(void *context) {
    auto *d = static_cast<Drained *>(context);
    ++d->calls;
    char buf[4096];
    int n;
    while ((n = platform::readAvailable(d->fd, buf, sizeof buf)) > 0)
        d->data.append(buf, static_cast<size_t>(n));
}

TEST_F(RuntimeDir, AChildWritingMoreThanTheFifoHoldsDoesNotWaitForTheShell) {
    std::string path = tmp.file("TRELK.2");
    int r = -1, w = -1;
    ASSERT_EQ(platform::openFifo(path.c_str(), &r, &w), 0);
    Drained drained{r, "", 0};
    platform::ChildWatch watch{r, drainInto, &drained};
    // A million bytes are far more than a pipe holds (64 KiB is usual on Linux), so the child
    // blocks in its write until this process reads. A plain wait for its end would leave both
    // waiting for each other.
    std::string script = "head -c 1000000 /dev/zero | tr '\\0' x > '" + path + "'; exit 7";
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    EXPECT_EQ(platform::spawnWait(argv, &watch), 7);
    // The full length also shows that bytes still in the FIFO when the child ends are fetched
    // before spawnWait returns.
    EXPECT_EQ(drained.data, std::string(1000000, 'x'));
    // More than one call means the FIFO was served while the child was running, not once at the
    // end.
    EXPECT_GT(drained.calls, 1);
    // Without a watch it is the plain wait.
    const char *quiet[] = {"/bin/sh", "-c", "exit 3", nullptr};
    EXPECT_EQ(platform::spawnWait(quiet, nullptr), 3);
    const char *missing[] = {"/nonexistent/program", nullptr};
    // A program that cannot start gives -1 with a watch as well, and does not leave the caller
    // waiting on the descriptor.
    EXPECT_EQ(platform::spawnWait(missing, &watch), -1);
    platform::closeDescriptor(r);
    platform::closeDescriptor(w);
    platform::removeFile(path.c_str());
}

// A program file waited for serves the FIFO while it runs. A line read from
// the FIFO may wait for a program of its own, and the first one ends during
// that wait: the first wait still ends with its result. A child started
// before keeps its status for whoever waits for it.
TEST_F(RuntimeDir, AProgramFileEndingWhileALineReadWaitsForAnotherStillEndsItsWait) {
    std::string path = tmp.file("TRELK.4");
    int r = -1, w = -1;
    ASSERT_EQ(platform::openFifo(path.c_str(), &r, &w), 0);
    struct Nested {
        Drained drained;
        platform::ChildWatch watch;
        int inner = -2;
    } nested{{r, "", 0}, {r, nullptr, nullptr}};
    nested.watch = {r,
                    [](void *context) {
                        auto *n = static_cast<Nested *>(context);
                        drainInto(&n->drained);
                        if (n->inner != -2)
                            return;
                        n->inner = -1;
                        const char *argv[] = {"/bin/sh", "-c", "sleep 0.3; exit 2", nullptr};
                        bool started = false;
                        n->inner = platform::spawnFileWait(argv[0], argv, &n->watch, &started);
                    },
                    &nested};
    const int streams[3] = {0, 1, 2};
    const char *early[] = {"/bin/sh", "-c", "exit 9", nullptr};
    int before = platform::startProgram(early[0], early, streams);
    ASSERT_GT(before, 0);
    std::string script = "printf line > '" + path + "'; exit 5";
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    bool started = false;
    ::alarm(20); // a wait that misses the end of its child fails here
    EXPECT_EQ(platform::spawnFileWait(argv[0], argv, &nested.watch, &started), 5);
    ::alarm(0);
    EXPECT_TRUE(started);
    EXPECT_EQ(nested.inner, 2);
    EXPECT_EQ(nested.drained.data, "line");
    EXPECT_EQ(platform::waitProgram(before, nullptr), 9);
    platform::closeDescriptor(r);
    platform::closeDescriptor(w);
    platform::removeFile(path.c_str());
}

// Every program of a pipeline may fill the FIFO while the shell waits for
// the others; one that does not start gets its message on its own error
// output (here the pipe into the next one), and the last one's result is
// the pipeline's.
TEST_F(RuntimeDir, APipelineServesTheFifoWhileItsProgramsRun) {
    std::string path = tmp.file("TRELK.3");
    int r = -1, w = -1;
    ASSERT_EQ(platform::openFifo(path.c_str(), &r, &w), 0);
    Drained drained{r, "", 0};
    platform::ChildWatch watch{r, drainInto, &drained};
    std::string fill = "head -c 300000 /dev/zero | tr '\\0' x > '" + path + "'";
    std::string count = "wc -c; " + fill + "; exit 6";
    const char *first[] = {"/bin/sh", "-c", fill.c_str(), nullptr};
    const char *missing[] = {"/nonexistent/program", nullptr};
    const char *last[] = {"/bin/sh", "-c", count.c_str(), nullptr};
    const platform::PipelineStage stages[] = {
        {"/bin/sh", first, false},
        {"/nonexistent/program", missing, true},
        {"/bin/sh", last, false},
    };
    struct Failed {
        std::vector<int> stages, errors;
    } failed;
    auto note = [](int stage, int error, int errorFd, void *context) {
        auto *f = static_cast<Failed *>(context);
        f->stages.push_back(stage);
        f->errors.push_back(error);
        platform::writeAll(errorFd, "not started\n", 12);
        return 40;
    };
    std::string out = tmp.file("out");
    std::fflush(stdout);
    int saved = ::dup(1);
    int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 1);
    ::close(file);
    bool started = false;
    int result = platform::spawnPipelineWait(stages, 3, &watch, {note, &failed, 1}, &started);
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_TRUE(started);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(failed.stages, std::vector<int>{1});
    EXPECT_EQ(failed.errors, std::vector<int>{ENOENT});
    EXPECT_EQ(drained.data, std::string(600000, 'x'));
    // wc counted what the stage that did not start wrote into its pipe.
    std::string counted = test::readFile(out);
    EXPECT_EQ(counted.substr(counted.find_first_not_of(' ')), "12\n");
    platform::closeDescriptor(r);
    platform::closeDescriptor(w);
    platform::removeFile(path.c_str());
}

// The shell writes a command's input while the command first fills the FIFO:
// the write must serve the watch rather than wait for room in the pipe.
TEST_F(RuntimeDir, ACommandPipeWrittenWithAWatchServesItUntilTheCommandReads) {
    std::string path = tmp.file("TRELK.3");
    int r = -1, w = -1;
    ASSERT_EQ(platform::openFifo(path.c_str(), &r, &w), 0);
    Drained drained{r, "", 0};
    platform::ChildWatch watch{r, drainInto, &drained};
    // A stand-in processor: "/C" and an output file, or "/C" and "quit".
    std::string proc = tmp.write("proc.sh",
                                 "#!/bin/sh\n[ \"$2\" = quit ] && exit 0\n"
                                 "head -c 1000000 /dev/zero | tr '\\0' x > '" +
                                     path + "'\ncat > \"$2\"\nexit 7\n",
                                 0755);
    // The input too is larger than a pipe holds, so writing it must wait for the command, which is
    // itself waiting for the FIFO to be emptied. The numbered lines would show a block lost or
    // written twice.
    std::string input;
    for (int i = 0; input.size() < 300000; ++i)
        input += "line " + std::to_string(i) + "\n";
    std::string copy = tmp.file("copy");
    FILE *out = platform::openCommandPipe(copy.c_str(), "w", proc.c_str(), &watch);
    ASSERT_NE(out, nullptr);
    // The command reads nothing until its million bytes are out, so the full count comes back only
    // if the watch is served inside the write.
    EXPECT_EQ(std::fwrite(input.data(), 1, input.size(), out), input.size());
    // Closing sends what stdio still buffers and waits for the command, so it needs the watch as
    // much as the writes do.
    EXPECT_EQ(platform::closeCommandPipe(out, &watch), 7);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not a million characters.
    EXPECT_TRUE(drained.data == std::string(1000000, 'x')) << drained.data.size();
    EXPECT_TRUE(test::readFile(copy) == input) << test::readFile(copy).size();

    // A reader that quits ends the writes with EPIPE, not with a wait.
    out = platform::openCommandPipe("quit", "w", proc.c_str(), &watch);
    ASSERT_NE(out, nullptr);
    std::string block(1 << 16, 'x');
    bool failed = false;
    // The first writes may succeed into the pipe's buffer before the command has quit. 64 blocks
    // of 64 KiB make 4 MiB, more than the buffer takes, so the error must show up before the loop
    // runs out.
    for (int i = 0; i < 64 && !failed; ++i)
        failed = std::fwrite(block.data(), 1, block.size(), out) != block.size() ||
                 std::fflush(out) != 0;
    EXPECT_TRUE(failed);
    EXPECT_EQ(errno, EPIPE);
    // The failed writes do not hide the command's own exit code.
    EXPECT_EQ(platform::closeCommandPipe(out, &watch), 0);
    platform::closeDescriptor(r);
    platform::closeDescriptor(w);
    platform::removeFile(path.c_str());
}

TEST_F(RuntimeDir, TerminationSignalsRemoveTheFile) {
    for (int sig : {SIGTERM, SIGHUP}) {
        std::string path = tmp.write("doomed", "x");
        // The signal is meant to end the process, so it is raised in a child and the parent looks
        // at what remains.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::removeOnHangup(path.c_str());
            raise(sig);
            _exit(0); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child must die of the signal itself. A handler that removed the file and then called
        // exit would hide from the parent why the child ended.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_FALSE(platform::fileExists(path.c_str())) << sig;
    }
    // Forgotten paths stay, and an ignored signal stays ignored.
    std::string path = tmp.write("kept", "x");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set before removeOnHangup, which must leave a signal alone that was already ignored, as
        // under nohup. The SIGHUP raised below then neither ends the child nor removes the file.
        signal(SIGHUP, SIG_IGN);
        platform::removeOnHangup(path.c_str());
        raise(SIGHUP);
        // A null path withdraws the earlier one, so the SIGTERM that follows still ends the
        // process but removes nothing.
        platform::removeOnHangup(nullptr);
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // The file's survival covers both steps: the ignored SIGHUP and the forgotten path.
    EXPECT_TRUE(platform::fileExists(path.c_str()));
}

TEST(SharedObject, ObjectOpenToOthersIsRefused) {
    // Shared memory names are global to the system; the process id keeps runs at the same time
    // apart.
    std::string name = "/trelk-test-" + std::to_string(getpid()) + "-open";
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Set with fchmod because the umask narrows the mode given to shm_open.
    fchmod(fd, 0644);
    close(fd);
    platform::SharedObject object;
    bool created = true;
    EXPECT_EQ(platform::openSharedObject(name.c_str(), &object, &created), EPERM);
    // A refusal leaves no descriptor behind, so there is nothing to close.
    EXPECT_EQ(object.fd, -1);
    EXPECT_EQ(platform::removeSharedObject(name.c_str()), 0);
    // With the name free again the same call makes the object, reports that it did, and leaves it
    // empty; the caller gives it a size before using base.
    ASSERT_EQ(platform::openSharedObject(name.c_str(), &object, &created), 0);
    EXPECT_TRUE(created);
    EXPECT_EQ(platform::sharedObjectSize(object), 0);
    ASSERT_EQ(platform::resizeSharedObject(object, 8192), 0);
    // Touches the last byte to show that the mapping covers the whole new size, not just its first
    // page.
    object.base[8191] = 1;
    platform::closeSharedObject(object);
    ASSERT_EQ(platform::openSharedObject(name.c_str(), &object, &created), 0);
    EXPECT_FALSE(created);
    // The size belongs to the object and outlasts the close; the object stays until its name is
    // removed.
    EXPECT_EQ(platform::sharedObjectSize(object), 8192);
    platform::closeSharedObject(object);
    EXPECT_EQ(platform::removeSharedObject(name.c_str()), 0);
}

// Another process of the user cuts the object short while this shell holds
// its mutex: the unlock cannot take the mutex off the system's list of the
// mutexes this thread holds. Closing the object must leave that list
// nothing to write through: the next mutex locked, in a new object, works.
TEST(SharedObject, AMutexCutShortWhileHeldLeavesLaterMutexesWorking) {
    struct Case {
        const char *what;
        bool grownAgain; // cut to nothing and grown again, or only cut
    };
    const Case cases[] = {{"cut and grown again", true}, {"cut", false}};
    for (const Case &c : cases) {
        pid_t pid = fork();
        if (pid == 0) {
            platform::SharedObject cut, next;
            if (platform::openPrivateObject(&cut) != 0 ||
                platform::resizeSharedObject(cut, 4096) != 0 ||
                platform::mapSharedHead(cut, 4096) != 0 ||
                platform::initSharedMutex(cut.head, &cut) != 0 ||
                platform::lockSharedMutex(cut.head, 1000, &cut) != 0)
                _exit(10);
            if (ftruncate(cut.fd, 0) != 0 || (c.grownAgain && ftruncate(cut.fd, 4096) != 0))
                _exit(11);
            platform::unlockSharedMutex(cut.head, &cut);
            // Made before the close, so that it is not mapped where the
            // cut object was.
            if (platform::openPrivateObject(&next) != 0 ||
                platform::resizeSharedObject(next, 4096) != 0 ||
                platform::mapSharedHead(next, 4096) != 0 ||
                platform::initSharedMutex(next.head, &next) != 0)
                _exit(12);
            platform::closeSharedObject(cut);
            for (int i = 0; i < 2; ++i) {
                if (platform::lockSharedMutex(next.head, 1000, &next) != 0)
                    _exit(13);
                platform::unlockSharedMutex(next.head, &next);
            }
            platform::closeSharedObject(next);
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    }
}

} // namespace
} // namespace trelk
