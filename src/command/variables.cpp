#include "command/variables.h"

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

#include <cstdlib>
#include <cstring>

namespace trelk {

namespace {

unsigned changes = 0;

Hash<LocalVar> &table() {
    static OwningHash<LocalVar> variables(256);
    return variables;
}

// Upper-cased copy of a name; the buffer owns it. A double-byte character
// is copied whole: its second byte may look like a lower-case letter.
const char *upperName(StrBuffer &copy, const char *name) {
    for (const char *p = name; *p;) {
        int n = charLength(p);
        if (n == 1)
            copy << toUpperChar(*p);
        else
            copy.append(p, n);
        p += n;
    }
    return copy.text();
}

char *duplicate(const char *text) {
    char *copy = strdup(text ? text : "");
    if (copy == nullptr)
        throw ChrBuffer::CantExpand();
    return copy;
}

} // namespace

LocalVar::LocalVar(const char *n, const char *v) : name(duplicate(n)), value(nullptr) {
    try {
        value = duplicate(v);
    } catch (...) {
        std::free(name);
        throw;
    }
}

LocalVar::~LocalVar() {
    std::free(name);
    std::free(value);
}

const LocalVar *findShellVariable(const char *name) {
    StrBuffer key;
    return table().find(upperName(key, name));
}

const char *getShellVariable(const char *name) {
    const LocalVar *var = findShellVariable(name);
    return var ? var->value : nullptr;
}

const char *getVariable(const char *name) {
    StrBuffer key;
    const char *upper = upperName(key, name);
    if (LocalVar *var = table().find(upper))
        return var->value;
    return std::getenv(upper);
}

void setVariable(const char *name, const char *value) {
    ++changes;
    StrBuffer key;
    const char *upper = upperName(key, name);
    if (value == nullptr) {
        table().remove(upper, true);
        return;
    }
    LocalVar *var = new LocalVar(upper, value);
    table().remove(upper, true);
    if (table().insert(upper, var) != 0) {
        delete var;
        throw ChrBuffer::CantExpand();
    }
}

const Hash<LocalVar> &variableTable() {
    return table();
}

unsigned variablesGeneration() {
    return changes;
}

void resetVariables() {
    ++changes;
    table().clear(true);
}

} // namespace trelk
