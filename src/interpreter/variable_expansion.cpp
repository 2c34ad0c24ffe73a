#include "interpreter/variable_expansion.h"
#include "foundation/chr_buffer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/line_writer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "platform/paths.h"
#include "state/variables.h"

namespace trelk {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Either separator becomes the host's own.
char nativeSeparator(char c) {
    return platform::isPathSeparator(c) ? platform::PATH_SEPARATOR : c;
}

// Start of the file-name part: after the last \, / or :.
char *fileNamePart(char *value) {
    char *name = value;
    for (char *p = value; *p; p += charLength(p))
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    return name;
}

// The last dot of the file-name part, or null.
char *extensionOf(char *name) {
    char *dot = nullptr;
    for (char *p = name; *p; p += charLength(p))
        if (*p == '.')
            dot = p;
    return dot;
}

// Everything the scan carries from one character to the next. The line's
// own characters are syntax; every value that goes in is data, written so
// that the later passes, the lexer and the commands read it back as that
// text (only its blanks still separate words and its wildcards stay wild).
struct Scan {
    const char *p;
    StrBuffer &out;
    LineWriter line{out};
    bool inDouble = false;
    bool inSingle = false;
    char previous = ' '; // the start of the line starts a word
    int command = 0;     // where the current command starts in out

    bool unquoted() const { return !inDouble && !inSingle; }
    bool atWordStart() const { return unquoted() && isBlank(previous); }

    // Appends the character at p (a double-byte pair whole) and steps over it.
    void copyChar() {
        int n = charLength(p);
        line.syntax(p, n);
        if (n == 1 && unquoted() && previous != '^' && std::strchr("&|(", *p) != nullptr)
            command = out.length();
        previous = *p;
        p += n;
    }

    // let reads its words as file names are read, carets as text: a value
    // that needs anything goes in quotes there.
    bool inLet() const {
        const char *c = out.text() + command;
        const char *e = out.text() + out.length();
        while (c < e && isBlank(*c))
            ++c;
        return e - c > 3 && (c[0] | 0x20) == 'l' && (c[1] | 0x20) == 'e' && (c[2] | 0x20) == 't' &&
               isBlank(c[3]);
    }

    static int dataFlags(bool splitAtBlanks) {
        int flags = LineWriter::KEEP_WILDCARDS | (splitAtBlanks ? LineWriter::SPLIT_AT_BLANKS : 0);
        if (opt::backquote)
            flags |= LineWriter::DOUBLE_BACKQUOTES |
                     (opt::single_quote ? LineWriter::ESCAPE_SINGLE_QUOTES : 0);
        return flags;
    }

    // Appends a value; the line goes on at p.
    void value(const char *text, int n, bool splitAtBlanks) {
        // A lead byte left without its trail byte at the end of the value
        // goes, as nothing of the line may complete it.
        const char *last = lastChar(text, n);
        if (last != nullptr && isLoneLeadByte(last, text + n))
            --n;
        if (n <= 0)
            return; // an unset or empty value leaves nothing, not an empty word
        int before = out.length();
        if (inSingle && opt::single_quote && opt::backquote) {
            singleQuoted(text, n);
        } else if (line.data(text, n,
                             dataFlags(splitAtBlanks) | (inLet() ? LineWriter::PREFER_QUOTES : 0),
                             *p == '%' ? '\0' : *p) &&
                   *p == '"') {
            // The value's quoted stretch took the place of the line's quote.
            ++p;
            inDouble = !inDouble;
        }
        if (out.length() > before)
            previous = *lastChar(out.text() + before, out.length() - before);
        else if (out.length() < before)
            previous = out.length() > 0 ? out.text()[out.length() - 1] : ' ';
    }

    // Inside single quotes, which the back-quote pass turns into double ones
    // and where a back-quote is text: a single quote of the value closes
    // them, goes in escaped and opens them again.
    void singleQuoted(const char *text, int n) {
        const char *e = text + n;
        for (const char *q = text; q < e;) {
            int len = charLength(q, e);
            if (len == 1 && *q == '\'')
                line.syntax("'^''", 4);
            else if (len == 1 && *q == '`')
                line.syntax("``", 2);
            else
                line.syntax(q, len);
            q += len;
        }
    }

    // The rest of the line after an unclosed % can be a variable's name.
    static bool plainName(const char *p) {
        for (; *p; ++p)
            if (!isAsciiAlnum(*p) && *p != '_' && !(*p == ':' && isAsciiAlnum(p[1]) && !p[2]))
                return false;
        return true;
    }

    void percent();
    void dots();
    bool tilde();
};

// `%NAME%`, `%NAME` at the end of the line, or `%%`. A % that nothing
// closes stays as it is unless a plain name follows it to the end of the
// line: it takes no blank and no terminator.
void Scan::percent() {
    if (!std::strchr(p + 1, '%') && !plainName(p + 1)) {
        copyChar();
        return;
    }
    ++p;
    StrBuffer name;
    while (*p && *p != '%') {
        int n = charLength(p);
        if (n == 2)
            name.append(p, 2);
        else
            name << (*p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p);
        p += n;
    }
    if (*p == '%')
        ++p;
    if (name.length() == 0) {
        line.syntax('%');
        previous = '%';
        return;
    }
    StrBuffer text;
    expand_percent_name(name.text(), text);
    value(text.text(), text.length(), true);
}

// Three or more dots at a word start: n dots, n - 1 parent steps.
void Scan::dots() {
    ++p;
    const char step[2] = {'.', '.'};
    line.syntax(step, 2);
    ++p;
    while (*p == '.') {
        line.syntax(platform::PATH_SEPARATOR);
        line.syntax(step, 2);
        ++p;
    }
    // The blank before the dots stays the previous character.
}

// `~` at a word start (the caller checked). False when the line is done.
bool Scan::tilde() {
    if (p[1] == ':') {
        ++p;
        const char *ini = getVariable("SYSTEM_INI");
        char drive = (ini && *ini) ? *ini : '?';
        value(&drive, 1, false);
    } else {
        ++p;
        const char *home = getVariable("HOME");
        // The home directory is one directory name, blanks and all.
        if (home)
            value(home, static_cast<int>(std::strlen(home)), false);
        if (isAsciiAlnum(*p) || charLength(p) == 2) {
            // ~name: the directory name beside the home directory.
            const char sep = nativeSeparator(static_cast<char>(opt::complete_tail_slash));
            const char sibling[4] = {sep, '.', '.', sep};
            value(sibling, 4, false);
        }
    }
    if (!opt::slash_to_backslash_after_tilda)
        return true;
    // The rest of the word as the lexer will cut it: a quoted stretch holds
    // blanks, and its quotes count for the scan that goes on after it.
    while (*p && (!isBlank(*p) || !unquoted())) {
        if (*p == '^' && unquoted() && p[1] != '\0') {
            copyChar();
            copyChar();
            continue;
        }
        if (*p == '"' && !inSingle)
            inDouble = !inDouble;
        else if (*p == '\'' && opt::single_quote && !inDouble)
            inSingle = !inSingle;
        if (charLength(p) == 1) {
            char c = nativeSeparator(*p);
            line.syntax(c);
            previous = c;
            ++p;
        } else {
            copyChar();
        }
    }
    return *p != '\0';
}

} // namespace

char *path_modifier(char *value, char letter) {
    char *name = fileNamePart(value);
    switch (letter) {
    case 'h':
    case 'H':
        *name = '\0';
        return value;
    case 't':
    case 'T':
        return name;
    case 'r':
    case 'R':
        if (char *dot = extensionOf(name))
            *dot = '\0';
        return value;
    case 'e':
    case 'E':
        if (char *dot = extensionOf(name))
            return dot;
        return name + std::strlen(name);
    default:
        return nullptr;
    }
}

void expand_percent_name(const char *name, ChrBuffer &out) {
    const char *colon = nullptr;
    for (const char *p = name; *p; p += charLength(p))
        if (*p == ':')
            colon = p;
    if (colon && colon[1] != '\0' && colon[2] == '\0') {
        std::string variable(name, static_cast<size_t>(colon - name));
        const char *value = getVariable(variable.c_str());
        if (!value)
            return;
        std::string copy(value);
        if (const char *modified = path_modifier(&copy[0], colon[1])) {
            out << modified;
            return;
        }
    }
    out << getVariable(name);
}

const char *handOnVariables(const char *line, char **owned) {
    *owned = nullptr;
    if (line == nullptr || *line == '\0')
        return nullptr;
    // Every character the pass acts on (a trail byte that equals one only
    // costs a copy): a leading @, %, ; and ~ anywhere, and a run of dots.
    if (*line != '@' && std::strpbrk(line, "%;~") == nullptr &&
        (std::strchr(line, '.') == nullptr || std::strstr(line, "...") == nullptr))
        return line;
    *owned = expand_variables(line);
    return *owned;
}

char *expand_variables(const char *line) {
    if (!line)
        return nullptr;
    StrBuffer out;
    out.expand(static_cast<int>(std::strlen(line)) + 100);
    Scan s{line, out};
    if (*s.p == '@')
        ++s.p;
    while (*s.p) {
        const char c = *s.p;
        if (c == '"') {
            if (!s.inSingle)
                s.inDouble = !s.inDouble;
            s.copyChar();
        } else if (c == '\'' && opt::single_quote) {
            if (!s.inDouble)
                s.inSingle = !s.inSingle;
            s.copyChar();
        } else if (c == '%' && !s.inDouble) {
            s.percent();
        } else if (c == ';') {
            if (opt::semicolon && s.atWordStart())
                s.line.syntax('&');
            s.line.syntax(';');
            ++s.p;
        } else if (c == '.' && opt::dots && s.atWordStart() && s.p[1] == '.' && s.p[2] == '.') {
            s.dots();
        } else if (c == '~' && opt::tilda_home && s.atWordStart() &&
                   (platform::isPathSeparator(s.p[1]) || opt::tilda_without_root)) {
            if (!s.tilde())
                break;
        } else {
            s.copyChar();
        }
    }
    return out.release();
}

} // namespace trelk
