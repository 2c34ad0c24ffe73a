/*
 * Shows the completion candidates as a table under the line being edited. The listing method
 * collects and sorts them, measures the terminal, writes the rows that the layout function builds,
 * and has the line drawn again.
 */
#include "editor/completion_list.h"

#include <vector>

#include "editor/completion_candidates.h"
#include "editor/completion_common.h"
#include "editor/completion_word.h"
#include "editor/shell_editor.h"
#include "platform/directory_search.h"
#include "platform/paths.h"
#include "state/screen_size.h"

namespace trelk {

std::string layoutColumns(const CandidateList &list, int width) {
    std::vector<const FileEntry *> names;
    names.reserve(static_cast<std::size_t>(list.entries.count));
    for (const FileEntry *e = list.entries.head; e; e = e->next)
        names.push_back(e);
    int n = static_cast<int>(names.size());
    if (n == 0)
        return std::string();
    int cell = list.widest + 2;
    // One column of the screen stays free. At width 80 with widest 10, a cell is 12 and 79 / 12
    // gives 6 columns; 20 names then need (20 + 5) / 6 = 4 rows. A name too wide for the screen
    // still gets one column.
    int columns = width - 1 < cell ? 1 : (width - 1) / cell;
    int rows = (n + columns - 1) / columns;
    std::string out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int i = c * rows + r;
            if (i >= n)
                break;
            const FileEntry *e = names[static_cast<std::size_t>(i)];
            out += displayText(e->name, e->nameLength);
            out += (e->attributes & platform::ATTR_DIRECTORY) ? platform::PATH_SEPARATOR : ' ';
            out += ' ';
            bool lastInRow = c + 1 >= columns || (c + 1) * rows + r >= n;
            if (!lastInRow)
                out.append(
                    static_cast<std::size_t>(list.widest - displayColumns(e->name, e->nameLength)),
                    ' ');
        }
        out += '\n';
    }
    return out;
}

void Shell::listCandidates() {
    WordAt word = currentWord(*this);
    CandidateList list;
    if (collectCandidates(list, word, word.boundary == 0, true) == 0)
        return;
    if (overlayWidth > 0)
        hideInline();
    // The newline must leave from the end of the text, or the listing would cover the lower rows
    // of a wrapped line.
    placeCursor(length);
    term.measure(screenWidth(), screenHeight());
    term.write("\n", 1);
    term.write(layoutColumns(list, term.width()));
    redisplay();
}

} // namespace trelk
