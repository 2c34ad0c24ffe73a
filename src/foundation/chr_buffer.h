#pragma once
// Growable character buffers. Every text the shell builds is appended to one:
// ChrBuffer writes into storage the caller owns and never grows; StrBuffer
// grows on the heap. Running out of room is the one failure, CantExpand.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace trelk {

class ChrBuffer {
  public:
    class CantExpand {};

    // storage holds capacity + 1 bytes, so that the NUL always fits.
    ChrBuffer(char *storage, int capacity);
    ChrBuffer(const ChrBuffer &) = delete;
    ChrBuffer &operator=(const ChrBuffer &) = delete;

    // Makes room for at least `grow` more characters; returns the new
    // capacity, or a negative number when no room was made. The fixed
    // buffer cannot grow and throws CantExpand.
    virtual int expand(int grow);
    virtual ~ChrBuffer();

    ChrBuffer &operator<<(const char *s);
    ChrBuffer &operator<<(char c) {
        // One character early, so that the NUL after it always fits.
        if (len + 1 >= cap)
            return appendGrowing(c);
        buf[len++] = c;
        buf[len] = '\0';
        return *this;
    }
    ChrBuffer &operator<<(int v);
    ChrBuffer &append(const char *data, int n) {
        if (data == nullptr || n <= 0 || n > cap - len)
            return appendGrowing(data, n);
        std::memcpy(buf + len, data, static_cast<size_t>(n));
        len += n;
        buf[len] = '\0';
        return *this;
    }
    ChrBuffer &appendNumber(int v, int width, char fill);
    void clear();
    // Shortens the text to its first `length` characters.
    void truncate(int length);

    const char *text() const { return buf; }
    int length() const { return len; }
    int capacity() const { return cap; }

  protected:
    ChrBuffer(); // empty, over the shared empty string (heap-backed kinds)
    // The appends that must make room first (or append nothing).
    ChrBuffer &appendGrowing(char c);
    ChrBuffer &appendGrowing(const char *data, int n);
    bool ownsStorage() const { return buf != sharedEmpty(); }
    static char *sharedEmpty();

    char *buf;
    int len;
    int cap;
};

class StrBuffer : public ChrBuffer {
  public:
    StrBuffer() = default;
    ~StrBuffer() override;
    int expand(int grow) override;

    // Hands the text over as a heap string for the caller to free(), and
    // leaves the buffer empty. Null when the buffer is empty.
    char *release();
    // As release, but an empty buffer gives a fresh heap "".
    char *releaseNonNull();
};

// Owns a heap text that release() or a rewriting pass handed over, and
// frees it as they made it.
struct FreeText {
    void operator()(char *text) const { std::free(text); }
};
using HeapText = std::unique_ptr<char, FreeText>;

// Appends the next logical line of `in` (a line ending in ^ joins the next).
// True when a line ended by a newline was read; false at end of file.
bool readStreamLine(ChrBuffer &line, FILE *in);

// One command line into `line` (emptied first), read as readStreamLine
// reads it. A line too long for memory is reported (error 29) and the rest
// of it passed over: it comes as an empty line. True when a line ended by a
// newline was read.
bool readCommandLine(StrBuffer &line, FILE *in);

// Reads one logical line into array[0..size): a pointer to the NUL after the
// text, or null at end of file or when the line does not fit.
char *readLineInto(char *array, int size, FILE *in);

} // namespace trelk
