// Follows a line byte by byte the way the lexer reads it. A caret escapes
// the next character in words but not in redirection file names, so the
// tracker knows which of the two it is in: an argument put into a batch line
// must be written for the place where the lexer will really find it.

#include <cctype>

#include "foundation/multibyte.h"
#include "processor/processor.h"

namespace trelk::processor {

namespace {

bool isBlank(char c) {
    return c != '\0' && std::isspace(static_cast<unsigned char>(c));
}

} // namespace

void QuoteTracker::feed(const char *p, size_t n) {
    for (const char *e = p + n; p < e; ++p)
        step(*p);
}

void QuoteTracker::step(char c) {
    closed = false;
    if (trail) {
        trail = false;
        return;
    }
    // A lead byte takes the next byte with it, whatever that is.
    bool lead = isLeadByte(c);
    trail = lead;
    if (quoted) {
        if (!lead && c == '"')
            quoted = false, closed = true;
        return;
    }
    if (caret) {
        caret = false;
        return;
    }
    bool plain = !lead;
    switch (mode) {
    case AFTER_GT:
        if (plain && c == '>') {
            mode = AFTER_GT2;
            return;
        }
        [[fallthrough]];
    case AFTER_GT2:
        if (plain && c == '&') {
            mode = AFTER_AMP;
            return;
        }
        mode = BEFORE_NAME;
        if (plain && c == '!')
            return;
        break;
    case AFTER_AMP:
        if (plain && std::isdigit(static_cast<unsigned char>(c))) {
            mode = BETWEEN; // >&N names no file
            return;
        }
        mode = BEFORE_NAME;
        if (plain && c == '!')
            return;
        break;
    default:
        break;
    }
    switch (mode) {
    case BEFORE_NAME:
        if (plain && isBlank(c))
            return;
        mode = NAME;
        [[fallthrough]];
    case NAME: // carets mean nothing here; a blank ends the name
        if (plain && isBlank(c))
            mode = BETWEEN;
        else if (plain && c == '"')
            quoted = true;
        return;
    case BETWEEN:
        if (plain && (isBlank(c) || c == '&' || c == '|'))
            return;
        mode = WORD;
        [[fallthrough]];
    default: // WORD
        if (!plain)
            return;
        if (isBlank(c) || c == '&' || c == '|')
            mode = BETWEEN;
        else if (c == '<')
            mode = BEFORE_NAME;
        else if (c == '>')
            mode = AFTER_GT;
        else if (c == '^')
            caret = true;
        else if (c == '"')
            quoted = true;
        return;
    }
}

bool hasUnterminatedQuote(const char *text) {
    QuoteTracker t;
    for (; *text; ++text)
        t.step(*text);
    return t.inQuotes();
}

} // namespace trelk::processor
