// Patterns against names with the shell's matcher, and patterns expanded
// over a small directory. Input: a first byte that chooses whether code page
// 932 lead bytes are in force, then the pattern, a NUL and the name.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "files/file_list.h"
#include "files/wildcard.h"
#include "foundation/multibyte.h"
#include "fuzz_input.h"
#include "platform/code_page.h"

using namespace trelk;

namespace {

const char *const files[] = {"a.c", "B.C", ".hidden", "x[1]", "\x82\xa0.txt", "10", "9"};

bool hasSpecial(const std::string &s) {
    return s.find_first_of("*?[]\\:") != std::string::npos;
}

const std::string &directory() {
    return fuzzDirectory();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (const char *f : files) {
        FILE *out = std::fopen((directory() + "/" + f).c_str(), "w");
        check(out != nullptr);
        std::fclose(out);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 1)
        setLeadByteRanges(platform::leadByteRanges(932));
    else
        resetCharTables();
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string pattern = rest.substr(0, nul);
    std::string name = nul == std::string::npos ? pattern : rest.substr(nul + 1);
    name = name.substr(0, name.find('\0'));

    // Exact-size heap copies, so that a read past either NUL is caught.
    char *p = strdup(pattern.c_str());
    char *n = strdup(name.c_str());
    int rc = matchName(p, n);
    check(rc == MATCH || rc == NO_MATCH || rc == BAD_PATTERN);
    if (name.find(':') == std::string::npos)
        check(matchName("*", n) == MATCH);
    if (!hasSpecial(pattern))
        check(matchName(p, p) == MATCH);
    std::free(p);
    std::free(n);

    // Expansion: every name found lies in the directory and matches.
    if (pattern.find_first_of("/\\:") == std::string::npos) {
        std::string fileSpec = directory() + "/" + pattern;
        char **names = expandWildcard(fileSpec.c_str());
        for (char **q = names; q && *q; ++q) {
            check(std::strncmp(*q, fileSpec.c_str(), directory().size() + 1) == 0);
            check(matchName(pattern.c_str(), *q + directory().size() + 1) == MATCH);
            check(std::strcmp(*q + directory().size() + 1, ".") != 0);
        }
        freeNames(names);
    }
    return 0;
}
