// Plain directory listings for scans over many directories.
//
// Choices made here for POSIX hosts:
// - readdir's entry type answers "directory or regular file" without a status
//   call; symbolic links and file systems that do not fill the type in cost
//   one stat, which follows the link.
// - "May execute" is decided from the permission bits as the kernel reads
//   them for the effective user and groups (root: any execute bit), without
//   a second system call per file. Access control lists are not consulted.

#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace trelk::platform {

struct DirectoryListing {
    DIR *dir = nullptr;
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

} // namespace

DirectoryListing *openListing(const char *hostDirectory) {
    if (hostDirectory == nullptr)
        return nullptr;
    DIR *dir = ::opendir(*hostDirectory ? hostDirectory : ".");
    if (dir == nullptr)
        return nullptr;
    auto *listing = new DirectoryListing;
    listing->dir = dir;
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
#if defined(DT_DIR)
    unsigned char type = listing->entry->d_type;
    if (type == DT_DIR)
        return LISTED_DIRECTORY;
    if (type == DT_REG && !needProgram)
        return LISTED_FILE;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
        return LISTED_OTHER;
#endif
    struct stat st;
    if (::fstatat(::dirfd(listing->dir), listing->entry->d_name, &st, 0) != 0)
        return LISTED_OTHER;
    if (S_ISDIR(st.st_mode))
        return LISTED_DIRECTORY;
    if (!S_ISREG(st.st_mode))
        return LISTED_OTHER;
    return mayExecute(*listing, st) ? LISTED_PROGRAM : LISTED_FILE;
}

void closeListing(DirectoryListing *listing) {
    if (listing == nullptr)
        return;
    ::closedir(listing->dir);
    delete listing;
}

} // namespace trelk::platform
