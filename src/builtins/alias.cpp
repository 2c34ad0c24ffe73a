#include "builtins/alias.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "command/alias_table.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"

namespace trelk {

namespace {

// The end of the text to define from: blanks before the command's end are
// not part of the value (the canonical form of a command ends in one), but a
// blank escaped by a caret is.
const char *trimmedEnd(const char *start, const char *end) {
    while (end > start && isBlank(end[-1])) {
        int carets = 0;
        for (const char *q = end - 2; q >= start && *q == '^'; --q)
            ++carets;
        if (carets % 2 == 1)
            break;
        --end;
    }
    return end;
}

int listAliases(Parameter &param, bool sourceForm) {
    FILE *out = commandOutput(param, "alias");
    if (out == nullptr)
        return 1;
    HashIterator it;
    for (bool more = it.first(aliasTable()); more; more = it.next()) {
        const Alias *a = static_cast<const Alias *>(it.value());
        if (!sourceForm) {
            std::fprintf(out, "%s=\"%s\"\n", a->name(), a->value);
            continue;
        }
        // Doubled quotes read back as one, so the line recreates the value.
        std::fprintf(out, "alias %s=\"", a->name());
        for (const char *v = a->value; *v != '\0'; ++v) {
            if (*v == '"')
                std::fputc('"', out);
            std::fputc(*v, out);
        }
        std::fputs("\"\n", out);
    }
    std::fflush(out);
    return 0;
}

int showAlias(Parameter &param, const char *name) {
    FILE *out = commandOutput(param, "alias");
    if (out == nullptr)
        return 1;
    if (const Alias *a = aliasTable().find(name)) {
        std::fprintf(out, "%s=\"%s\"\n", a->name(), a->value);
        std::fflush(out);
    }
    return 0;
}

// Copies one character of [p, end) to *out; returns its length.
int copyChar(char *&out, const char *p, const char *end) {
    int n = charLength(p, end);
    std::memcpy(out, p, static_cast<size_t>(n));
    out += n;
    return n;
}

} // namespace

int aliasCommand(FILE *, Parameter &param) {
    if (param.argc < 2)
        return listAliases(param, false);
    const Word &first = param.words[1];
    if (first.length >= 2 && first.start[0] == '-' && first.start[1] == 's')
        return listAliases(param, true);

    const char *p = first.start;
    const char *end = trimmedEnd(p, param.end);
    AliasRecord record(Alias::allocate(static_cast<std::size_t>(end - p)));
    if (!record)
        return -1;

    char *out = record->storage();
    while (p < end && !isBlank(*p) && *p != '=')
        p += copyChar(out, p, end);
    *out++ = '\0';
    bool endedByBlank = p < end && *p != '=';
    if (p < end && *p == '=')
        ++p;
    while (p < end && isBlank(*p))
        ++p;
    // "alias NAME =" with nothing after the = shows NAME, as "alias NAME=" does.
    if (endedByBlank && p + 1 == end && *p == '=')
        ++p;
    if (p >= end)
        return showAlias(param, record->name());

    char *value = out;
    while (p < end) {
        if (*p == '"') {
            if (p + 1 < end && p[1] == '"') {
                *out++ = '"';
                p += 2;
                continue;
            }
            if (++p >= end)
                break;
        }
        p += copyChar(out, p, end);
    }
    *out = '\0';
    record->value = value;
    storeAlias(std::move(record));
    return 0;
}

int unaliasCommand(FILE *, Parameter &param) {
    if (param.argc < 2)
        return 0;
    const Word &name = param.words[1];
    if (aliasTable().removeSlice(name, true) == 0)
        return 0;
    StrBuffer buffer;
    copyArgument(param, 1, buffer, 0);
    reportError(ERR_NO_SUCH_ALIAS, "unalias", buffer.text());
    return 1;
}

} // namespace trelk
