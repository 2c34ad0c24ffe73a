// Editor output that follows the cursor of an xterm-compatible terminal.

#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "foundation/multibyte.h"
#include "platform/terminal_settings.h"

namespace trelk::platform {

// A null stream, or one without a descriptor, gives fd -1 and counts as no terminal.
TerminalOutput::TerminalOutput(FILE *stream) : out(stream) {
    int fd = out ? ::fileno(out) : -1;
    terminal = fd >= 0 && ::isatty(fd) == 1;
}

// The size comes from the terminal when it reports more than one column; otherwise the fallbacks
// apply, with 25 rows when the fallback height is not positive.
void TerminalOutput::measure(int fallbackWidth, int fallbackHeight) {
    int w = 0, h = 0;
    int fd = out ? ::fileno(out) : -1;
    if (fd >= 0 && terminalSize(fd, &w, &h) && w > 1 && h > 0) {
        setWidth(w);
        rows = h;
    } else {
        setWidth(fallbackWidth);
        rows = fallbackHeight > 0 ? fallbackHeight : 25;
    }
}

// Rows are counted from wherever the cursor stands now, which becomes row 0; moveTo() reaches
// other rows only by relative moves, so the screen row need not be known.
void TerminalOutput::setOrigin(int column) {
    cursorRow = 0;
    cursorColumn = column;
}

// cursorColumn may equal columns: the last column is filled and the wrap is pending. With 80
// columns, one column from 79 gives 80; two columns from 79 go to the next row and end at 2. At
// column 0 nothing wraps, so a character wider than the row makes no empty row.
void TerminalOutput::advance(int n) {
    if (n <= 0)
        return;
    // A character that does not fit (or follows a pending wrap) goes to the
    // next row; a wide one leaves the last column empty.
    if (cursorColumn + n > columns && cursorColumn > 0) {
        ++cursorRow;
        cursorColumn = 0;
    }
    cursorColumn += n;
}

// Follows one output byte in the cursor model and adds nothing to the buffer. The state outlives
// the call, so a sequence or character may be split between writes. pendingChar serves two uses:
// the parameters in Csi and the first bytes of a character in Text, so it must be empty at each
// change between them.
void TerminalOutput::track(unsigned char c) {
    switch (state) {
    case State::Escape:
        if (c == '[') {
            state = State::Csi;
            pendingChar.clear();
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
            state = State::String;
        } else if (c < 0x20 || c > 0x2F) {
            state = State::Text; // intermediates stay; anything else ends it
            if (c == '7') {
                savedRow = cursorRow;
                savedColumn = cursorColumn;
            } else if (c == '8') {
                cursorRow = savedRow;
                cursorColumn = savedColumn;
            }
        }
        return;
    case State::Csi:
        if (c >= 0x40 && c <= 0x7E) {
            state = State::Text;
            int n = 0;
            // Only the first parameter counts, and a missing or zero one means 1. The stop above
            // 100000 keeps n from overflowing on a long run of digits.
            for (char d : pendingChar) {
                if (d < '0' || d > '9')
                    break;
                n = n * 10 + (d - '0');
                if (n > 100000)
                    break;
            }
            pendingChar.clear();
            int count = n > 0 ? n : 1;
            switch (c) {
            case 'A':
                cursorRow -= count;
                break;
            case 'B':
                cursorRow += count;
                break;
            case 'C':
                cursorColumn = std::min(cursorColumn + count, columns - 1);
                break;
            case 'D':
                // A pending wrap has the cursor on the last column, so it is pulled back first:
                // with 80 columns, one step left from 80 gives 78.
                cursorColumn = std::max(std::min(cursorColumn, columns - 1) - count, 0);
                break;
            case 'G':
                // The parameter counts from 1, the model from 0: 5 gives column 4.
                cursorColumn = std::min(count, columns) - 1;
                break;
            case 's':
                savedRow = cursorRow;
                savedColumn = cursorColumn;
                break;
            case 'u':
                cursorRow = savedRow;
                cursorColumn = savedColumn;
                break;
            default:
                break;
            }
        } else if (pendingChar.size() < 16) {
            pendingChar += static_cast<char>(c);
        }
        return;
    case State::String:
        if (c == 7)
            state = State::Text;
        else if (c == 0x1B)
            state = State::StringEscape;
        return;
    case State::StringEscape:
        // ESC ends the string only together with a backslash; before any other byte the string
        // goes on.
        state = c == '\\' ? State::Text : State::String;
        return;
    case State::Text:
        break;
    }

    if (!pendingChar.empty()) {
        // The rest of a multi-byte character.
        pendingChar += static_cast<char>(c);
        const char *p = pendingChar.data(), *end = p + pendingChar.size();
        if (utf8Characters()) {
            unsigned cp;
            int n = decodeUtf8(p, end, &cp);
            if (n > 0) {
                advance(charShape(p, end).columns);
                pendingChar.clear();
                return;
            }
            bool continuation = (c & 0xC0) == 0x80 && pendingChar.size() < 4;
            // Could it still become one?
            char probe[4] = {pendingChar[0], '\x80', '\x80', '\x80'};
            // The bytes so far are padded with continuation bytes; if that decodes, more may
            // follow. pendingChar never exceeds four bytes here, since a fourth that completes
            // nothing is not kept waiting.
            for (std::size_t i = 1; i < pendingChar.size(); ++i)
                probe[i] = pendingChar[i];
            unsigned dummy;
            if (continuation && decodeUtf8(probe, probe + 4, &dummy) > 0)
                return;
            // Not a character: the terminal shows a replacement.
            pendingChar.clear();
            advance(1);
            // The byte that broke the character is tracked afresh, as it may be an ESC or begin a
            // character itself. pendingChar is empty by now, so this recurses only once.
            track(c);
            return;
        }
        advance(2); // lead and trail byte
        pendingChar.clear();
        return;
    }
    if (c == 0x1B) {
        state = State::Escape;
    } else if (c == '\r') {
        cursorColumn = 0;
    } else if (c == '\n') {
        ++cursorRow; // output turns it into CR LF
        cursorColumn = 0;
    } else if (c == '\b') {
        if (cursorColumn >= columns)
            cursorColumn = columns - 2;
        else if (cursorColumn > 0)
            --cursorColumn;
    } else if (c == '\t') {
        // Tab stops are every 8 columns and a tab never wraps: 5 gives 8, and 78 of 80 gives 79.
        cursorColumn = std::min((cursorColumn / 8 + 1) * 8, columns - 1);
    } else if (c < 0x20 || c == 0x7F) {
        // no column
    } else if (c < 0x80) {
        advance(1);
    } else if (utf8Characters()) {
        // Other bytes from 0x80 up cannot begin a UTF-8 character and take one column at once.
        if (c >= 0xC2 && c <= 0xF4)
            pendingChar = static_cast<char>(c);
        else
            advance(1);
    } else if (isLeadByte(static_cast<char>(c))) {
        pendingChar = static_cast<char>(c);
    } else {
        advance(1);
    }
}

void TerminalOutput::write(const char *p, std::size_t n) {
    buffer.append(p, n);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        // Only printing characters may follow a pending wrap.
        if (cursorColumn >= columns && state == State::Text && pendingChar.empty() &&
            (c < 0x20 || c == 0x7F) && c != '\r' && c != '\n') {
            // The place is counted from the end of the buffer, because earlier insertions in this
            // call have shifted the front.
            buffer.insert(buffer.size() - (n - i), "\r\n");
            cursorRow += 1;
            cursorColumn = 0;
        }
        track(c);
    }
}

// Turns a pending wrap into a real CR LF, so that model and terminal agree on the row before a
// move, an erase or a flush.
void TerminalOutput::settle() {
    if (cursorColumn >= columns)
        write("\r\n", 2);
}

// The sequences bypass track(), so the model is set by hand here. settle() comes first because it
// can change cursorRow, from which the distance is taken.
void TerminalOutput::moveTo(int row, int column) {
    settle();
    if (column >= columns)
        column = columns - 1;
    if (column < 0)
        column = 0;
    char seq[32];
    int dr = row - cursorRow;
    if (dr < 0) {
        if (dr == -1)
            buffer += "\x1b[A";
        else
            buffer += (std::snprintf(seq, sizeof seq, "\x1b[%dA", -dr), seq);
    } else if (dr > 0) {
        if (dr == 1)
            buffer += "\x1b[B";
        else
            buffer += (std::snprintf(seq, sizeof seq, "\x1b[%dB", dr), seq);
    }
    cursorRow = row;
    int dc = column - cursorColumn;
    if (dc != 0) {
        if (column == 0) {
            buffer += '\r';
        } else if (dc < 0 && dc >= -3) {
            buffer.append(static_cast<std::size_t>(-dc), '\b');
        } else {
            char relative[32], absolute[32];
            if (dc == -1 || dc == 1)
                std::snprintf(relative, sizeof relative, "\x1b[%c", dc < 0 ? 'D' : 'C');
            else
                std::snprintf(relative, sizeof relative, "\x1b[%d%c", dc < 0 ? -dc : dc,
                              dc < 0 ? 'D' : 'C');
            std::snprintf(absolute, sizeof absolute, "\x1b[%dG", column + 1);
            // The shorter form wins, the relative one on a tie: from column 50 to 5, ESC [6G is
            // shorter than ESC [45D.
            buffer += std::strlen(relative) <= std::strlen(absolute) ? relative : absolute;
        }
        cursorColumn = column;
    }
}

void TerminalOutput::clearToEndOfRow() {
    settle();
    buffer += "\x1b[K";
}

void TerminalOutput::clearToEndOfScreen() {
    settle();
    buffer += "\x1b[J";
}

void TerminalOutput::flush() {
    settle();
    // The buffer goes straight to the descriptor, so text still held by stdio must leave first to
    // keep the order.
    if (out)
        std::fflush(out);
    if (buffer.empty())
        return;
    int fd = out ? ::fileno(out) : -1;
    if (fd < 0) {
        if (out) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            std::fflush(out);
        }
        buffer.clear();
        return;
    }
    const char *p = buffer.data();
    std::size_t left = buffer.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break; // the terminal is gone: nothing more to show
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    buffer.clear();
}

} // namespace trelk::platform
