/*
 * Lists directory entries through the platform search while the process code page is switched to
 * 932. Construction saves the old page; openDirectory builds a wildcard pattern for openPattern,
 * which starts the search, and findNext then steps through it, both leaving their result in
 * status. Destruction closes the search, then restores the page.
 */
#include "files/dir_search.h"

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

#include "platform/code_page.h"
#include <cstring>

namespace trelk {

unsigned currentCodePage() {
    int page = platform::queryCodePage();
    return page > 0 ? static_cast<unsigned>(page) : 0;
}

int normalizePath(ChrBuffer &out, const char *text) {
    int last = 0;
    for (const char *p = text; *p;) {
        int n = charLength(p);
        if (n == 2) {
            out.append(p, 2);
            // Lead 0x83 with trail 0x5C gives 0x835C, which differs from a lone `\`, so
            // openDirectory still appends its separator.
            last = (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
        } else {
            char c = platform::isPathSeparator(*p) ? platform::PATH_SEPARATOR : *p;
            out << c;
            last = static_cast<unsigned char>(c);
        }
        p += n;
    }
    return last;
}

DirSearch::DirSearch()
    : handle(nullptr), found(), count(1), status(platform::FIND_NO_MORE_FILES),
      savedCodePage(currentCodePage()) {
    // The initialiser list has already read the old page; setting 932 any sooner would lose it.
    platform::setCodePage(932);
}

DirSearch::~DirSearch() {
    end();
    platform::setCodePage(static_cast<int>(savedCodePage));
}

void DirSearch::end() {
    platform::findClose(handle);
    handle = nullptr;
}

unsigned DirSearch::openDirectory(const char *directory, unsigned attributes) {
    StrBuffer path;
    int last = normalizePath(path, directory);
    if (last != '\\' && last != '/' && last != ':')
        path << platform::PATH_SEPARATOR;
    path << '*';
    return openPattern(path.text(), attributes);
}

unsigned DirSearch::openPattern(const char *pattern, unsigned attributes) {
    // An earlier search is closed first, because findFirst gets the same handle to fill.
    end();
    StrBuffer path;
    normalizePath(path, pattern);
    count = 1;
    status = static_cast<unsigned>(platform::findFirst(path.text(), attributes, &handle, &found));
    return status;
}

unsigned DirSearch::findNext() {
    status = handle ? static_cast<unsigned>(platform::findNext(handle, &found))
                    : static_cast<unsigned>(platform::FIND_NO_MORE_FILES);
    return status;
}

} // namespace trelk
