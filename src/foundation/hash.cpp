/*
 * Keeps string-keyed entries in two structures at once: chains under buckets, which fix the
 * listing order, and an open-addressed index on a case-folded hash, through which lookups go. A
 * node enters the index before its chain; removal takes it out of both before its block is freed.
 * Both structures share the same node blocks, so a change to one without the other leaves dangling
 * or unfindable entries. The bucket array exists only from the first insert until clear. The
 * iterator walks the chains and ignores the index.
 */
#include "foundation/hash.h"

#include "foundation/multibyte.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace trelk {

namespace {
// String lookups hash at most this many bytes.
constexpr int KEY_LIMIT = 1000;

// The index's hash: FNV-1a over the key's bytes in lower case, so that keys
// equal exactly or without regard to case land alike.
unsigned foldedHash(const char *key, int limit) {
    if (limit > KEY_LIMIT)
        limit = KEY_LIMIT;
    const CharTable &lower = lowerCaseTable();
    unsigned h = 2166136261u;
    for (int i = 0; i < limit && key[i] != '\0'; ++i) {
        // The cast keeps a byte above 127 from being sign-extended into the upper bits of the
        // hash.
        h ^= static_cast<unsigned char>(lower[key[i]]);
        h *= 16777619u;
    }
    return h;
}
} // namespace

// At least one bucket, because the hash functions take a remainder by this count.
HashB::HashB(int count) : bucketCount(count > 0 ? count : 1) {}

// Values stay with their owners; the nodes and key copies are the table's.
HashB::~HashB() {
    // A virtual call made here would reach only HashB's own destroyValue, which is why OwningHash
    // clears with destruction in its own destructor.
    clear(false);
}

void HashB::destroyValue(void *) {}

// Keys are hashed on their first KEY_LIMIT bytes at most, whether they come
// as strings or as slices, so that a long key is found both ways.
unsigned HashB::hashExact(const char *key, int limit) const {
    if (limit > KEY_LIMIT)
        limit = KEY_LIMIT;
    // A plain sum, so order does not count: with 10 buckets, "ab" and "ba" both give 97 + 98 = 195
    // and land in bucket 5.
    unsigned sum = 0;
    for (int i = 0; i < limit && key[i] != '\0'; ++i)
        sum += static_cast<unsigned char>(key[i]);
    return sum % static_cast<unsigned>(bucketCount);
}

// Agrees with the bucket stored in a node only if the key was inserted in lower case. With 10
// buckets a stored "AB" sits in bucket 1 (sum 131), while a blind search for it computes bucket 5
// (sum 195) and misses.
unsigned HashB::hashNoCase(const char *key, int limit) const {
    if (limit > KEY_LIMIT)
        limit = KEY_LIMIT;
    const CharTable &lower = lowerCaseTable();
    unsigned sum = 0;
    for (int i = 0; i < limit && key[i] != '\0'; ++i)
        sum += lower[key[i]];
    return sum % static_cast<unsigned>(bucketCount);
}

int HashB::bucketOf(const char *key) const {
    return static_cast<int>(hashExact(key, KEY_LIMIT));
}

// Duplicates are accepted: one put at the head hides the older entry from find, one put at the
// tail stays hidden behind it. On failure the value remains the caller's.
int HashB::insert(const char *key, void *value, bool atTail) {
    if (table == nullptr) {
        table = static_cast<Node **>(std::calloc(static_cast<size_t>(bucketCount), sizeof(Node *)));
        if (table == nullptr)
            return 1;
    }
    // The key's copy follows the node in the same block.
    size_t length = std::strlen(key);
    Node *node = static_cast<Node *>(std::malloc(sizeof(Node) + length + 1));
    if (node == nullptr)
        return 1;
    node->key = reinterpret_cast<char *>(node + 1);
    std::memcpy(node->key, key, length + 1);
    node->value = value;
    node->next = nullptr;
    node->folded = foldedHash(key, KEY_LIMIT);
    node->bucket = static_cast<int>(hashExact(key, KEY_LIMIT));
    // Growing the index is the last step that can fail. At this point no chain refers to the node,
    // so freeing it undoes the insert.
    if (!addToIndex(node)) {
        std::free(node);
        return 1;
    }
    Node **link = &table[node->bucket];
    if (*link != nullptr && atTail) {
        while (*link != nullptr)
            link = &(*link)->next;
    } else {
        // The old head is now pointed at by this node's next field, no longer by the bucket, and
        // its back link must say so.
        node->next = *link;
        if (node->next != nullptr)
            node->next->link = &node->next;
    }
    *link = node;
    node->link = link;
    return 0;
}

bool HashB::addToIndex(Node *node) {
    // The index stays at most half full, so probe loops always meet a free slot and end. With 64
    // slots the 32nd node still fits (2 * 32 = 64), and the 33rd doubles the index to 128. Sizes
    // stay powers of two, as the masks require.
    if (2 * (indexed + 1) > index.size()) {
        std::vector<Node *> larger;
        try {
            larger.assign(index.empty() ? 64 : 2 * index.size(), nullptr);
        } catch (const std::bad_alloc &) {
            return false;
        }
        const size_t mask = larger.size() - 1;
        // Nodes are placed anew from their stored hash, since the wider mask changes their home
        // slots. The old index remains intact until the swap.
        for (Node *n : index)
            if (n != nullptr) {
                size_t i = n->folded & mask;
                while (larger[i] != nullptr)
                    i = (i + 1) & mask;
                larger[i] = n;
            }
        index.swap(larger);
    }
    const size_t mask = index.size() - 1;
    size_t i = node->folded & mask;
    while (index[i] != nullptr)
        i = (i + 1) & mask;
    index[i] = node;
    ++indexed;
    return true;
}

void HashB::dropFromIndex(Node *node) {
    const size_t mask = index.size() - 1;
    size_t i = node->folded & mask;
    // The node must be in the index: the loop has no check for a free slot.
    while (index[i] != node)
        i = (i + 1) & mask;
    // Linear probing without markers: the nodes after the gap that would not
    // be found past it move into it.
    for (size_t j = (i + 1) & mask; index[j] != nullptr; j = (j + 1) & mask) {
        size_t home = index[j]->folded & mask;
        // True when the node's home lies after the gap, so that a probe for it never crosses the
        // gap. With the gap at 5 and a node at 7, home 6 stays and home 4 moves to 5. The second
        // form handles wrapping: gap 62, node at 1, home 63 stays.
        bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!between) {
            index[i] = index[j];
            i = j;
        }
    }
    index[i] = nullptr;
    --indexed;
}

HashB::Node *HashB::lookup(const char *key, int limit, Match how) const {
    // The bucket array can exist with an empty index, when the first insert failed on the index;
    // the mask below needs a nonzero size.
    if (table == nullptr || index.empty())
        return nullptr;
    const bool slice = how == Match::SLICE || how == Match::SLICE_NO_CASE;
    const bool blind = how == Match::NO_CASE || how == Match::SLICE_NO_CASE;
    if (slice && limit <= 0)
        return nullptr;
    const int bucket = static_cast<int>(blind ? hashNoCase(key, limit) : hashExact(key, limit));
    const char first = blind ? toLowerChar(key[0]) : key[0];
    auto matches = [&](const Node *n) {
        const char *k = n->key;
        if (n->bucket != bucket || k[0] != first)
            return false;
        // Equal lengths are required first, so memcmp stays within the stored key and "abc" does
        // not match a stored "abcd".
        if (slice && std::strlen(k) != static_cast<size_t>(limit))
            return false;
        if (blind)
            return slice ? compareNoCase(k, key, limit) == 0 : compareNoCase(k, key) == 0;
        return slice ? std::memcmp(k, key, static_cast<size_t>(limit)) == 0
                     : std::strcmp(k, key) == 0;
    };
    const unsigned folded = foldedHash(key, limit);
    const size_t mask = index.size() - 1;
    Node *found = nullptr;
    bool several = false;
    for (size_t i = folded & mask; index[i] != nullptr; i = (i + 1) & mask) {
        Node *n = index[i];
        if (n->folded == folded && matches(n)) {
            several = found != nullptr;
            found = n;
            if (several)
                break;
        }
    }
    // Probe order says nothing about chain order, so the index alone can settle only a single
    // match.
    if (!several)
        return found;
    // The same key more than once: the one nearest the front of the chain.
    for (Node *n = table[bucket]; n != nullptr; n = n->next)
        if (matches(n))
            return n;
    return nullptr;
}

// Works alike for the head and for inner nodes, because link addresses whichever pointer leads
// here. The node's own fields and its index slot are left as they were.
void HashB::unlink(Node *node) {
    *node->link = node->next;
    if (node->next != nullptr)
        node->next->link = node->link;
}

// The link that points at the matching node, or null. `slice` means the key
// is `limit` bytes long and not NUL-terminated.
HashB::Node **HashB::findNode(const char *key, int limit, bool slice) const {
    Node *node = lookup(key, limit, slice ? Match::SLICE : Match::EXACT);
    return node != nullptr ? node->link : nullptr;
}

void *HashB::find(const char *key) const {
    Node *node = lookup(key, KEY_LIMIT, Match::EXACT);
    return node ? node->value : nullptr;
}

void *HashB::findSlice(const Word &slice) const {
    Node *node = lookup(slice.start, slice.length, Match::SLICE);
    return node ? node->value : nullptr;
}

void *HashB::findNoCase(const char *key) const {
    Node *node = lookup(key, KEY_LIMIT, Match::NO_CASE);
    return node ? node->value : nullptr;
}

void *HashB::findSliceNoCase(const Word &slice) const {
    Node *node = lookup(slice.start, slice.length, Match::SLICE_NO_CASE);
    return node ? node->value : nullptr;
}

int HashB::removeNode(Node **link, bool destroy) {
    if (link == nullptr)
        return 1;
    // Fetched before unlinking, after which *link already leads to the following node.
    Node *node = *link;
    unlink(node);
    dropFromIndex(node);
    if (destroy)
        destroyValue(node->value);
    std::free(node);
    return 0;
}

int HashB::remove(const char *key, bool destroy) {
    return removeNode(findNode(key, KEY_LIMIT, false), destroy);
}

HashB::Node *HashB::findEntry(const char *key) const {
    return lookup(key, KEY_LIMIT, Match::EXACT);
}

void HashB::moveToFront(Node *node) {
    Node **head = &table[node->bucket];
    if (node->link != head) {
        unlink(node);
        // The node was not first, so the bucket still has a head after unlinking and next cannot
        // be null. The index needs no change, as the hash stays the same.
        node->next = *head;
        node->next->link = &node->next;
        *head = node;
        node->link = head;
    }
}

bool HashB::moveToFront(const char *key) {
    Node *node = findEntry(key);
    if (node == nullptr)
        return false;
    moveToFront(node);
    return true;
}

int HashB::removeSlice(const Word &slice, bool destroy) {
    return removeNode(findNode(slice.start, slice.length, true), destroy);
}

void HashB::clear(bool destroy) {
    if (table == nullptr)
        return;
    for (int i = 0; i < bucketCount; ++i)
        while (Node *node = table[i]) {
            // The bucket moves on before the node is freed. Back links and index are not kept up
            // meanwhile, so destroyValue must not use this table.
            table[i] = node->next;
            if (destroy)
                destroyValue(node->value);
            std::free(node);
        }
    std::free(table);
    table = nullptr;
    // Swapping with an empty vector gives the memory back, and the empty index makes the next
    // insert start again at 64 slots.
    std::vector<Node *>().swap(index);
    indexed = 0;
}

void NamedValueTable::assign(const char *name, const char *value) {
    // A record already there takes the new value, and goes where a new
    // record would: the listing order is the same as after a replacement.
    if (Node *node = findEntry(name)) {
        static_cast<NamedValue *>(node->value)->value = value; // out of memory, the old value stays
        moveToFront(node);
        return;
    }
    // The record belongs to this pointer until insert succeeds; if it fails, the throw frees the
    // record.
    std::unique_ptr<NamedValue> record(new NamedValue{name, value});
    if (insert(name, record.get()) != 0)
        throw std::bad_alloc();
    record.release();
}

const char *NamedValueTable::valueOf(const char *name) const {
    // The returned text belongs to the record and lasts only until that value is reassigned or the
    // entry removed.
    const NamedValue *record = find(name);
    return record ? record->value.c_str() : nullptr;
}

bool HashIterator::advanceFrom(int start) {
    // Stays null when no bucket from start on has an entry, which makes further calls of next
    // return false.
    node = nullptr;
    if (owner == nullptr || owner->table == nullptr)
        return false;
    for (bucket = start; bucket < owner->bucketCount; ++bucket)
        if ((node = owner->table[bucket]) != nullptr)
            return true;
    return false;
}

bool HashIterator::first(const HashB &table) {
    owner = &table;
    return advanceFrom(0);
}

bool HashIterator::next() {
    if (node == nullptr)
        return false;
    // Reads the current node, so that entry must not be removed before the iterator has moved past
    // it.
    if (node->next != nullptr) {
        node = node->next;
        return true;
    }
    return advanceFrom(bucket + 1);
}

} // namespace trelk
