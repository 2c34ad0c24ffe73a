#pragma once
// The steps the completion operations share: taking the word at the cursor,
// collecting its candidates, and writing a name into the line.

#include <string>

#include "editor/completion_candidates.h"

namespace trelk {

class Edlin;

// The word before the cursor, with NOTPATHCHAR read now.
WordAt currentWord(const Edlin &editor);

// Names for the word: command names when it is a command word, else file
// names, plus the extra names; with `wildcards`, the names the word matches
// as a pattern when nothing else was found. The count.
int collectCandidates(CandidateList &list, const WordAt &word, bool commandWord, bool wildcards);

// Replaces the bytes [from, to) of the line with text, drawing it; the
// cursor ends after the text.
void replaceText(Edlin &editor, int from, int to, const std::string &text);

} // namespace trelk
