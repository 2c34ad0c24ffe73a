/*
 * Keeps recalled lines as a doubly linked list, reached from its newest entry. Each entry owns its
 * text, and room records the bytes allocated for it, which may exceed what the current text needs.
 * Entries are freed only by resetRecall, after which pointers from newestRecall() are no longer
 * valid.
 */
#include "state/recall_list.h"
#include "foundation/reset.h"

#include <cstdlib>
#include <cstring>

namespace trelk {

namespace {

RecallEntry *newest = nullptr;

char *copyText(const char *text, size_t n) {
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

} // namespace

RecallEntry *newestRecall() {
    return newest;
}

int appendRecall(const char *text) {
    auto *entry = static_cast<RecallEntry *>(std::malloc(sizeof(RecallEntry)));
    if (entry == nullptr)
        return -1;
    if (text == nullptr)
        text = "";
    size_t n = std::strlen(text) + 1;
    entry->text = copyText(text, n);
    // Nothing is linked yet, so a failure leaves the list as it was.
    if (entry->text == nullptr) {
        std::free(entry);
        return -1;
    }
    entry->room = n;
    entry->older = newest;
    entry->newer = nullptr;
    if (newest != nullptr)
        newest->newer = entry;
    newest = entry;
    return 0;
}

// The caller's recall position is cleared even when the append fails.
int addRecall(RecallEntry *&recallPos, const char *text, const char *currentLine) {
    recallPos = nullptr;
    return appendRecall(text != nullptr ? text : currentLine);
}

int replaceNewestRecall(const char *text) {
    if (newest == nullptr)
        return appendRecall(text);
    if (text == nullptr)
        text = "";
    size_t n = std::strlen(text) + 1;
    // Lines that follow one another are mostly of a size: the storage
    // already there takes the new text.
    if (n <= newest->room) {
        // memmove, since text may lie within this same storage. room stays unchanged, so a later
        // longer line can still fit.
        std::memmove(newest->text, text, n);
        return 0;
    }
    // Copied before the old text is freed, so a failed allocation keeps the old line.
    char *copy = copyText(text, n);
    if (copy == nullptr)
        return -1;
    std::free(newest->text);
    newest->text = copy;
    newest->room = n;
    return 0;
}

void resetRecall() {
    while (newest != nullptr) {
        RecallEntry *older = newest->older;
        std::free(newest->text);
        std::free(newest);
        newest = older;
    }
}
TRELK_RESET(Layer::command, resetRecall);

} // namespace trelk
