#include "files/program_search.h"

#include "files/dir_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "platform/platform.h"

#include <cstring>
#include <string>

namespace trelk {

namespace {

const char *const extensions[] = {".EXE", ".CMD", ".COM"};
const char *const lowerExtensions[] = {".exe", ".cmd", ".com"};
constexpr int EXTENSIONS = 3;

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

// A file that exists and is not a directory.
bool isFile(const char *path) {
    platform::FileStatus status;
    return platform::fileStatus(path, &status) == 0 && !status.isDirectory;
}

void setText(ChrBuffer &out, const std::string &text) {
    out.clear();
    out.append(text.data(), static_cast<int>(text.size()));
}

// `out` holds a candidate without extension. The code found, with `out`
// naming the file; else 0 with `out` unchanged. The name as typed comes
// first, with each extension in upper and in lower case and then bare: a
// status call each, as most lookups end there. Only when none of these
// exists is the directory listed, once, for the extensions in any case
// (names compared without regard to case): a listing reads the whole
// directory, hundreds of entries for /usr/bin.
int tryCandidates(ChrBuffer &out) {
    std::string base(out.text());
    size_t dirLength = 0;
    for (const char *p = base.c_str(); *p; p += charLength(p))
        if (isSeparator(*p))
            dirLength = static_cast<size_t>(p - base.c_str()) + 1;
    std::string name = base.substr(dirLength);
    if (name.empty())
        return PROGRAM_NOT_FOUND;
    for (int i = 0; i < EXTENSIONS; ++i)
        for (const char *extension : {extensions[i], lowerExtensions[i]}) {
            std::string candidate = base + extension;
            if (isFile(candidate.c_str())) {
                setText(out, candidate);
                return i + 1;
            }
        }
    if (isFile(base.c_str()))
        return PROGRAM_OTHER;
    std::string wanted[EXTENSIONS];
    std::string found[EXTENSIONS];
    for (int i = 0; i < EXTENSIONS; ++i)
        wanted[i] = name + extensions[i];
    {
        DirSearch search;
        // Directories are left out: a directory named prog.exe is no match.
        const unsigned files = FIND_EVERYTHING & ~platform::ATTR_DIRECTORY;
        for (search.openPattern((base + ".*").c_str(), files); search.status == 0;
             search.findNext())
            for (int i = 0; i < EXTENSIONS; ++i)
                if (found[i].empty() && equalFolded(search.found.name, wanted[i].c_str()))
                    found[i] = search.found.name;
    }
    for (int i = 0; i < EXTENSIONS; ++i)
        if (!found[i].empty()) {
            setText(out, base.substr(0, dirLength) + found[i]);
            return i + 1;
        }
    return PROGRAM_NOT_FOUND;
}

int tryName(ChrBuffer &out, int type) {
    if (type != PROGRAM_NOT_FOUND)
        return isFile(out.text()) ? type : PROGRAM_NOT_FOUND;
    return tryCandidates(out);
}

} // namespace

int find_program(const char *name, const char *list, ChrBuffer &out) {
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
    int code = tryName(out, type);
    if (code != PROGRAM_NOT_FOUND)
        return code;
    if (pathPart)
        return PROGRAM_NOT_FOUND;
    if (!list)
        return PROGRAM_NOT_FOUND;
    const char *entry = list;
    for (const char *p = list;; p += charLength(p)) {
        if (*p != '\0' && *p != platform::LIST_SEPARATOR)
            continue;
        out.clear();
        std::string item(entry, static_cast<size_t>(p - entry));
        if (!item.empty() && item[0] == '/') {
            // List entries are host paths, whatever drive is current.
            char shell[platform::MAX_PATH_LENGTH];
            if (platform::shellPathOf(item.c_str(), shell, sizeof shell) == platform::PATH_OK)
                item = shell;
        }
        out.append(item.data(), static_cast<int>(item.size()));
        const char *last = lastChar(out.text());
        if (!last || (*last != '/' && *last != '\\') || charLength(last) == 2)
            out << platform::PATH_SEPARATOR;
        out << name;
        code = tryName(out, type);
        if (code != PROGRAM_NOT_FOUND)
            return code;
        if (*p == '\0')
            return PROGRAM_NOT_FOUND;
        entry = p + 1;
    }
}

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
