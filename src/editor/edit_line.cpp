#include "editor/edit_line.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/input_method.h"
#include "editor/keyboard.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "state/screen_size.h"
#include "state/variables.h"

namespace trelk {

namespace {

constexpr int INITIAL_CAPACITY = 80;
constexpr int COLOUR_SIZE = 32;
constexpr int MESSAGE_SIZE = 1024;
const char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";

char markOn[COLOUR_SIZE] = "\x1b[45m";
char markOff[COLOUR_SIZE] = "\x1b[40m";

void setColour(char *area, const char *text, std::size_t n) {
    std::string value = "\x1b[" + std::string(text, n) + "m";
    std::snprintf(area, COLOUR_SIZE, "%s", value.c_str());
}

// A '^' typed as text is a unit of its own with kind 0, so it is not taken for the start of a
// pair.
bool isCaretPair(const char *line, const char *kinds, int i, int size) {
    return size == 2 && line[i] == '^' && kinds[i] == 1;
}

} // namespace

const char *markOnText() {
    return markOn;
}
const char *markOffText() {
    return markOff;
}
void resetMarkColours() {
    std::snprintf(markOn, COLOUR_SIZE, "%s", "\x1b[45m");
    std::snprintf(markOff, COLOUR_SIZE, "%s", "\x1b[40m");
}
TRELK_RESET(Layer::editor, resetMarkColours);

// ------------------------------------------------------------------ Edlin

Edlin::Edlin(FILE *stream) : term(stream) {
    line = static_cast<char *>(std::calloc(INITIAL_CAPACITY, 1));
    kinds = static_cast<char *>(std::calloc(INITIAL_CAPACITY, 1));
    capacity = INITIAL_CAPACITY;
    term.measure(screenWidth(), screenHeight());
}

Edlin::~Edlin() {
    std::free(line);
    std::free(kinds);
}

int Edlin::getKey() {
    return nextKey();
}

void Edlin::resetLine() {
    point = length = markPos = 0;
    markActive = 0;
    line[0] = 0;
    kinds[0] = 0;
    changedAt(0);
    if (const char *colours = getVariable("TRELKMARKCOLOR")) {
        // The value needs a slash: "44/49" gives ESC[44m for on and ESC[49m for off. Without one
        // the colours in force stay.
        if (const char *slash = std::strchr(colours, '/')) {
            setColour(markOn, colours, static_cast<std::size_t>(slash - colours));
            setColour(markOff, slash + 1, std::strlen(slash + 1));
        }
    }
}

int Edlin::openGap(int i, int n) {
    if (i < 0 || i > length)
        return -1;
    if (n < 0 && i - n > length)
        return -1;
    if (n != 0)
        beforeChange();
    if (n > 0) {
        if (n > (1 << 30) - length)
            return -1;
        int wanted = capacity;
        while (wanted <= length + n)
            wanted = wanted <= (1 << 29) ? wanted * 2 : (1 << 30) + 1;
        if (wanted != capacity) {
            char *newLine =
                static_cast<char *>(std::realloc(line, static_cast<std::size_t>(wanted)));
            if (newLine == nullptr)
                return -1;
            line = newLine;
            char *newKinds =
                static_cast<char *>(std::realloc(kinds, static_cast<std::size_t>(wanted)));
            if (newKinds == nullptr)
                return -1; // line is larger, nothing else changed
            kinds = newKinds;
            capacity = wanted;
        }
        if (i < markPos)
            markPos += n;
        std::memmove(line + i + n, line + i, static_cast<std::size_t>(length - i));
        std::memmove(kinds + i + n, kinds + i, static_cast<std::size_t>(length - i));
        length += n;
    } else if (n < 0) {
        int m = -n;
        if (i + m > length)
            return -1;
        if (i < markPos)
            markPos = markPos < i + m ? i : markPos - m;
        std::memmove(line + i, line + i + m, static_cast<std::size_t>(length - i - m));
        std::memmove(kinds + i, kinds + i + m, static_cast<std::size_t>(length - i - m));
        length -= m;
    }
    line[length] = 0;
    kinds[length] = 0;
    changedAt(i);
    return 0;
}

int Edlin::unitSize(int i) const {
    if (i >= length)
        return 0;
    int n = 1;
    if (kinds[i] != 0)
        while (i + n < length && kinds[i + n] == 2)
            ++n;
    return n;
}

// With kinds 0 1 2 2, going back from 4 passes both continuation bytes and stops at 1.
int Edlin::unitStartBefore(int i) const {
    if (i <= 0)
        return 0;
    int j = i - 1;
    while (j > 0 && kinds[j] == 2)
        --j;
    return j;
}

// Must agree with what renderUnits draws, or the computed cursor drifts from the real one. An
// unprintable unit counts 1 because a single replacement sign stands for it.
int Edlin::unitColumns(int i) const {
    if (kinds[i] == 0)
        return 1;
    int n = unitSize(i);
    if (isCaretPair(line, kinds, i, n))
        return 2;
    CharShape shape = charShape(line + i, line + i + n);
    return shape.printable ? shape.columns : 1;
}

// Turns caret pairs back into control bytes in place: for "^C", 'C' & 31 gives 3. The write index
// never passes the read index, so no unread byte is lost. point and markPos are not adjusted.
void Edlin::decodeCarets() {
    int j = 0;
    for (int i = 0; i < length; ++i, ++j) {
        if (isCaretPair(line, kinds, i, unitSize(i))) {
            line[j] = static_cast<char>(line[i + 1] & 31);
            kinds[j] = 0;
            ++i;
        } else {
            line[j] = line[i];
            kinds[j] = kinds[i];
        }
    }
    length = j;
    line[length] = 0;
    kinds[length] = 0;
    changedAt(0);
}

void Edlin::plainText(std::string &out, std::vector<int> *cellOf) const {
    out.assign(line, static_cast<std::size_t>(length));
    if (cellOf) {
        cellOf->resize(static_cast<std::size_t>(length) + 1);
        for (int i = 0; i <= length; ++i)
            (*cellOf)[static_cast<std::size_t>(i)] = i;
    }
    if (std::memchr(line, '^', static_cast<std::size_t>(length)) == nullptr)
        return; // no caret pair: byte i is cell i
    std::size_t j = 0;
    for (int i = 0; i < length; ++i, ++j) {
        if (cellOf)
            (*cellOf)[j] = i;
        if (isCaretPair(line, kinds, i, unitSize(i))) {
            out[j] = static_cast<char>(line[i + 1] & 31);
            ++i;
        } else {
            out[j] = line[i];
        }
    }
    out.resize(j);
    if (cellOf) {
        (*cellOf)[j] = length;
        cellOf->resize(j + 1);
    }
}

// ----------------------------------------------------------------- layout

void Edlin::changedAt(int i) {
    spansStale = true;
    if (cacheIndex > i) {
        cacheIndex = 0;
        cachePos = {textRow, textColumn};
    }
}

void Edlin::beginText() {
    textRow = term.row();
    textColumn = term.column();
    extent = {textRow, textColumn};
    cacheIndex = 0;
    cachePos = {textRow, textColumn};
    cacheWidth = term.width();
    afterColumns = 0;
    lowestRedraw = 0;
}

// Gives the position just behind the units before i, which must be a unit start. The column may
// equal the width, with the wrap still to come. The walk resumes from the cached place unless the
// width changed or the cache lies beyond i.
Edlin::Position Edlin::walkTo(int i) {
    int width = term.width();
    if (cacheWidth != width || cacheIndex > i) {
        cacheWidth = width;
        cacheIndex = 0;
        cachePos = {textRow, textColumn};
    }
    Position p = cachePos;
    for (int j = cacheIndex; j < i;) {
        int n = unitSize(j);
        int w = unitColumns(j);
        // At width 80 and column 79, a two-column unit moves to the next row and ends at column 2.
        // Zero-width units stay where they are, and a unit wider than the screen does not wrap
        // again from column 0.
        if (w > 0 && p.column + w > width && p.column > 0) {
            ++p.row;
            p.column = 0;
        }
        p.column += w;
        j += n;
    }
    cacheIndex = i;
    cachePos = p;
    return p;
}

Edlin::Position Edlin::settled(Position p) const {
    if (p.column >= term.width())
        return {p.row + 1, 0};
    return p;
}

// Looks at unit i as well: the cursor belongs where that unit is drawn, which is the next row when
// it does not fit.
Edlin::Position Edlin::cursorAt(int i) {
    Position p = walkTo(i);
    if (i < length) {
        int w = unitColumns(i);
        if (w > 0 && p.column + w > term.width() && p.column > 0)
            return {p.row + 1, 0};
    }
    return settled(p);
}

int Edlin::cursorRowsBelowStart() {
    return cursorAt(point).row - textRow;
}

long Edlin::cursorColumnsFromRowStart() {
    long columns = textColumn;
    for (int i = 0; i < point; i += unitSize(i))
        columns += unitColumns(i);
    return columns;
}

// Settling first makes the full end of a row and the start of the next compare as equal.
bool Edlin::before(Position a, Position b) const {
    a = settled(a);
    b = settled(b);
    return a.row < b.row || (a.row == b.row && a.column < b.column);
}

void Edlin::placeCursor(int i) {
    Position p = cursorAt(i);
    term.moveTo(p.row, p.column);
}

// ---------------------------------------------------------------- drawing

void Edlin::renderUnits(int from, int to, std::string &out) {
    if (spansStale) {
        spansStale = false;
        colourSpans();
    }
    bool utf8 = utf8Characters();
    std::size_t s = 0;
    while (s < spans.size() && spans[s].end <= from)
        ++s;
    bool inSpan = false;
    for (int i = from; i < to;) {
        int n = unitSize(i);
        if (!inSpan && s < spans.size() && i >= spans[s].start) {
            out += spans[s].on;
            inSpan = true;
        }
        bool marked = markActive && i == markPos;
        if (marked)
            out += markOn;
        unsigned char b = static_cast<unsigned char>(line[i]);
        if (n == 1) {
            if (b < 0x20 || b == 0x7F)
                out += '?';
            else if (b >= 0x80 && utf8)
                out += REPLACEMENT_UTF8;
            else if (b >= 0x80 && isLeadByte(line[i]))
                out += '?'; // a lead byte without its trail byte
            else
                out += static_cast<char>(b);
        } else if (isCaretPair(line, kinds, i, n) || charShape(line + i, line + i + n).printable) {
            out.append(line + i, static_cast<std::size_t>(n));
        } else {
            out += utf8 ? REPLACEMENT_UTF8 : "?";
        }
        if (marked)
            out += markOff;
        i += n;
        if (inSpan && i >= spans[s].end) {
            out += SPAN_OFF;
            inSpan = false;
            ++s;
        }
    }
    if (inSpan)
        out += SPAN_OFF;
}

void Edlin::redrawRange(int from, int to) {
    if (to > length)
        to = length;
    if (from >= to)
        return;
    placeCursor(from);
    std::string out;
    renderUnits(from, to, out);
    term.write(out);
    placeCursor(point);
}

int Edlin::columnsLeftOnRow() {
    Position end = walkTo(length);
    if (end.row != textRow || end.column >= term.width())
        return 0;
    return term.width() - end.column;
}

void Edlin::showAfterLine(const std::string &shown, int columns, const char *on) {
    int stale = afterColumns;
    afterColumns = 0;
    if (columns <= 0 && stale <= 0)
        return;
    Position end = walkTo(length);
    if (term.row() != end.row || term.column() != end.column)
        placeCursor(length);
    // Saving the cursor saves the colours too: the text ends with both back.
    std::string out = "\x1b"
                      "7";
    if (columns > 0) {
        out += on;
        out += shown;
    }
    if (columns < stale)
        out += "\x1b[K";
    out += "\x1b"
           "8";
    term.write(out);
    afterColumns = columns > 0 ? columns : 0;
    placeCursor(point);
}

void Edlin::dropAfterLine() {
    if (afterColumns <= 0)
        return;
    afterColumns = 0;
    Position end = walkTo(length);
    if (term.row() != end.row || term.column() != end.column)
        placeCursor(length);
    term.clearToEndOfRow();
    placeCursor(point);
}

void Edlin::redrawFrom(int from) {
    if (from > point)
        from = point;
    if (from < lowestRedraw)
        lowestRedraw = from;
    Position start = walkTo(from);
    // When the screen cursor already stands there (perhaps before a wrap
    // the terminal has still to make), drawing goes on from it.
    if (term.row() != start.row || term.column() != start.column)
        placeCursor(from);
    std::string out;
    renderUnits(from, length, out);
    if (markActive && markPos == length) {
        out += markOn;
        out += ' ';
        out += markOff;
    }
    term.write(out);
    Position end{term.row(), term.column()};
    Position far = extent;
    if (afterColumns > 0) {
        // The text shown after the line ends on the line's last row.
        if (typingOverAfterLine && end.row == extent.row && end.column >= extent.column) {
            afterColumns = std::max(0, extent.column + afterColumns - end.column);
        } else {
            far.column += afterColumns;
            afterColumns = 0;
        }
    }
    if (before(end, far)) {
        if (settled(far).row == settled(end).row)
            term.clearToEndOfRow();
        else
            term.clearToEndOfScreen();
    }
    extent = end;
    placeCursor(point);
}

void Edlin::drawAll() {
    int keep = point;
    point = 0;
    redrawFrom(0);
    point = keep;
    placeCursor(point);
}

void Edlin::eraseLine() {
    if (overlayWidth > 0)
        hideInline();
    if (length > 0)
        beforeChange();
    lowestRedraw = 0;
    Position far = extent;
    far.column += afterColumns;
    afterColumns = 0;
    if (length > 0 || markActive || before(Position{textRow, textColumn}, far)) {
        placeCursor(0);
        if (settled(far).row == settled(Position{textRow, textColumn}).row)
            term.clearToEndOfRow();
        else
            term.clearToEndOfScreen();
    }
    point = length = markPos = 0;
    markActive = 0;
    line[0] = 0;
    kinds[0] = 0;
    changedAt(0);
    extent = {term.row(), term.column()};
}

int Edlin::insertCells(const char *bytes, const char *cellKinds, int n) {
    if (n <= 0 || openGap(point, n) != 0)
        return -1;
    std::memcpy(line + point, bytes, static_cast<std::size_t>(n));
    std::memcpy(kinds + point, cellKinds, static_cast<std::size_t>(n));
    int from = point;
    // A combining mark typed after a letter joins the letter's unit.
    if (point > 0 && utf8Characters() && static_cast<unsigned char>(bytes[0]) >= 0x80) {
        CharShape shape = charShape(line + point, line + point + n);
        int prev = unitStartBefore(point);
        int prevSize = point - prev;
        // A caret pair takes no mark, as a longer unit would no longer count as a pair.
        if (shape.printable && shape.columns == 0 && !isCaretPair(line, kinds, prev, prevSize) &&
            charShape(line + prev, line + point).printable) {
            // A letter with kind 0 and a two-byte mark become one unit with kinds 1 2 2, so
            // drawing starts again at the letter.
            kinds[prev] = 1;
            for (int j = 0; j < shape.length; ++j)
                kinds[point + j] = 2;
            from = prev;
            changedAt(prev);
        }
    }
    point += n;
    redrawFrom(from);
    return 0;
}

namespace {

// Cells for text: units kept whole, control bytes in caret form.
void cellsOf(const char *text, int n, std::string &bytes, std::string &cellKinds) {
    const char *end = text + n;
    for (const char *p = text; p < end;) {
        unsigned char b = static_cast<unsigned char>(*p);
        // A tab, code 9, becomes '^' and 'I' (9 + 64 = 73) with kinds 1 and 2.
        if (b >= 1 && b <= 31) {
            bytes += '^';
            bytes += static_cast<char>(b + 64);
            cellKinds += '\1';
            cellKinds += '\2';
            ++p;
            continue;
        }
        // A letter with combining marks after it is one unit.
        bool plain = b < 0x80 && (p + 1 == end || static_cast<unsigned char>(p[1]) < 0x80);
        int u = plain ? 1 : unitLength(p, end);
        bytes.append(p, static_cast<std::size_t>(u));
        cellKinds += u == 1 ? '\0' : '\1';
        cellKinds.append(static_cast<std::size_t>(u - 1), '\2');
        p += u;
    }
}

} // namespace

void Edlin::insertText(const char *text, int n) {
    std::string bytes, cellKinds;
    bytes.reserve(static_cast<std::size_t>(n));
    cellKinds.reserve(static_cast<std::size_t>(n));
    cellsOf(text, n, bytes, cellKinds);
    insertCells(bytes.data(), cellKinds.data(), static_cast<int>(bytes.size()));
}

void Edlin::insertText(const char *text) {
    insertText(text, static_cast<int>(std::strlen(text)));
}

void Edlin::insertCharacter(int code) {
    char bytes[4];
    int n = keyCodeBytes(code, bytes);
    if (n == 0)
        return;
    if (n == 1) {
        char kind = 0;
        insertCells(bytes, &kind, 1);
    } else {
        char cellKinds[4] = {1, 2, 2, 2};
        insertCells(bytes, cellKinds, n);
    }
}

void Edlin::insertLiteral(int code) {
    if (code <= 0 || (code >= 256 && code < 512))
        return; // NUL would end the line early; extended keys are no text
    if (code < 32) {
        char bytes[2] = {'^', static_cast<char>(code + 64)};
        char cellKinds[2] = {1, 2};
        insertCells(bytes, cellKinds, 2);
        return;
    }
    insertCharacter(code);
}

void Edlin::insertKeyCode(int code) {
    if (code >= 256 && code < 512)
        return;
    int before = point;
    insertCharacter(code);
    if (point != before) {
        // A combining mark joined the unit before: stay in front of that.
        point = before < length && kinds[before] == 2 ? unitStartBefore(before) : before;
        placeCursor(point);
    }
}

// Writing the unit again carries the cursor over it, and at the last column leaves the wrap
// pending, as walkTo expects. Returns the columns passed, 0 at the end.
int Edlin::stepRight() {
    if (point >= length)
        return 0;
    int n = unitSize(point);
    int w = unitColumns(point);
    Position start = walkTo(point);
    if (term.row() != start.row || term.column() != start.column)
        placeCursor(point);
    std::string out;
    renderUnits(point, point + n, out);
    term.write(out);
    point += n;
    return w;
}

int Edlin::stepLeft() {
    if (point <= 0)
        return 0;
    int start = unitStartBefore(point);
    int w = unitColumns(start);
    point = start;
    placeCursor(point);
    return w;
}

// Counts columns, so wide units can overshoot: n = 3 over two-column units moves 4.
int Edlin::stepRightBy(int n) {
    int moved = 0;
    while (moved < n && point < length)
        moved += stepRight();
    return moved;
}

int Edlin::stepLeftBy(int n) {
    int moved = 0;
    while (moved < n && point > 0)
        moved += stepLeft();
    return moved;
}

// i is clamped to the line and should be a unit start. Going right writes the text in between
// again; going left just places the cursor.
void Edlin::moveTo(int i) {
    if (i < 0)
        i = 0;
    if (i > length)
        i = length;
    if (i > point) {
        Position start = walkTo(point);
        if (term.row() != start.row || term.column() != start.column)
            placeCursor(point);
        std::string out;
        renderUnits(point, i, out);
        term.write(out);
        point = i;
    } else {
        point = i;
        placeCursor(point);
    }
}

void Edlin::deleteUnit() {
    if (point >= length)
        return;
    int m = unitSize(point);
    if (openGap(point, -m) == 0)
        redrawTail();
}

void Edlin::setMark() {
    bool wasActive = markActive != 0;
    int old = markPos;
    markActive = 1;
    markPos = point;
    // The old mark's colour must go too. Left of the cursor the redraw starts there; to the right
    // it is covered anyway.
    redrawFrom(wasActive && old < point ? old : point);
}

// Draws a message at the cursor without changing the line. point must stay put until hideInline,
// which redraws from it. A message longer than MESSAGE_SIZE - 1 bytes is cut off.
void Edlin::showInline(const char *format, ...) {
    if (overlayWidth > 0)
        hideInline();
    char message[MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::string out;
    int columns = 0;
    for (const char *p = message; *p != '\0';) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b == 0x1B) {
            // Up to and including the next letter, no column.
            const char *q = p + 1;
            while (*q != '\0' && !((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z')))
                ++q;
            if (*q != '\0')
                ++q;
            out.append(p, static_cast<std::size_t>(q - p));
            p = q;
        } else if (b < 0x20 || b == 0x7F) {
            out += '^';
            out += b == 0x7F ? '?' : static_cast<char>(b + 64);
            columns += 2;
            ++p;
        } else {
            const char *end = p + std::strlen(p);
            CharShape shape = charShape(p, end);
            if (shape.printable)
                out.append(p, static_cast<std::size_t>(shape.length));
            else
                out += utf8Characters() ? REPLACEMENT_UTF8 : "?";
            columns += shape.printable ? shape.columns : 1;
            p += shape.length;
        }
    }
    Position start = walkTo(point);
    if (term.row() != start.row || term.column() != start.column)
        placeCursor(point);
    term.write(out);
    Position end{term.row(), term.column()};
    // Growing extent lets the next redraw clear an overlay that reaches past the text.
    if (before(extent, end))
        extent = end;
    // At least 1 even for an empty message, since 0 means that no overlay is shown.
    overlayWidth = columns > 0 ? columns : 1;
    term.flush();
}

void Edlin::hideInline() {
    if (overlayWidth <= 0)
        return;
    overlayWidth = 0;
    redrawFrom(point);
}

void Edlin::showBottom(const char *format, ...) {
    char message[MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    int rows = term.height();
    // Keep a free row under the line, so that the message does not cover it.
    placeCursor(length);
    // On the last screen row the newline scrolls the text up by one.
    term.write("\n");
    term.moveTo(term.row() - 1, 0);
    placeCursor(point);
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[s\x1b[%d;1H", rows);
    term.write(seq);
    term.write(message, std::strlen(message));
    term.write("\x1b[K\x1b[u");
    statusShown = 1;
    term.flush();
}

void Edlin::hideBottom() {
    if (statusShown <= 0)
        return;
    int rows = term.height();
    char seq[48];
    std::snprintf(seq, sizeof seq, "\x1b[s\x1b[%d;1H\x1b[K\x1b[u", rows);
    term.write(seq);
    statusShown = 0;
}

// ----------------------------------------------------------------- Edlin2

Edlin2::Edlin2(FILE *stream) : Edlin(stream), out(stream) {}

void Edlin2::putChar(int c) {
    term.put(static_cast<char>(c));
}

void Edlin2::clearToEnd() {
    term.clearToEndOfRow();
}

void Edlin2::moveLeft(int n) {
    if (n <= 0)
        return;
    // Back over n columns of text, up a row at the left edge.
    int width = term.width();
    int row = term.row(), column = term.column();
    if (column >= width) {
        ++row;
        column = 0;
    }
    // Treats the screen as one run of cells: width 80, row 2, column 5 and n = 10 give 155, so row
    // 1, column 75.
    long target = static_cast<long>(row) * width + column - n;
    // Negative targets round down: at width 80, -5 gives row -1 and column 75.
    long targetRow = target >= 0 ? target / width : -((-target + width - 1) / width);
    term.moveTo(static_cast<int>(targetRow), static_cast<int>(target - targetRow * width));
}

void Edlin2::beep() {
    term.put('\a');
}

int Edlin2::getKey() {
    if (!inputMethodReady() || opt::icanna) {
        // Flushed before waiting for a key, so that the user sees the current line.
        term.flush();
        return nextKey();
    }
    return inputMethodKey(*this);
}

} // namespace trelk
