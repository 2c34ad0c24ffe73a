#include "foundation/chr_buffer.h"

#include "foundation/messages.h"
#include "foundation/multibyte.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace trelk {

namespace {
// Never written (it lies in read-only storage): every write first finds
// cap <= 0 and expands, and an empty append writes nothing.
const char emptyText[1] = {'\0'};
} // namespace

char *ChrBuffer::sharedEmpty() {
    return const_cast<char *>(emptyText);
}

// The text starts empty whatever the storage held before.
ChrBuffer::ChrBuffer(char *storage, int capacity) : buf(storage), len(0), cap(capacity) {
    if (buf != nullptr && cap >= 0)
        buf[0] = '\0';
}

ChrBuffer::ChrBuffer() : buf(sharedEmpty()), len(0), cap(-1) {}

ChrBuffer::~ChrBuffer() = default;

int ChrBuffer::expand(int) {
    throw CantExpand();
}

ChrBuffer &ChrBuffer::operator<<(const char *s) {
    if (s == nullptr)
        return *this;
    size_t n = std::strlen(s);
    if (n == 0) // after release cap is 0 over the shared empty string
        return *this;
    if (n > static_cast<size_t>(INT_MAX - 200) - static_cast<size_t>(len))
        throw CantExpand();
    int l = static_cast<int>(n);
    if (len + l > cap && expand(len + l - cap + 100) < 0)
        return *this;
    std::memcpy(buf + len, s, n + 1);
    len += l;
    return *this;
}

ChrBuffer &ChrBuffer::appendGrowing(char c) {
    if (len + 1 >= cap && expand(100) < 0)
        return *this;
    buf[len++] = c;
    buf[len] = '\0';
    return *this;
}

ChrBuffer &ChrBuffer::operator<<(int v) {
    static const char digits[] = "0123456789";
    long long magnitude = v;
    if (magnitude < 0) {
        *this << '-';
        magnitude = -magnitude;
    }
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = digits[magnitude % 10];
        magnitude /= 10;
    } while (magnitude > 0);
    while (n > 0)
        *this << tmp[--n];
    return *this;
}

ChrBuffer &ChrBuffer::appendGrowing(const char *data, int n) {
    if (data == nullptr || n <= 0)
        return *this;
    if (n > INT_MAX - 200 - len)
        throw CantExpand();
    if (len + n > cap && expand(len + n - cap + 100) < 0)
        throw CantExpand();
    std::memcpy(buf + len, data, static_cast<size_t>(n));
    len += n;
    buf[len] = '\0';
    return *this;
}

ChrBuffer &ChrBuffer::appendNumber(int v, int width, char fill) {
    long long magnitude = v < 0 ? -static_cast<long long>(v) : v;
    int digits = 1;
    for (long long m = magnitude; m >= 10; m /= 10)
        ++digits;
    // The fill comes before the sign, even when it is the digit 0.
    for (int pad = width - digits - (v < 0 ? 1 : 0); pad > 0; --pad)
        *this << fill;
    return *this << v;
}

void ChrBuffer::clear() {
    len = 0;
    if (cap > 0)
        buf[0] = '\0';
}

void ChrBuffer::truncate(int length) {
    if (length < 0 || length >= len)
        return;
    len = length;
    buf[len] = '\0';
}

StrBuffer::~StrBuffer() {
    if (ownsStorage())
        std::free(buf);
}

int StrBuffer::expand(int grow) {
    // Steps of at least 100, and at least the size already held, so that a
    // text built a character at a time is copied a bounded number of times.
    // A growth below one would leave no room for the NUL (or cut the text).
    if (grow < 1)
        grow = 1;
    if (cap > grow)
        grow = cap;
    if (grow > INT_MAX - 2 - cap)
        throw CantExpand();
    int newCap = cap + grow;
    void *p = ownsStorage() ? std::realloc(buf, static_cast<size_t>(newCap) + 1)
                            : std::malloc(static_cast<size_t>(newCap) + 1);
    if (p == nullptr)
        throw CantExpand();
    if (!ownsStorage())
        static_cast<char *>(p)[0] = '\0';
    buf = static_cast<char *>(p);
    cap = newCap;
    return cap;
}

char *StrBuffer::release() {
    if (len == 0)
        return nullptr;
    char *text = buf;
    // Only room worth giving back is given back: a pass keeps a hundred
    // bytes spare, and the texts handed over mostly live for one line.
    constexpr int WORTH_SHRINKING = 1024;
    if (cap - len > WORTH_SHRINKING)
        if (void *shrunk = std::realloc(buf, static_cast<size_t>(len) + 1))
            text = static_cast<char *>(shrunk);
    buf = sharedEmpty();
    len = 0;
    cap = 0;
    return text;
}

char *StrBuffer::releaseNonNull() {
    if (char *text = release())
        return text;
    char *empty = static_cast<char *>(std::malloc(1));
    if (empty == nullptr)
        throw CantExpand();
    empty[0] = '\0';
    return empty;
}

namespace {

// Reads a stream as text: a CR right before a newline belongs to the line
// end, as in the files written on the shell's home system. The shell has one
// thread, so the stream is read without taking its lock for every byte.
class TextReader {
  public:
    explicit TextReader(FILE *stream) : in(stream) {}
    int get() {
        int c = held;
        if (c == NOTHING)
            c = getc_unlocked(in);
        held = NOTHING;
        if (c == '\r') {
            int next = getc_unlocked(in);
            if (next == '\n')
                return '\n';
            held = next;
        }
        return c;
    }
    // Reads on while the characters are plain text (no line end, CR,
    // caret, lead byte or end of file), handing each to `take`; the first
    // other one is kept for get.
    template <typename Take> void plainRun(Take take) {
        if (held != NOTHING)
            return;
        int c;
        while ((c = getc_unlocked(in)) != EOF && c != '\n' && c != '\r' && c != '^' &&
               !isLeadByte(static_cast<char>(c)))
            take(static_cast<char>(c));
        held = c;
    }
    // A character read ahead goes back to the stream for the next reader.
    ~TextReader() {
        if (held != NOTHING && held != EOF)
            ungetc(held, in);
    }

  private:
    static constexpr int NOTHING = -2;
    FILE *in;
    int held = NOTHING;
};

// Collects the characters of a line and hands them to the buffer in runs:
// a buffer append costs more than a byte stored here.
class LineCollector {
  public:
    explicit LineCollector(ChrBuffer &line) : line(line) {}
    void put(char c) {
        if (n == static_cast<int>(sizeof run))
            flush();
        run[n++] = c;
    }
    void flush() {
        if (n > 0)
            line.append(run, n);
        n = 0;
    }

  private:
    ChrBuffer &line;
    char run[256];
    int n = 0;
};

} // namespace

bool readStreamLine(ChrBuffer &line, FILE *in) {
    TextReader text(in);
    LineCollector out(line);
    bool afterLead = false;
    int ahead = 0; // a character already read after a caret
    for (;;) {
        if (ahead == 0 && !afterLead)
            text.plainRun([&out](char c) { out.put(c); });
        int c = ahead ? ahead : text.get();
        ahead = 0;
        if (c == EOF) {
            out.flush();
            return false;
        }
        if (c == '\n') {
            out.flush();
            return true;
        }
        if (afterLead) {
            afterLead = false;
            out.put(static_cast<char>(c));
            continue;
        }
        if (c == '^') {
            int next = text.get();
            if (next == '\n') {
                // Joined line: the first character after it is taken as it is.
                int first = text.get();
                if (first == EOF) {
                    out.flush();
                    return false;
                }
                out.put(static_cast<char>(first));
                afterLead = isLeadByte(static_cast<char>(first));
                continue;
            }
            // Anything else after the caret is read as usual.
            out.put('^');
            if (next == EOF) {
                out.flush();
                return false;
            }
            ahead = next;
            continue;
        }
        afterLead = isLeadByte(static_cast<char>(c));
        out.put(static_cast<char>(c));
    }
}

bool readCommandLine(StrBuffer &line, FILE *in) {
    line.clear();
    try {
        return readStreamLine(line, in);
    } catch (const ChrBuffer::CantExpand &) {
        reportError(ERR_MEMORY, "trelk");
        line.clear();
        int c;
        while ((c = std::getc(in)) != EOF && c != '\n') {
        }
        return c != EOF;
    }
}

char *readLineInto(char *array, int size, FILE *in) {
    if (size < 1)
        return nullptr;
    array[0] = '\0';
    ChrBuffer line(array, size - 1);
    try {
        if (!readStreamLine(line, in))
            return nullptr;
    } catch (ChrBuffer::CantExpand &) {
        return nullptr;
    }
    return array + line.length();
}

} // namespace trelk
