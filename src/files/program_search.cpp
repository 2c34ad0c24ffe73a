#include "files/program_search.h"

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/directory_listing.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "platform/ipc.h"
#include "platform/paths.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trelk {

namespace {

const char *const extensions[] = {".EXE", ".CMD", ".COM"};
constexpr int EXTENSIONS = 3;
// Spellings of one extension: each letter upper or lower case, upper case
// first, then lower case, then the mixed ones.
constexpr int SPELLINGS = 8;
constexpr int spellingOrder[SPELLINGS] = {0, 7, 1, 2, 3, 4, 5, 6};

bool isSeparator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

// Equal without regard to case; double-byte characters must be equal.
bool equalFolded(const char *a, const char *b) {
    for (;;) {
        int n = charLength(a);
        if (n != charLength(b))
            return false;
        if (n == 2) {
            if (a[0] != b[0] || a[1] != b[1])
                return false;
        } else if (toLowerChar(*a) != toLowerChar(*b)) {
            return false;
        } else if (*a == '\0') {
            return true;
        }
        a += n;
        b += n;
    }
}

// The extension of table entry `index` spelled by the bits of `mask` (a set
// bit: that letter in lower case).
std::string spelling(int index, int mask) {
    std::string text = extensions[index];
    for (int letter = 0; letter < 3; ++letter)
        if (mask & (1 << letter))
            text[static_cast<size_t>(letter) + 1] =
                toLowerChar(text[static_cast<size_t>(letter) + 1]);
    return text;
}

// The table code of a name's extension when it is one of the table's, in
// any case; else 0.
int extensionCode(const char *name) {
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return 0;
    for (int i = 0; i < EXTENSIONS; ++i)
        if (compareNoCase(dot, extensions[i]) == 0)
            return i + 1;
    return 0;
}

// The status of the last file that a search found to be one, and its path:
// what the search found is then not asked about again for the same line.
struct FoundFile {
    bool valid = false;
    std::string path;
    platform::FileStatus status{};
};

FoundFile &foundFile() {
    static FoundFile found;
    return found;
}

// A file that exists and is not a directory.
bool isFile(const char *path) {
    platform::FileStatus status;
    if (platform::fileStatus(path, &status) != 0 || status.isDirectory)
        return false;
    FoundFile &found = foundFile();
    found.valid = true;
    found.path.assign(path);
    found.status = status;
    return true;
}

void setText(ChrBuffer &out, const std::string &text) {
    out.clear();
    out.append(text.data(), static_cast<int>(text.size()));
}

// ------------------------------------------------------- directory listings
// The names of one directory that end in a table extension, read for one
// search. A directory's stamp holds the change time beside the modification
// time: tar, cp -a and rsync -t put the modification time back, and no one
// can set the change time.

struct Listing {
    std::vector<std::string> names; // sorted
};

// Changes closer than this to the listing may not show in the stamp (file
// systems with coarse stamps keep two seconds).
constexpr std::int64_t SETTLE_NANOSECONDS = 2000000000;

std::int64_t now() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

bool isSettled(const platform::FileStatus &status) {
    return std::max(status.modified, status.changed) + SETTLE_NANOSECONDS < now();
}

bool sameStamp(std::int64_t modified, std::int64_t changed, const platform::FileStatus &status) {
    return modified == status.modified && changed == status.changed;
}

// ----------------------------------------------- listed directories, shared
// What the settled listings of directories showed: whether they hold any
// name with a table extension, which most directories on a POSIX host do
// not. It is kept in a file of the user's private directory, so that the
// processor, which starts for every command line, need not read such a
// directory again while its stamp stays the same, nor ask for every
// spelling of every extension where a program was found by its bare name.

struct ListedStamp {
    std::uint64_t device, inode;
    std::int64_t modified, changed;
    std::int64_t plain; // 1: no name with a table extension
};
// Records of the earlier four numbers read as these never match a
// directory: their change time comes out as 0 or 1, or worse.
static_assert(sizeof(ListedStamp) == 40, "the file holds records of five 64-bit numbers");
constexpr const char *LISTED_FILE = "listed-directories";
constexpr size_t MAX_LISTED = 512;

struct ListedStore {
    bool loaded = false;
    bool changed = false;
    std::vector<ListedStamp> stamps; // oldest first
};

ListedStore &listedStore() {
    static ListedStore &store = *new ListedStore();
    if (!store.loaded) {
        store.loaded = true;
        std::string data;
        if (platform::readPrivateFile(LISTED_FILE, data, MAX_LISTED * sizeof(ListedStamp)) &&
            data.size() % sizeof(ListedStamp) == 0) {
            store.stamps.resize(data.size() / sizeof(ListedStamp));
            std::memcpy(store.stamps.data(), data.data(), data.size());
        }
    }
    return store;
}

bool sameDirectory(const ListedStamp &s, const platform::FileStatus &status) {
    return s.device == status.device && s.inode == status.inode;
}

enum Known { NOT_KNOWN, KNOWN_PLAIN, KNOWN_NAMED };

Known knownListing(const platform::FileStatus &status) {
    for (const ListedStamp &s : listedStore().stamps)
        if (sameDirectory(s, status) && sameStamp(s.modified, s.changed, status))
            return s.plain ? KNOWN_PLAIN : KNOWN_NAMED;
    return NOT_KNOWN;
}

void rememberListing(const platform::FileStatus &status, bool plain) {
    ListedStore &store = listedStore();
    auto old = std::find_if(store.stamps.begin(), store.stamps.end(),
                            [&](const ListedStamp &s) { return sameDirectory(s, status); });
    if (old != store.stamps.end()) {
        if (sameStamp(old->modified, old->changed, status) && (old->plain != 0) == plain)
            return;
        // The directory changed: its old stamp goes.
        store.stamps.erase(old);
    }
    if (store.stamps.size() >= MAX_LISTED)
        store.stamps.erase(store.stamps.begin());
    store.stamps.push_back(
        {status.device, status.inode, status.modified, status.changed, plain ? 1 : 0});
    store.changed = true;
}

// Once a search is over, so that one search writes the file at most once.
void saveListedStore() {
    ListedStore &store = listedStore();
    if (!store.changed)
        return;
    store.changed = false;
    platform::replacePrivateFile(LISTED_FILE, store.stamps.data(),
                                 store.stamps.size() * sizeof(ListedStamp));
}

// The listing of the directory at `path` ("." for the current one), whose
// status is given, into `fresh`: empty at once where the shared file knows
// it holds no name with a table extension; false when it cannot be read.
bool listingFor(const std::string &path, const platform::FileStatus &status, Listing &fresh) {
    fresh.names.clear();
    const bool settled = isSettled(status);
    if (!settled || knownListing(status) != KNOWN_PLAIN) {
        // A plain listing: the names are all that is wanted, and a miss
        // lists every directory of PATH that it passes.
        char host[platform::MAX_PATH_LENGTH];
        if (platform::translatePath(path.c_str(), host, sizeof host) != 0)
            return false;
        platform::DirectoryListing *reader = platform::openListing(host);
        if (reader == nullptr)
            return false;
        while (const char *name = platform::nextListed(reader, nullptr))
            if (extensionCode(name) != 0)
                fresh.names.emplace_back(name);
        platform::closeListing(reader);
        if (settled)
            rememberListing(status, fresh.names.empty());
        std::sort(fresh.names.begin(), fresh.names.end());
    }
    return true;
}

// The status of `dir` ("" for the current directory) into `status`, and the
// path to ask for it by; false when it is no directory.
bool directoryStatus(const std::string &dir, std::string &path, platform::FileStatus &status) {
    path = dir.empty() ? "." : dir;
    return platform::fileStatus(path.c_str(), &status) == 0 && status.isDirectory;
}

// Where the bare name is there: whether the directory is known to hold no
// name with a table extension, so that no spelling need be asked for. A
// settled directory not known yet is listed once; every later search, in
// this process or another, is spared its status calls.
bool holdsNoTableNames(const std::string &dir) {
    std::string path;
    platform::FileStatus status;
    if (!directoryStatus(dir, path, status) || !isSettled(status) ||
        knownListing(status) == KNOWN_NAMED)
        return false;
    Listing listing;
    return listingFor(path, status, listing) && listing.names.empty();
}

// `out` holds a candidate without extension. The code found, with `out`
// naming the file; else 0 with `out` unchanged. Within the directory:
// the name as typed with ".EXE" in any spelling, then ".CMD", then ".COM",
// then the name as typed alone; only when none of these is there do other
// spellings of the name count (prog finding PROG.EXE), again in table
// order. The bare name is asked first: where it is missing, as in every
// directory that a search passes, the directory's listing answers all the
// rest, and it is kept for the next search; where it is there, the
// spellings of the extensions before it cost a status call each.
int tryCandidates(ChrBuffer &out) {
    std::string base(out.text());
    size_t dirLength = 0;
    for (const char *p = base.c_str(); *p; p += charLength(p))
        if (isSeparator(*p))
            dirLength = static_cast<size_t>(p - base.c_str()) + 1;
    std::string dir = base.substr(0, dirLength);
    std::string name = base.substr(dirLength);
    if (name.empty())
        return PROGRAM_NOT_FOUND;
    auto take = [&](const std::string &path, int code) {
        setText(out, path);
        return code;
    };
    constexpr int USUAL = 2; // spellingOrder starts with all upper, all lower
    bool bare = isFile(base.c_str());
    if (bare && holdsNoTableNames(dir))
        return take(base, PROGRAM_OTHER);
    Listing listing;
    bool listed = false;
    if (!bare) {
        std::string path;
        platform::FileStatus status;
        if (!directoryStatus(dir, path, status))
            return PROGRAM_NOT_FOUND; // a directory of the list that is not there
        listed = listingFor(path, status, listing);
    }
    if (!listed) {
        // The bare name is there (every spelling of an extension comes
        // first), or the directory cannot be listed (the usual ones).
        int spellings = bare ? SPELLINGS : USUAL;
        for (int i = 0; i < EXTENSIONS; ++i)
            for (int k = 0; k < spellings; ++k) {
                std::string candidate = base + spelling(i, spellingOrder[k]);
                if (isFile(candidate.c_str()))
                    return take(candidate, i + 1);
            }
        return bare ? take(base, PROGRAM_OTHER) : PROGRAM_NOT_FOUND;
    }
    const std::vector<std::string> &names = listing.names;
    // A directory named prog.exe is no match: every candidate is checked.
    for (int i = 0; i < EXTENSIONS; ++i)
        for (int k = 0; k < SPELLINGS; ++k) {
            std::string entry = name + spelling(i, spellingOrder[k]);
            if (std::binary_search(names.begin(), names.end(), entry) &&
                isFile((dir + entry).c_str()))
                return take(dir + entry, i + 1);
        }
    for (int i = 0; i < EXTENSIONS; ++i) {
        std::string wanted = name + extensions[i];
        for (const std::string &entry : names)
            if (equalFolded(entry.c_str(), wanted.c_str()) && isFile((dir + entry).c_str()))
                return take(dir + entry, i + 1);
    }
    return PROGRAM_NOT_FOUND;
}

int tryName(ChrBuffer &out, int type) {
    if (type != PROGRAM_NOT_FOUND)
        return isFile(out.text()) ? type : PROGRAM_NOT_FOUND;
    return tryCandidates(out);
}

bool pathOnly() {
    const char *value = platform::getEnv("TRELKPATHONLY");
    return value != nullptr && *value != '\0';
}

int searchProgram(const char *name, const char *list, ChrBuffer &out) {
    out.clear();
    bool pathPart = false;
    const char *extension = nullptr;
    for (const char *p = name; *p;) {
        int n = charLength(p);
        if (n == 1 && isSeparator(*p)) {
            pathPart = true;
            extension = nullptr;
        } else if (n == 1 && *p == '.') {
            extension = p;
        }
        out.append(p, n);
        p += n;
    }
    // 0 here stands for "no extension: try the table".
    int type = PROGRAM_NOT_FOUND;
    if (extension) {
        type = PROGRAM_OTHER;
        for (int i = 0; i < EXTENSIONS; ++i)
            if (compareNoCase(extension, extensions[i]) == 0)
                type = i + 1;
    }
    // A bare name is looked for in the current directory first, unless
    // TRELKPATHONLY asks for the list alone: then a program planted in a
    // directory (a cloned repository's own `git`) does not run when its
    // name is typed there. A `.` in the list still means the directory.
    int code = PROGRAM_NOT_FOUND;
    if (pathPart || !pathOnly())
        code = tryName(out, type);
    if (code != PROGRAM_NOT_FOUND)
        return code;
    if (pathPart)
        return PROGRAM_NOT_FOUND;
    platform::forEachListDirectory(list, [&](const std::string &directory) {
        out.clear();
        out.append(directory.data(), static_cast<int>(directory.size()));
        const char *last = lastChar(out.text());
        if (!last || (*last != '/' && *last != '\\') || charLength(last) == 2)
            out << platform::PATH_SEPARATOR;
        out << name;
        code = tryName(out, type);
        return code != PROGRAM_NOT_FOUND;
    });
    return code;
}

} // namespace

int find_program(const char *name, const char *list, ChrBuffer &out) {
    foundFile().valid = false;
    int code = searchProgram(name, list, out);
    if (code == PROGRAM_NOT_FOUND)
        foundFile().valid = false;
    saveListedStore();
    return code;
}

bool foundProgramStatus(const char *path, platform::FileStatus &status) {
    const FoundFile &found = foundFile();
    if (!found.valid || path == nullptr || found.path != path)
        return false;
    status = found.status;
    return true;
}

void resetProgramSearch() {
    foundFile().valid = false;
    // As a new process finds it: what the file holds is read again.
    ListedStore &store = listedStore();
    store.loaded = false;
    store.changed = false;
    store.stamps.clear();
}
TRELK_RESET(Layer::files, resetProgramSearch);

int find_program_or_name(const char *name, const char *list, ChrBuffer &out) {
    int code = find_program(name, list, out);
    if (code == PROGRAM_NOT_FOUND) {
        out.clear();
        out << name;
    }
    return code;
}

int find_program_into(const char *name, const char *list, char *array, int size) {
    if (size <= 0)
        return PROGRAM_NOT_FOUND;
    ChrBuffer out(array, size - 1);
    try {
        return find_program_or_name(name, list, out);
    } catch (const ChrBuffer::CantExpand &) {
        size_t n = std::strlen(name);
        if (n > static_cast<size_t>(size - 1))
            n = static_cast<size_t>(size - 1);
        // Cut at a character boundary.
        const char *end = name;
        while (*end && end + charLength(end) <= name + n)
            end += charLength(end);
        std::memmove(array, name, static_cast<size_t>(end - name));
        array[end - name] = '\0';
        return PROGRAM_NOT_FOUND;
    }
}

} // namespace trelk
