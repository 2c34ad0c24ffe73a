/*
 * Runs the interactive line editor, from prompt to finished line. readLine calls readOneLine once
 * for each screen line and joins the ones that end in a caret into one heap string. readOneLine
 * sets up raw input and the line's state, then offers each key first to the suggestion and then to
 * the burst insert or the bound function, with afterKey mending colours behind it. Pasted text may
 * hold several lines: the first is accepted on Enter, and the rest wait in pastedLines, which
 * later calls take from before they read any key.
 */
#include "editor/shell_editor.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/bindings.h"
#include "editor/edit_functions.h"
#include "editor/keyboard.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "platform/terminal.h"
#include "state/screen_size.h"

namespace trelk {

namespace {

// Keys pasted or typed ahead are inserted in runs of up to this many bytes,
// each drawn once.
constexpr std::size_t BURST_LIMIT = 65536;

bool isCharacterKey(int code) {
    return code >= 512 || (code >= 32 && code < 256);
}

bool insertsItself(int code) {
    // Codes 256 to 511 are extended keys and never insert themselves. A one-byte key does so only
    // while it is bound to self_insert, so a rebound letter still runs its function.
    return code >= 512 || (code >= 32 && code < 256 && functionOf(code) == edit::self_insert);
}

bool sameColour(const char *a, const char *b) {
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// The first index below limit whose colour differs between the two span
// lists, or limit: the lists are walked side by side, edge by edge.
int firstColourChange(const std::vector<Edlin::ColourSpan> &was,
                      const std::vector<Edlin::ColourSpan> &now, int limit) {
    std::size_t a = 0, b = 0;
    int at = 0;
    while (at < limit) {
        // Dropping the spans that end at or before at leaves only edges beyond it, so the walk
        // always advances; both lists must be in ascending order. Example with limit 5: red 0-3
        // against red 0-2 agree at 0, the next edge is 2, and there only the first list has a
        // colour, so 2 is returned.
        while (a < was.size() && was[a].end <= at)
            ++a;
        while (b < now.size() && now[b].end <= at)
            ++b;
        bool inA = a < was.size() && was[a].start <= at;
        bool inB = b < now.size() && now[b].start <= at;
        if (!sameColour(inA ? was[a].on : nullptr, inB ? now[b].on : nullptr))
            return at;
        // The next edge of either list.
        int next = limit;
        if (a < was.size())
            next = std::min(next, inA ? was[a].end : was[a].start);
        if (b < now.size())
            next = std::min(next, inB ? now[b].end : now[b].start);
        at = next;
    }
    return limit;
}

// The line ends in a `^` of its own (not the trail byte of a character).
bool endsInCaret(const char *text, int n) {
    const char *last = lastChar(text, n);
    return last != nullptr && last == text + n - 1 && *last == '^';
}

} // namespace

Shell::Shell(FILE *stream) : Edlin2(stream) {
    if (!failed())
        eraseLine();
}

Shell::~Shell() = default;

void Shell::beep() {
    if (opt::beep)
        term.put('\a');
}

void Shell::startLine() {
    term.measure(screenWidth(), screenHeight());
    term.setOrigin(0);
    if (prompt != nullptr)
        term.write(prompt, std::strlen(prompt));
    term.settle();
    term.flush();
    int column, row;
    FILE *stream = term.stream();
    // The origin counted so far assumes that the prompt began in column 0, which is wrong when
    // earlier output left the cursor mid-row. The terminal's answer corrects it, and the prompt
    // must be flushed first or the answer would be too early. The question goes out on descriptor
    // 1, so it is only asked when this editor writes there.
    if (term.isTerminal() && stream && fileno(stream) == 1 && cursorPosition(&column, &row))
        term.setOrigin(std::min(column, term.width() - 1));
    beginText();
}

void Shell::redisplay() {
    startLine();
    drawAll();
}

void Shell::clearScreen() {
    term.measure(screenWidth(), screenHeight());
    term.write("\x1b[2J\x1b[H");
    term.setOrigin(0);
    if (!homeClear)
        term.put('\n');
    if (prompt != nullptr)
        term.write(prompt, std::strlen(prompt));
    term.settle();
    beginText();
    drawAll();
}

void Shell::onResize(void *self) {
    auto *shell = static_cast<Shell *>(self);
    platform::TerminalOutput &out = shell->term;
    // Some terminals move the rows of a wrapped line to the new width, some
    // leave them: the cursor's column tells which, when the terminal answers;
    // otherwise go up far enough for either.
    int rowsOld = shell->cursorRowsBelowStart();
    // These positions depend on the old width, so they are taken before measure replaces it.
    int columnOld = out.column() >= out.width() ? 0 : out.column();
    long columns = shell->cursorColumnsFromRowStart();
    out.measure(screenWidth(), screenHeight());
    int width = out.width();
    int rowsNew = static_cast<int>(columns / width);
    int up = std::max(rowsOld, rowsNew);
    int column, row;
    out.flush();
    // Example: the cursor is 100 cells from the row start, at row 1, column 20 of an 80-column
    // window that shrinks to 30. Moved rows put it at row 3, column 10; rows left alone keep it at
    // row 1, column 20. Column 10 therefore means going up 3, column 20 going up 1, and anything
    // else leaves the larger, 3.
    if (cursorPosition(&column, &row)) {
        int kept = std::min(columnOld, width - 1), moved = static_cast<int>(columns % width);
        if (column == moved && column != kept)
            up = rowsNew;
        else if (column == kept && column != moved)
            up = rowsOld;
    }
    char seq[32];
    // Terminals take a count of 0 as 1, so the upward move is left out when there is nothing to
    // climb; the spare argument is then ignored.
    std::snprintf(seq, sizeof seq, up > 0 ? "\r\x1b[%dA\x1b[J" : "\r\x1b[J", up);
    out.write(seq, std::strlen(seq));
    out.setOrigin(0);
    // The prompt's last row, then the line.
    if (shell->prompt != nullptr) {
        const char *tail = std::strrchr(shell->prompt, '\n');
        tail = tail ? tail + 1 : shell->prompt;
        out.write(tail, std::strlen(tail));
    }
    out.settle();
    // The erase above also wiped any message beside the line, so none is left to hide.
    shell->overlayWidth = 0;
    shell->beginText();
    shell->drawAll();
    out.flush();
}

int Shell::insertBurst(int first) {
    if (overwrite || !keysPending())
        return edit::self_insert(*this);
    std::string text;
    char bytes[4];
    int code = first;
    for (;;) {
        int n = keyCodeBytes(code, bytes);
        text.append(bytes, static_cast<std::size_t>(n));
        lastKey = code;
        // The limit is tested after the append, so a run can pass it by up to three bytes but
        // never splits a character.
        if (text.size() >= BURST_LIMIT || !keysPending())
            break;
        code = nextKey();
        // The key that ends the run goes back to be handled on its own. That includes the 0 read
        // at the end of input, so the gathered text is inserted before the end is noticed.
        if (!insertsItself(code) || keyboardEnded()) {
            ungetKey(code);
            break;
        }
    }
    insertText(text.data(), static_cast<int>(text.size()));
    modified = 1;
    return EDIT_CONTINUE;
}

void Shell::insertPaste(std::string text) {
    // Line ends as the terminal sends them (CR, CR LF or LF) become one
    // line break; NUL would end the line and DEL draws nothing: both go.
    std::size_t j = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            c = '\n';
        }
        if (c == '\0' || c == '\x7f')
            continue;
        if (c == '\n')
            pastedBreak = true;
        // Compacts in place: each turn reads at least one byte and stores at most one, so j never
        // overtakes i.
        text[j++] = c;
    }
    text.resize(j);
    if (text.empty())
        return;
    insertText(text.data(), static_cast<int>(text.size()));
    modified = 1;
}

bool Shell::takePastedLine() {
    if (pastedLines.empty())
        return false;
    std::string text = std::move(pastedLines.front());
    pastedLines.pop_front();
    if (!text.empty())
        insertText(text.data(), static_cast<int>(text.size()));
    // An empty piece counts as a line too: readOneLine then accepts it as a blank line.
    return true;
}

void Shell::keepPastedRest() {
    int at = 0;
    // A break is a caret cell of kind 1 followed by a J of kind 2, so other cells that merely read
    // ^J do not match. Stepping by unitSize keeps the trail byte of a character from being taken
    // for a caret.
    while (at + 1 < length &&
           !(kinds[at] == 1 && line[at] == '^' && kinds[at + 1] == 2 && line[at + 1] == 'J'))
        at += unitSize(at);
    if (at + 1 >= length)
        return;
    // The cells after the break, back to the bytes they stand for.
    std::string piece;
    for (int i = at + 2; i < length; ++i) {
        if (kinds[i] == 1 && line[i] == '^' && i + 1 < length && kinds[i + 1] == 2) {
            char c = static_cast<char>(line[i + 1] & 31);
            ++i;
            if (c == '\n') {
                // Empty lines between two breaks are queued as well. The queue is empty on entry,
                // because a waiting line would have been taken instead of keys, so the pieces keep
                // their order.
                pastedLines.push_back(std::move(piece));
                piece.clear();
                continue;
            }
            piece += c;
        } else {
            piece += line[i];
        }
    }
    // A paste that ended with a line break has no line after it.
    if (!piece.empty())
        pastedLines.push_back(std::move(piece));
    point = at;
    // The negative count removes everything from the break to the end of the line.
    openGap(at, at - length);
    redrawFrom(at);
}

void Shell::afterKey(const std::vector<ColourSpan> &before) {
    // A non-empty before still matters when the key switched colouring off: the old colours have
    // to be painted over.
    if (colours.enabled() || !before.empty()) {
        if (spansStale) {
            spansStale = false;
            colourSpans();
        }
        // Cells from lowestRedraw on were drawn while the key was handled, so only those before it
        // can still show old colours.
        int limit = std::min(lowestRedraw, length);
        int from = firstColourChange(before, spans, limit);
        if (from < limit)
            redrawRange(from, limit);
    }
    suggestion.afterKey(*this);
}

int readOneLine(Shell &shell, const char *prompt) {
    rawOn();
    pasteOn();
    shell.prompt = prompt;
    shell.resetLine();
    shell.steps.clear();
    shell.suggestion.startLine(shell);
    shell.colours.startLine(shell.isInteractive());
    shell.spans.clear();
    shell.spansStale = true;
    shell.lastKey = 511;
    shell.completeState = 0;
    shell.startLine();
    shell.pastedBreak = false;
    setResizeHook(Shell::onResize, &shell);
    int result = EDIT_CONTINUE;
    // A pasted line waiting is accepted at once, as if typed.
    bool pasted = shell.takePastedLine();
    for (; !pasted;) {
        int k = shell.Edlin2::getKey();
        if (k == 0 && keyboardEnded()) {
            result = EDIT_END_OF_INPUT;
            break;
        }
        shell.key = k;
        bool typing = k != PASTE_KEY && isCharacterKey(k) && insertsItself(k);
        shell.steps.beginKey(shell.point, typing, k < 256 && isBlank(static_cast<char>(k)));
        shell.colours.beginKey();
        std::vector<Edlin::ColourSpan> before;
        // A copy, because handling the key may recompute the spans that afterKey compares with.
        if (shell.colours.enabled())
            before = shell.spans;
        shell.lowestRedraw = INT_MAX;
        int r = EDIT_CONTINUE;
        if (k == PASTE_KEY) {
            shell.suggestion.beforeKey(shell, k, false);
            shell.insertPaste(takePaste());
        } else if (!shell.suggestion.beforeKey(shell, k, typing)) {
            // When the suggestion takes the key, the bound function is not run and r stays
            // EDIT_CONTINUE.
            r = typing ? shell.insertBurst(k) : bindingOf(k).invoke(shell);
        }
        if (r == EDIT_CONTINUE) {
            shell.afterKey(before);
            shell.lastKey = k;
            continue;
        }
        result = r;
        break;
    }
    if (pasted)
        result = edit::newline(shell);
    else if (result == EDIT_ACCEPT && shell.pastedBreak)
        shell.keepPastedRest();
    // The hook goes first, so that a window change can no longer redraw a line that is being
    // finished.
    setResizeHook(nullptr, nullptr);
    shell.suggestion.finish(shell);
    if (shell.overlayWidth > 0)
        shell.hideInline();
    shell.terminal().flush();
    rawOff();
    if (result == EDIT_ACCEPT_EMPTY)
        return 0;
    // Caret pairs shrink to single bytes here, so the length must be read afterwards.
    shell.decodeCarets();
    return result == EDIT_ACCEPT ? shell.length : result;
}

int readLine(Shell &shell, const char *prompt, const char *contPrompt, char **result) {
    *result = nullptr;
    int n = readOneLine(shell, prompt);
    if (n <= 0)
        return n;
    char *text = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (text == nullptr)
        return EDIT_NO_MEMORY;
    std::memcpy(text, shell.line, static_cast<std::size_t>(n));
    text[n] = '\0';
    int count = n;
    while (endsInCaret(text, count)) {
        shell.putChar('\n');
        shell.terminal().flush();
        // The newline takes the caret's place, so count stays the same: "ab^" followed by "cd"
        // becomes "ab", a newline and "cd", 5 bytes.
        text[count - 1] = '\n';
        int m = readOneLine(shell, contPrompt);
        if (m < 0) {
            std::free(text);
            return m;
        }
        // The length comes from the buffer, since m is 0 for a blank line, which is joined like
        // any other.
        int more = shell.length;
        char *joined = static_cast<char *>(std::realloc(
            text, static_cast<std::size_t>(count) + static_cast<std::size_t>(more) + 1));
        // A failed realloc leaves the old block allocated, so it is freed here.
        if (joined == nullptr) {
            std::free(text);
            return EDIT_NO_MEMORY;
        }
        text = joined;
        std::memcpy(text + count, shell.line, static_cast<std::size_t>(more));
        count += more;
        text[count] = '\0';
    }
    *result = text;
    // Only the complete logical line is recorded, as one entry; one that was broken off midway has
    // returned before this.
    addRecall(shell.recallPos, text, nullptr);
    return count;
}

} // namespace trelk
