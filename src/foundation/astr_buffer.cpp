#include "foundation/astr_buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace trelk {

namespace {
constexpr int MAX_OWNERS = 127; // the count is a signed byte
}

int AStrBuffer::expand(int grow) {
    if (grow < 1) // no room for the NUL otherwise
        grow = 1;
    if (grow > INT_MAX - 3 - cap)
        throw CantExpand();
    int newCap = cap + grow;
    size_t size = static_cast<size_t>(newCap) + 2;
    char *fresh;
    if (!ownsStorage()) {
        fresh = static_cast<char *>(std::malloc(size));
        if (fresh == nullptr)
            throw CantExpand();
        fresh[1] = '\0';
    } else if (*block() > 1) {
        fresh = static_cast<char *>(std::malloc(size));
        if (fresh == nullptr)
            throw CantExpand();
        --*block();
        std::memcpy(fresh + 1, buf, static_cast<size_t>(len) + 1);
    } else {
        fresh = static_cast<char *>(std::realloc(block(), size));
        if (fresh == nullptr)
            throw CantExpand();
    }
    fresh[0] = 1;
    buf = fresh + 1;
    cap = newCap;
    return cap;
}

AStrBuffer::~AStrBuffer() {
    // A block is dropped whenever one exists, also after clear(): counting a
    // share only while text is held would leak an emptied block.
    if (ownsStorage())
        releaseShare(block());
}

char *AStrBuffer::share() {
    if (len == 0)
        return nullptr;
    if (*block() >= MAX_OWNERS) {
        // No room in the count: the new owner gets a block of its own.
        char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(len) + 2));
        if (copy == nullptr)
            throw CantExpand();
        copy[0] = 1;
        std::memcpy(copy + 1, buf, static_cast<size_t>(len) + 1);
        return copy;
    }
    ++*block();
    return block();
}

void AStrBuffer::releaseShare(char *block) {
    if (block != nullptr && --*block <= 0)
        std::free(block);
}

} // namespace trelk
