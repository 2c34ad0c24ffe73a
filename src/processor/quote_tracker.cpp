// Whether a line leaves a double-quoted stretch open, judged as the lexer
// reads it.

#include "processor/processor.h"

namespace trelk::processor {

bool hasUnterminatedQuote(const char *text) {
    QuoteTracker t;
    for (; *text; ++text)
        t.step(*text);
    return t.inQuotes();
}

} // namespace trelk::processor
