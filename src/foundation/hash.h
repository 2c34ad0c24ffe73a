#pragma once
// Chained, string-keyed hash table. HashB holds the buckets and the
// algorithms; Hash<T> adds what removal does with a value. Lookups come by
// NUL-terminated key or by a Word slice of a command line, exact or ASCII
// case-blind. Keys of a table searched case-blind are stored in lower case.
//
// The buckets keep the order that listings show; names that pile into one
// chain (the bucket is the sum of the key's bytes) are found through an
// index beside them, so that a lookup, a removal or a replacement costs the
// same for a hundred keys as for a hundred thousand.

#include <memory>
#include <string>
#include <vector>

#include "foundation/word.h"

namespace trelk {

class HashIterator;

class HashB {
  public:
    struct Node {
        Node *next;
        char *key;
        void *value;
        Node **link;     // what points at this node: the bucket or the node before
        unsigned folded; // the index's hash of the key
        int bucket;
    };

    explicit HashB(int bucketCount);
    HashB(const HashB &) = delete;
    HashB &operator=(const HashB &) = delete;

    virtual void destroyValue(void *value);
    // Frees the nodes and key copies; values are never destroyed here.
    virtual ~HashB();

    // 0 on success, 1 when memory ran out. Existing keys are not replaced.
    int insert(const char *key, void *value, bool atTail = false);
    void *find(const char *key) const;
    void *findSlice(const Word &slice) const;
    void *findNoCase(const char *key) const;
    void *findSliceNoCase(const Word &slice) const;
    // 0 when an entry was removed, 1 when none matched.
    int remove(const char *key, bool destroy);
    int removeSlice(const Word &slice, bool destroy);
    // Moves the entry with exactly that key to the head of its bucket, where
    // insert puts a new key; false when there is none.
    bool moveToFront(const char *key);
    void clear(bool destroy);

    int buckets() const { return bucketCount; }
    // Bucket a key lands in (tests and the listing order rely on it).
    int bucketOf(const char *key) const;

  protected:
    // The entry with exactly that key, or null; and moving one found so to
    // the head of its bucket, as moveToFront does.
    Node *findEntry(const char *key) const;
    void moveToFront(Node *node);

  private:
    friend class HashIterator;
    enum class Match { EXACT, SLICE, NO_CASE, SLICE_NO_CASE };
    unsigned hashExact(const char *key, int limit) const;
    unsigned hashNoCase(const char *key, int limit) const;
    // The first node of the key's bucket, in chain order, that matches.
    Node *lookup(const char *key, int limit, Match how) const;
    Node **findNode(const char *key, int limit, bool slice) const;
    int removeNode(Node **link, bool destroy);
    void unlink(Node *node);
    bool addToIndex(Node *node);
    void dropFromIndex(Node *node);

    Node **table = nullptr;
    int bucketCount;
    std::vector<Node *> index; // open addressing by Node::folded; null is free
    size_t indexed = 0;
};

// `Free` is what removal with `destroy` does with a value.
template <typename T, typename Free = std::default_delete<T>> class Hash : public HashB {
  public:
    using HashB::HashB;
    void destroyValue(void *value) override { Free()(static_cast<T *>(value)); }

    int insert(const char *key, T *value, bool atTail = false) {
        return HashB::insert(key, value, atTail);
    }
    T *find(const char *key) const { return static_cast<T *>(HashB::find(key)); }
    T *findSlice(const Word &slice) const { return static_cast<T *>(HashB::findSlice(slice)); }
    T *findNoCase(const char *key) const { return static_cast<T *>(HashB::findNoCase(key)); }
    T *findSliceNoCase(const Word &slice) const {
        return static_cast<T *>(HashB::findSliceNoCase(slice));
    }
};

// A table that destroys its values when it goes.
template <typename T, typename Free = std::default_delete<T>>
class OwningHash : public Hash<T, Free> {
  public:
    using Hash<T, Free>::Hash;
    ~OwningHash() override { this->clear(true); }
};

// A name and its value, both owned: a shell variable, a remembered script.
struct NamedValue {
    std::string name;
    std::string value;
};

// Named values keyed by their names as stored.
class NamedValueTable : public OwningHash<NamedValue> {
  public:
    using OwningHash<NamedValue>::OwningHash;
    // Makes (name, value) the record of the name, in place of an older one.
    // Out of memory (std::bad_alloc), the older record stays.
    void assign(const char *name, const char *value);
    // The value stored for exactly that name, or null.
    const char *valueOf(const char *name) const;
};

// Visits every entry in bucket order, then chain order.
class HashIterator {
  public:
    bool first(const HashB &table);
    bool next();
    HashB::Node *current() const { return node; }
    const char *key() const { return node ? node->key : nullptr; }
    void *value() const { return node ? node->value : nullptr; }

  private:
    bool advanceFrom(int bucket);
    const HashB *owner = nullptr;
    HashB::Node *node = nullptr;
    int bucket = 0;
};

} // namespace trelk
