// Program arguments: unquoting and wildcard expansion. Only `*` and `?`
// outside double quotes and not after a caret are wild; everything else, brackets
// included, matches itself, so the pattern is kept as characters with a
// "wild" mark rather than as text for a pattern language.

#include <cstring>
#include <string>
#include <vector>

#include "command/processor_words.h"
#include "files/wildcard.h"
#include "foundation/multibyte.h"
#include "foundation/name_match.h"
#include "platform/directory_listing.h"
#include "platform/drives.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "processor/processor.h"

namespace trelk::processor {

namespace {

struct PatternChar {
    char bytes[2];
    int length; // 1 or 2
    bool wild;  // an unquoted `*` or `?`
    bool is(char c) const { return length == 1 && bytes[0] == c; }
};

using Pattern = std::vector<PatternChar>;

// One path component of the pattern and the separator written after it
// (0 for the last one).
struct Component {
    Pattern chars;
    NameMatcher matcher; // built from chars
    char separator = 0;
    bool wild = false;
};

// Cuts the word at separators.
std::vector<Component> splitPattern(const Word &word, bool *anyWild) {
    std::vector<Component> parts(1);
    *anyWild = false;
    readProgramWord(word, [&](const char *p, int n, bool literal) {
        PatternChar c{{p[0], n == 2 ? p[1] : '\0'}, n, false};
        if (c.is('/') || c.is('\\')) {
            parts.back().separator = c.bytes[0];
            parts.emplace_back();
            return;
        }
        c.wild = !literal && (c.is('*') || c.is('?'));
        parts.back().wild |= c.wild;
        *anyWild |= c.wild;
        parts.back().chars.push_back(c);
        if (c.wild && c.is('*'))
            parts.back().matcher.addStar();
        else if (c.wild)
            parts.back().matcher.addAny();
        else
            parts.back().matcher.addChar(c.bytes, c.length);
    });
    return parts;
}

std::string text(const Pattern &chars) {
    std::string s;
    for (const PatternChar &c : chars)
        s.append(c.bytes, c.length);
    return s;
}

std::string hostDirectory(const std::string &shown) {
    if (shown.empty())
        return ".";
    char host[platform::MAX_PATH_LENGTH];
    if (platform::translatePath(shown.c_str(), host, sizeof host) != platform::PATH_OK)
        return std::string();
    return host;
}

// The entries of the directory `shown` (as written) that match.
void matchDirectory(const std::string &shown, const Component &part, bool needDirectory,
                    std::vector<std::string> &out) {
    std::string host = hostDirectory(shown);
    if (host.empty())
        return;
    platform::DirectoryListing *listing = platform::openListing(host.c_str());
    if (listing == nullptr)
        return;
    // Names that begin with a dot are hidden unless the pattern asks for them.
    bool dotNames = !part.chars.empty() && part.chars[0].is('.');
    while (const char *name = platform::nextListed(listing, nullptr)) {
        if (name[0] == '.' && !dotNames)
            continue;
        if (!part.matcher.matches(name))
            continue;
        std::string path = shown + name;
        if (needDirectory && !platform::isDirectory(path.c_str()))
            continue;
        out.push_back(path);
    }
    platform::closeListing(listing);
}

void sortLikeTheShell(std::vector<std::string> &names) {
    std::vector<char *> array;
    array.reserve(names.size() + 1);
    for (std::string &n : names)
        array.push_back(&n[0]);
    array.push_back(nullptr);
    sortNames(array.data());
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        sorted.emplace_back(array[i]);
    names.swap(sorted);
}

} // namespace

std::string unquoteWord(const Word &word) {
    return programArgument(word);
}

std::vector<std::string> expandArgument(const Word &word) {
    std::string asWritten = unquoteWord(word);

    bool anyWild = false;
    std::vector<Component> parts = splitPattern(word, &anyWild);
    if (!anyWild)
        return {asWritten};

    // Each candidate is a path as written so far, ending in its separator.
    std::vector<std::string> candidates{std::string()};
    for (size_t i = 0; i < parts.size() && !candidates.empty(); ++i) {
        const Component &part = parts[i];
        bool last = i + 1 == parts.size();
        std::string sep = part.separator ? std::string(1, part.separator) : std::string();
        std::vector<std::string> next;
        for (const std::string &base : candidates) {
            if (part.wild) {
                std::vector<std::string> found;
                matchDirectory(base, part, !last, found);
                for (std::string &f : found)
                    next.push_back(f + sep);
            } else {
                std::string path = base + text(part.chars);
                // A plain component is looked up only where it leads on to
                // a wild one; the root ("" before the first separator) is
                // always there.
                bool ok = last ? platform::fileExists(path.c_str()) || part.chars.empty()
                               : part.chars.empty() || platform::isDirectory(path.c_str()) ||
                                     (i == 0 && path.size() == 2 && path[1] == ':');
                if (ok)
                    next.push_back(path + sep);
            }
        }
        candidates.swap(next);
    }
    if (candidates.empty())
        return {asWritten};
    sortLikeTheShell(candidates);
    return candidates;
}

} // namespace trelk::processor
