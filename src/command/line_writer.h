#pragma once
// Building a command line out of the shell's own syntax and of data: text
// that comes from outside the line (an argument of an alias, a value, the
// output of a command, a path found on disk) and must reach its reader as
// exactly that text, never as quotes, terminators or redirections.

#include <cstddef>

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

namespace trelk {

// Reads a line a byte at a time as the lexer does, to tell where the next
// byte lands: inside a double-quoted stretch, right after a caret that
// takes it literally, in a redirection's file name, or as the second half of
// a double-byte character.
class QuoteTracker {
  public:
    void feed(const char *p, size_t n);
    void step(char c);
    bool inQuotes() const { return state == WORD_QUOTED || state == NAME_QUOTED; }
    bool afterCaret() const { return state == WORD_CARET; }
    // The last byte was a lead byte: the next one may complete it.
    bool midCharacter() const { return trail; }
    bool afterClosingQuote() const { return closed; }
    bool betweenWords() const { return state == BETWEEN; }
    // After > (>>, >&) or <, where the first byte of the name still counts.
    bool beforeName() const { return state >= AFTER_GT && state <= BEFORE_NAME; }
    bool afterDuplicate() const { return state == AFTER_AMP; }
    bool inName() const { return state == NAME || state == NAME_QUOTED; }

  private:
    void step(char c, const CharTable &leads, const CharTable &trails);

    // Between words; in a word, right after its caret, in its quotes; after
    // > (>>, >&) of a redirection, before its file name, in it and in its
    // quotes.
    enum State : unsigned char {
        BETWEEN,
        WORD,
        WORD_CARET,
        WORD_QUOTED,
        AFTER_GT,
        AFTER_GT2,
        AFTER_AMP,
        BEFORE_NAME,
        NAME,
        NAME_QUOTED,
        STATES
    };
    // What the states tell apart in a byte; a lead byte is a class of its
    // own, whatever its value.
    enum CharClass : unsigned char {
        OTHER,
        LEAD,
        BLANK,
        QUOTE,
        CARET,
        AMP,
        BAR,
        LT,
        GT,
        BANG,
        DIGIT,
        CLASSES
    };
    struct ByteClasses;
    static const ByteClasses CLASS_OF;
    static const State NEXT[STATES][CLASSES];

    State state = BETWEEN;
    bool trail = false;
    bool closed = false;
};

// Appends to a buffer, following the line as the lexer will read it.
class LineWriter {
  public:
    enum DataFlags {
        KEEP_WILDCARDS = 1,       // * and ? in a word stay wild for the processor
        DOUBLE_BACKQUOTES = 2,    // the back-quote pass reads the line next
        ESCAPE_SINGLE_QUOTES = 4, // ... and turns single quotes into double ones
        PREFER_QUOTES = 8,        // a word that needs anything goes in quotes as a whole
        // Blanks outside the line's quotes still separate words: a variable
        // commonly holds a command and its arguments (`set LL=ls -l`, then
        // `%LL%`), which must go on running as those words. Everything else
        // in the data stays text.
        SPLIT_AT_BLANKS = 16,
    };

    // Writes behind what `out` holds; the text written starts a command.
    explicit LineWriter(ChrBuffer &out);

    void syntax(const char *text, int n);
    void syntax(const char *text);
    void syntax(char c);

    // Writes data so that the lexer, every copy of the word and the
    // processor read back exactly that text: its quotes doubled inside a
    // quoted stretch; in a word, a caret before each blank, quote, caret,
    // terminator, redirection and wildcard character; quoted as a whole in
    // a file name, or in a word that holds a lead byte without its trail
    // byte. A caret of the line right before the data goes: the data is
    // text all through. No lead byte pairs across the data's edges: one at
    // the end of the line so far is dropped, and so is one at the end of
    // data inside the line's quotes when `next` may be a trail byte. `next`
    // is the byte of syntax that will follow ('\0' when none or unknown).
    // True when the data left its quoted stretch open because `next` is a
    // quote that would read as a literal one: the caller drops that quote.
    bool data(const char *text, int n, int flags = 0, char next = '\0');

    // A word as the lexer cut it, quotes and carets in place: written as it
    // is where it reads back the same, else unquoted and written as data
    // (true as for data).
    bool word(const char *text, int n, char next = '\0', int flags = 0);

    // How the lexer reads the line written so far.
    const QuoteTracker &state();

  private:
    void sync();
    void dropLast();
    void settle();
    void quoted(const char *p, const char *e, int flags, char next);
    bool quotedWord(const char *p, const char *e, int flags, char next);
    bool nameData(const char *p, const char *e, int flags, char next);
    bool wordData(const char *p, const char *e, int flags, char next);
    bool splitData(const char *p, const char *e, int flags, char next);
    bool needsEscapes(const char *p, const char *e, int flags, char next) const;
    bool endsInTerminatorAmpersand() const;

    ChrBuffer &out;
    int start;
    int tracked; // how far the tracker has read
    QuoteTracker tracker;
};

// The text a word slice stands for, as copyTextRange gives it with the
// flags, except that a word of two quotes alone is the empty word it was
// typed as (a copy reads the pair as one quote character).
void appendWordValue(const char *p, const char *e, ChrBuffer &out, int copyFlags);

// True when every * and ? of a word slice stands outside quotes and without
// a caret: then they are wild, and stay so when the word is written again.
bool wildcardsAllBare(const char *p, const char *e);

} // namespace trelk
