#pragma once
// The edit buffer and its drawing. The line is a byte array with a parallel
// array of cell kinds: 0 a character of one byte, 1 the first byte of a unit
// of several bytes, 2 every further byte of it. A unit is one character of
// the code page (a double-byte character, a UTF-8 sequence with the
// combining marks after it) or a control character held in caret form (`^`
// and the character plus 64). Every primitive leaves the screen cursor where
// `point` is shown.
//
// Drawing knows where every cell stands on the screen: the line starts where
// the prompt ended and wraps at the terminal's width, so a line longer than a
// row is edited with cursor sequences rather than backspaces alone.

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace trelk {

// The mark's colours, one pair for the process ("\e[45m" and "\e[40m" at
// start-up); resetLine takes TRELKMARKCOLOR ("on/off") into them.
const char *markOnText();
const char *markOffText();
void resetMarkColours();

class Edlin {
  public:
    explicit Edlin(FILE *stream);
    virtual ~Edlin();
    Edlin(const Edlin &) = delete;
    Edlin &operator=(const Edlin &) = delete;

    // Either array could not be allocated.
    bool failed() const { return line == nullptr || kinds == nullptr; }

    char *line = nullptr;  // the bytes; line[length] is 0
    char *kinds = nullptr; // one cell kind per byte; kinds[length] is 0
    int point = 0;         // editing cursor, never inside a unit
    int length = 0;
    int capacity = 0; // of both arrays: 80 at first, doubled, never shrunk
    int markPos = 0;
    int overlayWidth = 0; // columns of an inline message right of the cursor
    int statusShown = 0;  // a message stands on the bottom row
    unsigned char markActive = 0;

    // ------------------------------------------------------------- output
    virtual void putChar(int c) = 0;
    virtual void clearToEnd() = 0;
    virtual void moveLeft(int n) = 0;
    virtual void beep() = 0;
    virtual void clearScreen() {}
    // Completion (filled in by the completion unit).
    virtual int complete() { return 0; }
    virtual int completeCycle() { return 0; }
    virtual int completeToFullPath(const char *) { return 0; }
    virtual void listCandidates() {}
    // The next key (keyboard layer).
    virtual int getKey();
    // The line is about to change (undo keeps the state it had).
    virtual void beforeChange() {}

    // ---------------------------------------------------------- the buffer
    // Empties the line, keeps the mark colours up to date.
    void resetLine();
    // Inserts (n > 0) or deletes (n < 0) cells at index i without drawing;
    // 0, or -1 (nothing changed) when memory is short or the range is bad.
    int openGap(int i, int n);
    int unitSize(int i) const;        // bytes of the unit at i (0 at the end)
    int unitStartBefore(int i) const; // start of the unit that ends at i
    int unitColumns(int i) const;     // screen columns of the unit at i
    // Caret pairs become their control bytes again (the finished line).
    void decodeCarets();
    // The line as it will be handed over (caret pairs as their bytes); with
    // cellOf, the cell index of each byte and, last, the length.
    void plainText(std::string &out, std::vector<int> *cellOf = nullptr) const;

    // ------------------------------------------------------------ drawing
    // Redraws from index `from` (at most point) to the end, blanks what the
    // line lost, and puts the cursor back at point.
    void redrawFrom(int from);
    void redrawTail() { redrawFrom(point); }
    // Blanks the line on the screen and empties it.
    void eraseLine();
    // Stores a key code at point and draws it; point stays before it.
    void insertKeyCode(int code);
    // Stores a key code (a control code in caret form) and steps past it.
    void insertLiteral(int code);
    // Inserts a character key code and steps past it; a combining mark joins
    // the character before it.
    void insertCharacter(int code);
    // Inserts text at point (control bytes in caret form), drawing it, and
    // steps past it.
    void insertText(const char *text);
    void insertText(const char *text, int n);
    // One unit; the columns moved (0 at the edge).
    int stepRight();
    int stepLeft();
    // Units until at least n columns were moved or the edge was reached.
    int stepRightBy(int n);
    int stepLeftBy(int n);
    void moveTo(int i);
    void deleteUnit();
    void setMark();
    // A message drawn at the cursor (escape sequences take no column,
    // control bytes show as ^X); the cursor stays at its end.
    void showInline(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void hideInline();
    // A message on the bottom row of the screen.
    void showBottom(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void hideBottom();
    // Puts the screen cursor where index i is shown.
    void placeCursor(int i);

    platform::TerminalOutput &terminal() { return term; }

    // ------------------------------------------------------ colour spans
    // Cells [start, end) are drawn between `on` and SPAN_OFF (the command
    // words). Kept sorted and apart by colourSpans, which the drawing calls
    // whenever the line changed since.
    struct ColourSpan {
        int start, end;
        const char *on;
    };
    static constexpr const char *SPAN_OFF = "\x1b[m";
    std::vector<ColourSpan> spans;
    // The lowest index redrawn to its end since the count was last set to
    // INT_MAX; the cells before it still show as they were.
    int lowestRedraw = INT_MAX;
    // Draws the cells [from, to) again where they stand; the cursor goes
    // back to point.
    void redrawRange(int from, int to);

    // ------------------------------------------ text shown after the line
    // Text that is not part of the line, drawn right of its end on the same
    // row (a suggestion): `shown` in display form, `columns` wide, between
    // `on` and the state before it; the cursor stays where it is. It stays
    // until the line is drawn over it or it is dropped. With `over` set,
    // what is left of the old text is drawn over rather than cleared.
    void showAfterLine(const std::string &shown, int columns, const char *on);
    void dropAfterLine();
    int afterLineColumns() const { return afterColumns; }
    // Typing at the end of the line goes over the text shown after it, which
    // the caller draws again or drops; afterLineColumns tells what is left.
    bool typingOverAfterLine = false;
    // Columns left from the end of the line to the end of its row (0 when the
    // line does not fit on its first row).
    int columnsLeftOnRow();

    // Rows from the text's first row down to the cursor, as the line stands
    // on the screen now.
    int cursorRowsBelowStart();
    // Columns from the start of the text's first row to the cursor, as if
    // the row never ended.
    long cursorColumnsFromRowStart();

  protected:
    // The text starts at the cursor as it stands now.
    void beginText();
    // Draws every cell and leaves the cursor at point.
    void drawAll();
    // The display bytes of the units [from, to) appended to out.
    void renderUnits(int from, int to, std::string &out);
    // The line changed: the spans must be made again before drawing.
    virtual void colourSpans() {}
    bool spansStale = true;

    platform::TerminalOutput term;

  private:
    struct Position {
        int row, column;
    };
    // Where drawing units 0..i-1 leaves the cursor (column may be the width).
    Position walkTo(int i);
    // Where the cursor shows when point is i.
    Position cursorAt(int i);
    Position settled(Position p) const;
    bool before(Position a, Position b) const;
    void changedAt(int i);
    int insertCells(const char *bytes, const char *cellKinds, int n);

    int textRow = 0, textColumn = 0; // where index 0 is drawn
    Position extent{0, 0};           // just after the last cell drawn
    int cacheIndex = 0;              // walkTo(cacheIndex) is cachePos
    Position cachePos{0, 0};
    int cacheWidth = 0;
    int afterColumns = 0; // of the text shown after the line
};

// Adds the editor's output stream and key reading.
class Edlin2 : public Edlin {
  public:
    explicit Edlin2(FILE *stream);

    void putChar(int c) override;
    void clearToEnd() override;
    void moveLeft(int n) override;
    void beep() override;
    // Writes what is gathered, then the keyboard layer's next key.
    int getKey() override;

    FILE *out;
    const char *convOpen = "";
    const char *convClose = "";
};

} // namespace trelk
