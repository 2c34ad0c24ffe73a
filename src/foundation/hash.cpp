#include "foundation/hash.h"

#include "foundation/multibyte.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace trelk {

namespace {
// String lookups hash at most this many bytes.
constexpr int KEY_LIMIT = 1000;
} // namespace

HashB::HashB(int count) : bucketCount(count > 0 ? count : 1) {}

// Values stay with their owners; the nodes and key copies are the table's.
HashB::~HashB() {
    clear(false);
}

void HashB::destroyValue(void *) {}

// Keys are hashed on their first KEY_LIMIT bytes at most, whether they come
// as strings or as slices, so that a long key is found both ways.
unsigned HashB::hashExact(const char *key, int limit) const {
    if (limit > KEY_LIMIT)
        limit = KEY_LIMIT;
    unsigned sum = 0;
    for (int i = 0; i < limit && key[i] != '\0'; ++i)
        sum += static_cast<unsigned char>(key[i]);
    return sum % static_cast<unsigned>(bucketCount);
}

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
    Node **link = &table[hashExact(key, KEY_LIMIT)];
    if (*link != nullptr && atTail) {
        while (*link != nullptr)
            link = &(*link)->next;
    } else {
        node->next = *link;
    }
    *link = node;
    return 0;
}

// The link that points at the matching node, or null. `slice` means the key
// is `limit` bytes long and not NUL-terminated.
HashB::Node **HashB::findNode(const char *key, int limit, bool slice) const {
    if (table == nullptr || (slice && limit <= 0))
        return nullptr;
    for (Node **link = &table[hashExact(key, limit)]; *link != nullptr; link = &(*link)->next) {
        const char *k = (*link)->key;
        if (k[0] != key[0])
            continue;
        if (slice ? (std::strlen(k) == static_cast<size_t>(limit) &&
                     std::memcmp(k, key, static_cast<size_t>(limit)) == 0)
                  : std::strcmp(k, key) == 0)
            return link;
    }
    return nullptr;
}

void *HashB::find(const char *key) const {
    Node **link = findNode(key, KEY_LIMIT, false);
    return link ? (*link)->value : nullptr;
}

void *HashB::findSlice(const Word &slice) const {
    Node **link = findNode(slice.start, slice.length, true);
    return link ? (*link)->value : nullptr;
}

void *HashB::findNoCase(const char *key) const {
    if (table == nullptr)
        return nullptr;
    char first = toLowerChar(key[0]);
    for (Node *n = table[hashNoCase(key, KEY_LIMIT)]; n != nullptr; n = n->next)
        if (n->key[0] == first && compareNoCase(n->key, key) == 0)
            return n->value;
    return nullptr;
}

void *HashB::findSliceNoCase(const Word &slice) const {
    if (table == nullptr || slice.length <= 0)
        return nullptr;
    char first = toLowerChar(slice.start[0]);
    for (Node *n = table[hashNoCase(slice.start, slice.length)]; n != nullptr; n = n->next)
        if (n->key[0] == first && std::strlen(n->key) == static_cast<size_t>(slice.length) &&
            compareNoCase(n->key, slice.start, slice.length) == 0)
            return n->value;
    return nullptr;
}

int HashB::removeNode(Node **link, bool destroy) {
    if (link == nullptr)
        return 1;
    Node *node = *link;
    *link = node->next;
    if (destroy)
        destroyValue(node->value);
    std::free(node);
    return 0;
}

int HashB::remove(const char *key, bool destroy) {
    return removeNode(findNode(key, KEY_LIMIT, false), destroy);
}

bool HashB::moveToFront(const char *key) {
    Node **link = findNode(key, KEY_LIMIT, false);
    if (link == nullptr)
        return false;
    Node *node = *link;
    Node **head = &table[hashExact(key, KEY_LIMIT)];
    if (link != head) {
        *link = node->next;
        node->next = *head;
        *head = node;
    }
    return true;
}

int HashB::removeSlice(const Word &slice, bool destroy) {
    return removeNode(findNode(slice.start, slice.length, true), destroy);
}

void HashB::clear(bool destroy) {
    if (table == nullptr)
        return;
    for (int i = 0; i < bucketCount; ++i)
        while (table[i] != nullptr)
            removeNode(&table[i], destroy);
    std::free(table);
    table = nullptr;
}

void NamedValueTable::assign(const char *name, const char *value) {
    // A record already there takes the new value, and goes where a new
    // record would: the listing order is the same as after a replacement.
    if (NamedValue *old = find(name)) {
        old->value = value; // out of memory, the old value stays
        moveToFront(name);
        return;
    }
    std::unique_ptr<NamedValue> record(new NamedValue{name, value});
    remove(name, true);
    if (insert(name, record.get()) != 0)
        throw std::bad_alloc();
    record.release();
}

const char *NamedValueTable::valueOf(const char *name) const {
    const NamedValue *record = find(name);
    return record ? record->value.c_str() : nullptr;
}

bool HashIterator::advanceFrom(int start) {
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
    if (node->next != nullptr) {
        node = node->next;
        return true;
    }
    return advanceFrom(bucket + 1);
}

} // namespace trelk
