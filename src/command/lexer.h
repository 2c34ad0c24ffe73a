#pragma once
// Cuts a command line into commands, one at a time. Words and redirection
// names are slices of the line with their quotes and carets left in place;
// they are unquoted only when copied out, so that a slice can be re-emitted
// unchanged or handed on to the command processor.

#include <cstdio>
#include <string>

#include "foundation/chr_buffer.h"
#include "foundation/word.h"

namespace trelk::platform {
struct ChildWatch;
} // namespace trelk::platform

namespace trelk {

// What ended a command. Plain int values: parse returns them (or -1).
enum Terminator : int {
    TERM_NONE = 0,      // no terminator at this position (internal)
    TERM_END = 1,       // end of the text: last command of the line
    TERM_SEMICOLON = 2, // &;  run the next command unconditionally
    TERM_AMPERSAND = 3, // &   run the next command unconditionally
    TERM_AND = 4,       // &&  run the next command only after a 0 result
    TERM_OR = 5,        // ||  run the next command only after a non-zero result
    TERM_PIPE = 6,      // |   standard output piped into the rest of the line
    TERM_PIPE_ALL = 7,  // |&  standard output and error piped into the rest
};

// One per standard stream of a command.
struct Redirection {
    enum : unsigned char {
        APPEND = 1, // >>
        FORCE = 2,  // >!  writes even with noclobber on
        PIPE = 4,   // the open stream is a pipe and is closed as one
    };
    static constexpr unsigned char NO_DUP = 255;

    unsigned char flags = 0;
    unsigned char dupTo = NO_DUP; // stream joined to (from >&N), or NO_DUP
    FILE *stream = nullptr;       // open while a built-in runs, else null
    Word name;                    // file-name slice, quotes included
    // Served while a pipe opened for this stream is written or waited for
    // (the command link, so that the command at its other end never waits
    // for the shell there); null for none.
    const platform::ChildWatch *watch = nullptr;
};

// The parsed form of one command, as the executor and every built-in see it.
struct Parameter {
    static constexpr int INLINE_WORDS = 30; // the array doubles beyond them

    const char *cursor = nullptr; // scan position: start of the command before parse
    const char *next = nullptr;   // where the next command starts
    const char *end = nullptr;    // end of this command's text (terminator or NUL)
    int terminator = TERM_NONE;
    int argc = 0;
    int capacity = INLINE_WORDS;
    Word inlineWords[INLINE_WORDS];
    Word *words = inlineWords; // inline storage or a heap array; words[argc] is empty
    int status = 0;            // 0, or -1 after a redirection without a file name
    // A `<` or `>` outside quotes ends a file name and begins the next
    // redirection, as the command processor reads `<in>out` (callers such
    // as vim write `(sort) < in>out`); otherwise the name runs to a blank.
    bool marksEndNames = false;
    Redirection redirections[3];

    explicit Parameter(const char *text = nullptr) : cursor(text) {}
    ~Parameter(); // frees a heap word array and closes open streams
    // For a Parameter kept for the next text: closes open streams and gives
    // back a word array that a long command made large.
    void finish();
    Parameter(const Parameter &) = delete;
    Parameter &operator=(const Parameter &) = delete;
};

// Flags of copyArgument and copyRest.
enum CopyFlags : int {
    COPY_KEEP_QUOTES = 1, // quote characters are written too
    COPY_DOS = 2,         // DOS form: leading - as /, / as \, trailing separator gets a .
};

// Parses the command at param.cursor. Returns its Terminator value, or -1
// after a redirection syntax error (then status is -1).
int parse(Parameter &param);

// True when the lexer cuts `text` at its blanks alone, into one command
// without redirections: it holds no quote, caret, terminator, redirection
// mark, control character or lead byte.
bool onlyPlainWords(const char *text);

// Appends word `index` unquoted to `out`; nothing when index >= argc.
void copyArgument(const Parameter &param, int index, ChrBuffer &out, int flags);

// Appends the text from the start of word `index` up to `end`, blanks
// included, unquoted; nothing when index >= argc.
void copyRest(const Parameter &param, int index, ChrBuffer &out, int flags);

// Appends the text [start, end) unquoted as copyRest does; in the DOS form
// the text starts as if after a blank.
void copyTextRange(const char *start, const char *end, ChrBuffer &out, int flags);

// Writes the unquoted redirection name into `out` (at least length + 1
// bytes) and returns a pointer to the NUL written.
char *copyRedirectName(const Word &name, char *out);

// The unquoted redirection name as a string.
std::string redirectName(const Word &name);

} // namespace trelk
