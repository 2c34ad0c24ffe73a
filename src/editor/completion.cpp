// Completing the word at the cursor: the unique name or the longest common
// part, and the replacement of a word by its absolute path.

#include <cstring>
#include <string>

#include "editor/completion_candidates.h"
#include "editor/completion_common.h"
#include "editor/completion_word.h"
#include "editor/shell_editor.h"
#include "platform/directory_search.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "state/variables.h"

namespace trelk {

WordAt currentWord(const Edlin &editor) {
    return wordAt(editor.line, editor.length, editor.point, getVariable("NOTPATHCHAR"));
}

int collectCandidates(CandidateList &list, const WordAt &word, bool commandWord, bool wildcards) {
    if (commandWord)
        collectCommandNames(list, word.text);
    else
        collectFileNames(list, word.text);
    addExtraCandidates(list);
    if (list.entries.count == 0 && wildcards &&
        word.text.find_first_of("*?") != std::string::npos) {
        collectWildcardMatches(list, word.text);
        list.prefixLength = 0; // the names replace the pattern, none is a duplicate
    }
    sortCandidates(list);
    return list.entries.count;
}

void replaceText(Edlin &editor, int from, int to, const std::string &text) {
    editor.moveTo(from);
    if (to > from && editor.openGap(from, from - to) == 0)
        editor.redrawTail();
    if (!text.empty())
        editor.insertText(text.data(), static_cast<int>(text.size()));
}

namespace {

// Where the typed prefix starts in the line, or -1 when quotes inside the
// word keep it from being found as it was typed.
int typedPrefixStart(const Edlin &editor, const WordAt &word, const CandidateList &list) {
    int at = editor.point - list.prefixLength;
    if (at < word.start)
        return -1;
    if (std::memchr(editor.line + at, '"', static_cast<std::size_t>(list.prefixLength)))
        return -1;
    return at;
}

} // namespace

int Shell::complete() {
    WordAt word = currentWord(*this);
    CandidateList list;
    int n = collectCandidates(list, word, word.boundary <= 1, false);
    if (n == 0) {
        beep();
        return 0;
    }
    const FileEntry *best = bestCandidate(list);
    std::string common = commonExtension(list);
    bool quoted = word.quoted;
    int end = point;
    int from = typedPrefixStart(*this, word, list);
    const bool insertable = insertableLength(best->name, best->nameLength) == best->nameLength;
    if (from < 0 && common.empty() && !(n == 1 && insertable)) {
        // Nothing can be added (the next character of the names is one that
        // cannot be typed in as data): the word written anew would only lose
        // the quotes it was typed with.
        beep();
        return n;
    }
    if (from < 0) {
        // The prefix is not as it was typed: write the whole word anew.
        from = word.start;
        common =
            word.text.substr(0, word.text.size() - static_cast<std::size_t>(list.prefixLength)) +
            std::string(best->name, static_cast<std::size_t>(list.prefixLength)) + common;
    } else {
        common = std::string(best->name, static_cast<std::size_t>(list.prefixLength)) + common;
    }
    if (!quoted && needsQuotes(common.data(), static_cast<int>(common.size()))) {
        moveTo(word.start);
        insertText("\"", 1);
        quoted = true;
        ++from;
        ++end;
    }
    bool whole = n == 1 && insertable && static_cast<int>(common.size()) >= list.prefixLength;
    if (n == 1 && whole) {
        if (best->attributes & platform::ATTR_DIRECTORY) {
            common += directorySeparator(list);
        } else {
            if (quoted)
                common += '"';
            common += ' ';
        }
    }
    replaceText(*this, from, end, common);
    if (n == 1 && !whole)
        beep(); // the rest of the name cannot be typed in as data
    return n;
}

int Shell::completeToFullPath(const char *prefixText) {
    if (prefixText != nullptr && *prefixText == '\0')
        prefixText = nullptr;
    int stepped = 0;
    if (point > 0 && line[point - 1] == ' ')
        stepped = stepLeft();
    WordAt word = currentWord(*this);
    auto stepBack = [&]() {
        if (stepped)
            stepRight();
    };
    std::string path;
    const char *p = word.text.c_str();
    if (*p == '~' && getVariable("HOME")) {
        path = getVariable("HOME");
        ++p;
    } else if (p[0] == '.' && p[1] == '.') {
        path = "..";
        p += 2;
        while (*p == '.') {
            path += platform::PATH_SEPARATOR;
            path += "..";
            ++p;
        }
    }
    path += p;
    if (path.empty())
        path = ".";
    char absolute[platform::MAX_PATH_LENGTH];
    if (platform::fullPath(path.c_str(), absolute, sizeof absolute) != 0 ||
        insertableLength(absolute, static_cast<int>(std::strlen(absolute))) !=
            static_cast<int>(std::strlen(absolute))) {
        stepBack();
        beep();
        return 0;
    }
    std::string text;
    const char *shown = absolute;
    int from = word.start;
    bool quote = !word.quoted && (prefixText != nullptr ||
                                  needsQuotes(absolute, static_cast<int>(std::strlen(absolute))));
    if (quote)
        text += '"';
    if (prefixText != nullptr) {
        text += prefixText;
        // file:/// and a host path that begins with its own `/`.
        if (shown[0] == '/' && !text.empty() && text.back() == '/')
            ++shown;
    }
    text += shown;
    if (prefixText != nullptr)
        text += '"';
    int end = point;
    replaceText(*this, from, end, text);
    stepBack();
    return 1;
}

} // namespace trelk
