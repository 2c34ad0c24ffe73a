#include "state/variables.h"

#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace trelk {

namespace {

unsigned changes = 0;
unsigned sizeChanges = 0;
unsigned promptChanges = 0;

// The first byte decides before any comparison: most names set line after
// line are neither.
bool isSizeName(const char *upper) {
    return (upper[0] == 'C' && std::strcmp(upper, "COLUMNS") == 0) ||
           (upper[0] == 'L' && std::strcmp(upper, "LINES") == 0);
}

bool isPromptName(const char *upper) {
    return (upper[0] == 'T' && std::strcmp(upper, "TRELKPROMPT") == 0) ||
           (upper[0] == 'P' && std::strcmp(upper, "PROMPT") == 0);
}

NamedValueTable &table() {
    // Never destroyed: the shell ends with it.
    static NamedValueTable &variables = *new NamedValueTable(256);
    return variables;
}

// Upper-cased copy of a name. A double-byte character is copied whole: its
// second byte may look like a lower-case letter. A short name (every name
// the shell itself looks up) is copied on the stack, a long one on the heap.
class UpperName {
  public:
    explicit UpperName(const char *name) {
        // Without a lower-case letter the name is its own upper-cased form
        // (the names the shell looks up itself are written so).
        const char *p = name;
        while (*p && !(*p >= 'a' && *p <= 'z'))
            ++p;
        if (*p == '\0') {
            upper = name;
            return;
        }
        size_t length = std::strlen(name);
        if (length < sizeof small) {
            char *out = small;
            for (const char *p = name; *p;) {
                int n = charLength(p);
                *out++ = n == 1 ? toUpperChar(*p) : *p;
                if (n == 2)
                    *out++ = p[1];
                p += n;
            }
            *out = '\0';
            upper = small;
            return;
        }
        for (const char *p = name; *p;) {
            int n = charLength(p);
            if (n == 1)
                large << toUpperChar(*p);
            else
                large.append(p, n);
            p += n;
        }
        upper = large.text();
    }
    UpperName(const UpperName &) = delete;
    UpperName &operator=(const UpperName &) = delete;
    const char *text() const { return upper; }

  private:
    char small[64];
    StrBuffer large;
    const char *upper;
};

} // namespace

const LocalVar *findShellVariable(const char *name) {
    UpperName key(name);
    return table().find(key.text());
}

const char *getShellVariable(const char *name) {
    UpperName key(name);
    return table().valueOf(key.text());
}

const char *getVariable(const char *name) {
    UpperName key(name);
    const char *upper = key.text();
    if (const char *value = table().valueOf(upper))
        return value;
    return platform::getEnv(upper);
}

void setVariable(const char *name, const char *value) {
    ++changes;
    UpperName key(name);
    const char *upper = key.text();
    if (isSizeName(upper))
        ++sizeChanges;
    else if (isPromptName(upper))
        ++promptChanges;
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

unsigned sizeVariablesGeneration() {
    return sizeChanges;
}

unsigned promptVariablesGeneration() {
    return promptChanges;
}

void resetVariables() {
    ++changes;
    ++sizeChanges;
    ++promptChanges;
    table().clear(true);
}
TRELK_RESET(Layer::command, resetVariables);

} // namespace trelk
