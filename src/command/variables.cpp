#include "command/variables.h"

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"

#include <cstdlib>

namespace trelk {

namespace {

unsigned changes = 0;

NamedValueTable &table() {
    static NamedValueTable variables(256);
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

} // namespace

const LocalVar *findShellVariable(const char *name) {
    StrBuffer key;
    return table().find(upperName(key, name));
}

const char *getShellVariable(const char *name) {
    StrBuffer key;
    return table().valueOf(upperName(key, name));
}

const char *getVariable(const char *name) {
    StrBuffer key;
    const char *upper = upperName(key, name);
    if (const char *value = table().valueOf(upper))
        return value;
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
    table().assign(upper, value);
}

const NamedValueTable &variableTable() {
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
