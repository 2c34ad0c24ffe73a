#include "command/history_list.h"
#include "foundation/multibyte.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command/saved_history.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/reset.h"
#include "platform/file_status.h"
#include "platform/terminal_settings.h"
#include "state/recall_list.h"

namespace trelk {

namespace {

// Walking towards older entries ends here; its text is null.
history_entry sentinel = {nullptr, nullptr, nullptr};
history_entry *newest = &sentinel;
int entryCount = 0;

bool allBlank(const char *text) {
    while (isBlank(*text))
        ++text;
    return *text == '\0';
}

// The entries with their texts, packed one after another into blocks that
// go together when the history is cleared: a line costs its bytes alone,
// with no allocation of its own. An entry too long to share a block gets a
// block of its own, behind the one being filled.
struct EntryBlock {
    EntryBlock *previous;
    size_t size, used;
};
EntryBlock *blocks = nullptr;
constexpr size_t ENTRY_BLOCK_SIZE = 64 * 1024;
// The first block is small and each next one twice the last, up to
// ENTRY_BLOCK_SIZE: a run of a line or two (trelk -c) takes no more memory
// than those lines need.
constexpr size_t FIRST_BLOCK_SIZE = 2 * 1024;
size_t nextBlockSize = FIRST_BLOCK_SIZE;
constexpr size_t ENTRY_ALIGN = alignof(history_entry) > alignof(EntryBlock) ? alignof(history_entry)
                                                                            : alignof(EntryBlock);
constexpr size_t roundUp(size_t n) {
    return (n + ENTRY_ALIGN - 1) & ~(ENTRY_ALIGN - 1);
}

// Room for `bytes`, or null when memory is short.
void *entryRoom(size_t bytes) {
    bytes = roundUp(bytes);
    EntryBlock *block = blocks;
    if (block == nullptr || block->size - block->used < bytes) {
        const size_t header = roundUp(sizeof(EntryBlock));
        const bool alone = bytes > ENTRY_BLOCK_SIZE / 4;
        const size_t size = alone ? header + bytes : std::max(nextBlockSize, header + bytes);
        block = static_cast<EntryBlock *>(std::malloc(size));
        if (block == nullptr)
            return nullptr;
        block->size = size;
        block->used = header;
        if (!alone && nextBlockSize < ENTRY_BLOCK_SIZE)
            nextBlockSize *= 2;
        if (alone && blocks != nullptr) {
            block->previous = blocks->previous;
            blocks->previous = block;
        } else {
            block->previous = blocks;
            blocks = block;
        }
    }
    void *room = reinterpret_cast<char *>(block) + block->used;
    block->used += bytes;
    return room;
}

void freeEntryBlocks() {
    while (blocks != nullptr) {
        EntryBlock *previous = blocks->previous;
        std::free(blocks);
        blocks = previous;
    }
    nextBlockSize = FIRST_BLOCK_SIZE;
}

// Links a copy of text[0..n) in as the newest entry; false when memory is
// short. Entry and text share one piece of a block.
bool store(const char *text, size_t n) {
    if (n > SIZE_MAX - sizeof(history_entry) - ENTRY_BLOCK_SIZE)
        return false;
    auto *entry = static_cast<history_entry *>(entryRoom(sizeof(history_entry) + n + 1));
    if (entry == nullptr)
        return false;
    entry->text = reinterpret_cast<char *>(entry + 1);
    std::memcpy(entry->text, text, n);
    entry->text[n] = '\0';
    entry->older = newest;
    entry->newer = nullptr;
    newest->newer = entry;
    newest = entry;
    ++entryCount;
    return true;
}

// One line of a history file: the text two characters after the first colon,
// up to the newline. Null when the line carries no entry.
const char *entryOfLine(const char *line, int length, size_t *textLength) {
    const char *colon = static_cast<const char *>(std::memchr(line, ':', length));
    if (colon == nullptr)
        return nullptr;
    int after = length - static_cast<int>(colon + 1 - line);
    if (after <= 1)
        return nullptr;
    const char *text = colon + 2;
    const char *stop = static_cast<const char *>(std::memchr(text, '\n', line + length - text));
    size_t n = static_cast<size_t>((stop != nullptr ? stop : line + length) - text);
    // An entry is a C string: it ends at a NUL byte of the file.
    const char *nul = static_cast<const char *>(std::memchr(text, '\0', n));
    *textLength = nul != nullptr ? static_cast<size_t>(nul - text) : n;
    return text;
}

// Reads one line, its newline included, into `line`; false at end of file.
// A line too long for memory is passed over and read as an empty one.
bool readRawLine(StrBuffer &line, FILE *in) {
    line.clear();
    char chunk[1024];
    int n = 0;
    int c = EOF;
    bool any = false;
    try {
        while ((c = std::getc(in)) != EOF) {
            any = true;
            chunk[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
            if (n == static_cast<int>(sizeof chunk)) {
                line.append(chunk, n);
                n = 0;
            }
        }
        line.append(chunk, n);
    } catch (ChrBuffer::CantExpand &) {
        line.clear();
        // The newline may have been read already: the next line is kept.
        while (c != '\n' && c != EOF)
            c = std::getc(in);
    }
    return any;
}

} // namespace

void history_add(const char *line) {
    if (line == nullptr || allBlank(line))
        return;
    if (store(line, std::strlen(line))) {
        replaceNewestRecall(line);
        saveHistoryLine(line, entryCount);
    }
}

const char *history_from_oldest(int n) {
    if (entryCount == 0 || n > entryCount)
        return nullptr;
    if (n < 1)
        n = 1;
    // Numbers never change, so walk from whichever end is nearer.
    history_entry *e;
    if (n - 1 <= entryCount - n) {
        e = sentinel.newer;
        for (int i = 1; i < n; ++i)
            e = e->newer;
    } else {
        e = newest;
        for (int i = entryCount; i > n; --i)
            e = e->older;
    }
    return e->text;
}

const char *history_from_newest(int k) {
    if (k < 0 || k >= entryCount)
        return nullptr;
    history_entry *e = newest;
    for (int i = 0; i < k; ++i)
        e = e->older;
    return e->text;
}

const char *history_find_prefix(const char *text, int length) {
    for (history_entry *e = newest; e != &sentinel; e = e->older) {
        if (length <= 0 ? e->text[0] == '\0' : std::strncmp(e->text, text, length) == 0)
            return e->text;
    }
    return nullptr;
}

const char *history_find_substring(const char *text) {
    for (history_entry *e = newest; e != &sentinel; e = e->older)
        if (std::strstr(e->text, text) != nullptr)
            return e->text;
    return nullptr;
}

int history_load(const char *fileName) {
    FILE *in = platform::openFile(fileName, "r");
    if (in == nullptr)
        return -1;
    StrBuffer line;
    while (readRawLine(line, in)) {
        size_t n;
        const char *text = entryOfLine(line.text(), line.length(), &n);
        if (text != nullptr && store(text, n))
            appendRecall(newest->text);
    }
    std::fclose(in);
    return 0;
}

void history_load_text(const char *text, size_t size) {
    const char *end = text + size;
    for (const char *line = text; line < end;) {
        const char *stop = static_cast<const char *>(std::memchr(line, '\n', end - line));
        const char *next = stop != nullptr ? stop + 1 : end;
        size_t n;
        const char *entry = entryOfLine(line, static_cast<int>(next - line), &n);
        if (entry != nullptr && store(entry, n))
            appendRecall(newest->text);
        line = next;
    }
}

void history_clear() {
    freeEntryBlocks();
    newest = &sentinel;
    sentinel.newer = nullptr;
    entryCount = 0;
}

int history_count() {
    return entryCount;
}

namespace {

// The text as a terminal may be given it: bytes 1 to 31 as a caret and the
// byte plus 64, and in UTF-8 the controls from U+0080 to U+009F (U+009B is
// a one-character ESC [) as question marks.
void appendShown(std::string &out, const char *text) {
    const bool utf8 = utf8Characters();
    const char *end = text + std::strlen(text);
    for (const char *p = text; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        unsigned codePoint = 0;
        if (c < 32) {
            out += '^';
            out += static_cast<char>(c + 64);
        } else if (utf8 && c == 0xC2 && decodeUtf8(p, end, &codePoint) == 2 && codePoint < 0xA0) {
            out += '?';
            ++p;
        } else {
            out += static_cast<char>(c);
        }
    }
}

} // namespace

void put_caret_string(const char *text, FILE *stream) {
    if (!platform::isTerminal(stream)) {
        std::fputs(text, stream);
        return;
    }
    std::string shown;
    appendShown(shown, text);
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

void appendCaretString(std::string &out, const char *text, bool terminal) {
    if (!terminal) {
        out += text;
        return;
    }
    appendShown(out, text);
}

const history_entry *history_newest() {
    return newest == &sentinel ? nullptr : newest;
}

void resetHistory() {
    history_clear();
}
TRELK_RESET(Layer::command, resetHistory);

} // namespace trelk
