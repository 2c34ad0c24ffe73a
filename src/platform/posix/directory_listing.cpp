// Plain directory listings for scans over many directories.
//
// Choices made here for POSIX hosts:
// - readdir's entry type answers "directory or regular file" without a status
//   call; symbolic links and file systems that do not fill the type in cost
//   one stat, which follows the link.
// - "May execute" is decided from the permission bits as the kernel reads
//   them for the effective user and groups (root: any execute bit), without
//   a second system call per file. Access control lists are not consulted.
// - A whole-directory scan that needs many status calls hands them, in
//   batches, to a few helper threads while it goes on reading; the helpers
//   block every signal (the shell's handlers run on the main thread only),
//   touch nothing but their batches, and are joined before the scan returns,
//   so no thread outlives it (a later fork copies one thread). A helper that
//   cannot be started leaves its share to those that run and to the thread
//   that reads.

#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelk::platform {

struct DirectoryListing {
    DIR *dir = nullptr;
    int fd = -1; // the directory's, for status calls relative to it
    struct dirent *entry = nullptr;
    // Who the user is, learnt when an entry is first checked for running.
    bool idsKnown = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

namespace {

bool inGroup(const DirectoryListing &l, gid_t gid) {
    if (gid == l.gid)
        return true;
    for (gid_t g : l.groups)
        if (g == gid)
            return true;
    return false;
}

void learnIds(DirectoryListing &l) {
    l.idsKnown = true;
    l.uid = ::geteuid();
    l.gid = ::getegid();
    int n = ::getgroups(0, nullptr);
    if (n > 0) {
        l.groups.resize(static_cast<size_t>(n));
        n = ::getgroups(n, l.groups.data());
        l.groups.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
}

bool mayExecute(DirectoryListing &l, const struct stat &st) {
    if (!l.idsKnown)
        learnIds(l);
    if (l.uid == 0)
        return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (st.st_uid == l.uid)
        return (st.st_mode & S_IXUSR) != 0;
    if (inGroup(l, st.st_gid))
        return (st.st_mode & S_IXGRP) != 0;
    return (st.st_mode & S_IXOTH) != 0;
}

// What the name in the listing's directory is, by its status (following a
// symbolic link). The user's ids must be known when helpers call it.
int statusKind(DirectoryListing &l, const char *name, int fd) {
    struct stat st;
    if (::fstatat(fd, name, &st, 0) != 0)
        return LISTED_OTHER;
    if (S_ISDIR(st.st_mode))
        return LISTED_DIRECTORY;
    if (!S_ISREG(st.st_mode))
        return LISTED_OTHER;
    return mayExecute(l, st) ? LISTED_PROGRAM : LISTED_FILE;
}

// What the directory entry itself tells of the name, or -1 when only a
// status call can tell.
int entryKind(const struct dirent &entry, int question) {
#if defined(DT_DIR)
    const unsigned char type = entry.d_type;
    if (type == DT_DIR)
        return LISTED_DIRECTORY;
    if (type == DT_REG && question == ASK_KIND)
        return LISTED_FILE;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
        return LISTED_OTHER;
#else
    (void)entry;
    (void)question;
#endif
    return -1;
}

// Names waiting for their status calls: a copy of each, so that the
// listing may grow while a helper reads them.
struct Batch {
    std::vector<std::uint32_t> index;  // into ListedNames::names
    std::vector<std::uint32_t> offset; // into text
    std::string text;
    std::vector<int> kinds;
};

// Batches of this many names; each full batch starts one more helper
// thread, up to MAX_HELPERS and one fewer than the processors this process
// may use.
constexpr std::size_t BATCH_NAMES = 128;
constexpr int MAX_HELPERS = 4;
// Helpers make status calls and nothing else: no signal handler runs on
// them, and what they touch lives on the reading thread's side.
constexpr std::size_t HELPER_STACK = 256 * 1024;

class StatusCalls {
  public:
    explicit StatusCalls(DirectoryListing &listing) : listing(listing) {}
    ~StatusCalls() { finish(); }
    StatusCalls(const StatusCalls &) = delete;
    StatusCalls &operator=(const StatusCalls &) = delete;

    void add(std::uint32_t index, const char *name, std::size_t length) {
        if (!open) {
            open = std::make_unique<Batch>();
            open->text.reserve(BATCH_NAMES * 16);
        }
        open->index.push_back(index);
        open->offset.push_back(static_cast<std::uint32_t>(open->text.size()));
        open->text.append(name, length + 1);
        if (open->index.size() == BATCH_NAMES)
            publish(true);
    }

    // Every batch settled (the calling thread takes its share), the helpers
    // joined, and the kinds written into the listing's names.
    void settle(ListedNames &out) {
        publish(false);
        close();
        work(listing.fd);
        finish();
        for (const std::unique_ptr<Batch> &b : batches)
            for (std::size_t i = 0; i < b->index.size(); ++i)
                out.names[b->index[i]].kind = b->kinds[i];
    }

  private:
    void publish(bool full) {
        if (!open)
            return;
        open->kinds.assign(open->index.size(), LISTED_OTHER);
        {
            std::lock_guard<std::mutex> hold(mutex);
            batches.push_back(std::move(open));
        }
        ready.notify_one();
        if (full)
            startHelper();
    }

    void close() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            closed = true;
        }
        ready.notify_all();
    }

    void startHelper() {
        if (limit < 0) {
            cpu_set_t set;
            int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
            limit = std::max(0, std::min(cpus - 1, MAX_HELPERS));
        }
        if (running >= limit)
            return;
        pthread_attr_t attr;
        if (::pthread_attr_init(&attr) != 0) {
            limit = running;
            return;
        }
        ::pthread_attr_setstacksize(&attr, HELPER_STACK);
        sigset_t all, old;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        if (::pthread_create(&helpers[running], &attr, run, this) == 0)
            ++running;
        else
            limit = running; // the ones that run, and this thread, do the rest
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::pthread_attr_destroy(&attr);
    }

    static void *run(void *p) {
        StatusCalls &calls = *static_cast<StatusCalls *>(p);
        // A descriptor of its own: threads sharing one contend for its
        // reference count on every call.
        int own = ::openat(calls.listing.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        calls.work(own >= 0 ? own : calls.listing.fd);
        if (own >= 0)
            ::close(own);
        return nullptr;
    }

    // Settles batches until none is left and no more will come.
    void work(int fd) {
        for (;;) {
            Batch *b;
            {
                std::unique_lock<std::mutex> hold(mutex);
                ready.wait(hold, [this] { return taken < batches.size() || closed; });
                if (taken == batches.size())
                    return;
                b = batches[taken++].get();
            }
            for (std::size_t i = 0; i < b->index.size(); ++i)
                b->kinds[i] = statusKind(listing, b->text.c_str() + b->offset[i], fd);
        }
    }

    void finish() {
        if (running == 0)
            return;
        close();
        for (int i = 0; i < running; ++i)
            ::pthread_join(helpers[i], nullptr);
        running = 0;
    }

    DirectoryListing &listing;
    std::unique_ptr<Batch> open;
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::unique_ptr<Batch>> batches; // under the mutex
    std::size_t taken = 0;                       // under the mutex
    bool closed = false;                         // under the mutex
    int limit = -1;                              // -1 until the first full batch
    int running = 0;
    pthread_t helpers[MAX_HELPERS] = {};
};

} // namespace

DirectoryListing *openListing(const char *hostDirectory) {
    if (hostDirectory == nullptr)
        return nullptr;
    DIR *dir = ::opendir(*hostDirectory ? hostDirectory : ".");
    if (dir == nullptr)
        return nullptr;
    auto *listing = new DirectoryListing;
    listing->dir = dir;
    listing->fd = ::dirfd(dir);
    return listing;
}

const char *nextListed(DirectoryListing *listing, int *length) {
    if (listing == nullptr)
        return nullptr;
    while ((listing->entry = ::readdir(listing->dir)) != nullptr) {
        const char *name = listing->entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (length)
            *length = static_cast<int>(std::strlen(name));
        return name;
    }
    return nullptr;
}

int listedKind(DirectoryListing *listing, bool needProgram) {
    if (listing == nullptr || listing->entry == nullptr)
        return LISTED_OTHER;
    int kind = entryKind(*listing->entry, needProgram ? ASK_PROGRAM : ASK_KIND);
    return kind >= 0 ? kind : statusKind(*listing, listing->entry->d_name, listing->fd);
}

void closeListing(DirectoryListing *listing) {
    if (listing == nullptr)
        return;
    ::closedir(listing->dir);
    delete listing;
}

bool listDirectory(const char *hostDirectory, ListedAsk ask, void *context, ListedNames &out) {
    std::unique_ptr<DirectoryListing, void (*)(DirectoryListing *)> listing(
        openListing(hostDirectory), closeListing);
    if (!listing)
        return false;
    // Declared after the listing: the helpers are gone before it closes.
    StatusCalls calls(*listing);
    int length = 0;
    while (const char *name = nextListed(listing.get(), &length)) {
        int question = ask(name, length, context);
        if (question != ASK_KIND && question != ASK_PROGRAM)
            continue;
        const auto index = static_cast<std::uint32_t>(out.names.size());
        const auto offset = static_cast<std::uint32_t>(out.text.size());
        out.text.insert(out.text.end(), name, name + length + 1);
        int kind = entryKind(*listing->entry, question);
        out.names.push_back(
            {offset, static_cast<std::uint32_t>(length), question, kind < 0 ? LISTED_OTHER : kind});
        if (kind < 0) {
            if (!listing->idsKnown)
                learnIds(*listing);
            calls.add(index, name, static_cast<std::size_t>(length));
        }
    }
    calls.settle(out);
    return true;
}

} // namespace trelk::platform
