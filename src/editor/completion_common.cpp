/*
 * Decides how candidates appear in the line and in a listing. For the line, bestCandidate picks
 * one name and commonExtension shortens its tail until the candidates share it, ending it where
 * insertableLength stops; needsQuotes tells whether a text must be quoted. For a listing,
 * displayColumns measures what displayText writes, so a change in one needs the matching change in
 * the other. The scans advance by whole characters, not bytes.
 */
#include "editor/completion_common.h"

#include <cstring>

#include "editor/completion_candidates.h"
#include "foundation/multibyte.h"

namespace trelk {

namespace {

bool isControl(unsigned char b) {
    return b < 0x20 || b == 0x7F;
}

} // namespace

const FileEntry *bestCandidate(const CandidateList &list) {
    const FileEntry *best = nullptr;
    for (const FileEntry *e = list.entries.head; e; e = e->next) {
        if (best == nullptr || e->nameLength < best->nameLength ||
            (e->nameLength == best->nameLength && (e->attributes & 16) && !(best->attributes & 16)))
            best = e;
    }
    return best;
}

// The result equals length when the whole name can be inserted, which is how callers tell; `a"b`
// gives 1.
int insertableLength(const char *name, int length) {
    for (int i = 0; i < length;) {
        int n = charLength(name + i, name + length);
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (n == 1 && (b == '"' || b == '`' || isControl(b)))
            return i;
        i += n;
    }
    return length;
}

bool needsQuotes(const char *name, int length) {
    for (int i = 0; i < length;) {
        int n = charLength(name + i, name + length);
        // strchr would also find the terminating NUL, hence the test for it. The length test keeps
        // a double-byte character's second byte, which can equal `|`, from counting as syntax.
        if (n == 1 && name[i] != '\0' && std::strchr(" \t^!&|<>()%;'", name[i]))
            return true;
        i += n;
    }
    return false;
}

std::string commonExtension(const CandidateList &list) {
    const FileEntry *best = bestCandidate(list);
    if (best == nullptr || best->nameLength < list.prefixLength)
        return std::string();
    const char *base = best->name + list.prefixLength;
    int common = best->nameLength - list.prefixLength;
    const CharTable &lower = lowerCaseTable();
    // common only shrinks, so one pass is enough. With prefix `re` and the names `readme.txt` and
    // `Readme.md`, the best name is the shorter `Readme.md` and the shared part is `adme.`.
    for (const FileEntry *e = list.entries.head; e && common > 0; e = e->next) {
        if (e == best)
            continue;
        if (e->nameLength < list.prefixLength) {
            common = 0;
            break;
        }
        const char *other = e->name + list.prefixLength;
        int otherLength = e->nameLength - list.prefixLength;
        int i = 0;
        while (i < common && i < otherLength) {
            int n = charLength(base + i, base + common);
            if (n == 1 && static_cast<unsigned char>(base[i]) < 0x80) {
                if (lower[base[i]] != lower[other[i]])
                    break;
            } else if (i + n > otherLength || std::memcmp(base + i, other + i, n) != 0) {
                break;
            }
            i += n;
        }
        common = i;
    }
    // Never inside a UTF-8 character.
    while (common > 0 && common < best->nameLength - list.prefixLength &&
           (static_cast<unsigned char>(base[common]) & 0xC0) == 0x80 && utf8Characters())
        --common;
    common = insertableLength(base, common);
    return std::string(base, static_cast<std::size_t>(common));
}

int displayColumns(const char *name, int length) {
    int columns = 0;
    const char *end = name + length;
    for (const char *p = name; p < end;) {
        CharShape s = charShape(p, end);
        if (isControl(static_cast<unsigned char>(*p)))
            columns += 2;
        else
            columns += s.printable ? s.columns : 1;
        p += s.length;
    }
    return columns;
}

std::string displayText(const char *name, int length) {
    std::string out;
    const char *end = name + length;
    for (const char *p = name; p < end;) {
        CharShape s = charShape(p, end);
        unsigned char b = static_cast<unsigned char>(*p);
        if (isControl(b)) {
            out += '^';
            // Flipping bit 0x40 turns 0x01 into `A` and 0x7F into `?`; with the caret that makes
            // the two columns displayColumns counts.
            out += static_cast<char>(b ^ 0x40);
        } else if (!s.printable) {
            out += utf8Characters() ? "\xEF\xBF\xBD" : "?";
        } else {
            out.append(p, static_cast<std::size_t>(s.length));
        }
        p += s.length;
    }
    return out;
}

} // namespace trelk
