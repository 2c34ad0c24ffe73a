#include "builtins/echo_set.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "command/builtin_table.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "state/variables.h"

namespace trelk {

namespace {

// ------------------------------------------------------------------- echo

// What a caret followed by a letter writes; 0 for letters without a meaning.
char caretControl(char letter) {
    switch (letter) {
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'v':
        return '\v';
    case 'r':
        return '\r';
    case 'f':
        return '\f';
    case 'a':
        return '\a';
    case 'e':
        return '\x1b';
    case 'q':
        return '"';
    default:
        return 0;
    }
}

// The batch-file forms `echo on` and `echo off`: the one word on or off, in
// any case, and nothing else (`echo one` and `echo offline` are text).
bool isEchoSwitch(const Parameter &param) {
    if (param.argc != 2)
        return false;
    const Word &w = param.words[1];
    return (w.length == 2 && compareNoCase(w.start, "ON", 2) == 0) ||
           (w.length == 3 && compareNoCase(w.start, "OFF", 3) == 0);
}

// Where the text of echo ends: the redirection that follows it outside
// quotes (`<`, `>`, `1>`, `2>`).
bool startsRedirection(const char *p, const char *end) {
    if (*p == '<' || *p == '>')
        return true;
    return (*p == '1' || *p == '2') && p + 1 < end && p[1] == '>';
}

// ------------------------------------------------------------------- set

// The elements of a list such as PATH in order, each kept once.
class PathList {
  public:
    PathList() {
        const char *value = getVariable("HOME");
        hasHome = value != nullptr;
        home = hasHome ? value : "";
    }

    // Appends the element, a leading `~` expanded, unless the list holds it
    // already. Expanded first, so that ~/bin and the HOME/bin already in the
    // list are one element, not two.
    void addElement(const char *text, int length) {
        std::string element = expandTilde(std::string(text, static_cast<size_t>(length)));
        if (!keys.insert(keyOf(element)).second)
            return;
        total += element.size() + 1;
        elements.push_back(std::move(element));
    }

    // Adds every non-empty entry of a path list.
    void addEntries(const char *list) {
        platform::forEachListEntry(list, [&](const char *entry, std::size_t length) {
            if (length > 0)
                addElement(entry, static_cast<int>(length));
            return false;
        });
    }

    // Appends the elements joined by the separator.
    void joinList(std::string &out, char separator) const {
        out.reserve(out.size() + total);
        for (size_t i = 0; i < elements.size(); ++i) {
            if (i > 0)
                out += separator;
            out += elements[i];
        }
    }

  private:
    // Equal file names give equal keys: compared as the host compares them.
    static std::string keyOf(const std::string &element) {
        if (!platform::FILE_NAMES_FOLD_CASE)
            return element;
        std::string key;
        for (const char *p = element.c_str(); *p;) {
            int n = charLength(p);
            if (n == 2)
                key.append(p, 2);
            else
                key += toUpperChar(*p);
            p += n;
        }
        return key;
    }

    // `~` alone is HOME, `~/rest` and `~\rest` are HOME and the rest, `~name`
    // is the sibling HOME/../name; separators in what follows HOME are the
    // host's own. Without HOME the element stays as it is.
    std::string expandTilde(const std::string &element) const {
        if (element[0] != '~' || !hasHome)
            return element;
        std::string out = home;
        const char *rest = element.c_str() + 1;
        if (*rest != '\0' && !platform::isPathSeparator(*rest)) {
            out += platform::PATH_SEPARATOR;
            out += "..";
            out += platform::PATH_SEPARATOR;
        }
        for (const char *p = rest; *p;) {
            int n = charLength(p);
            if (n == 1 && platform::isPathSeparator(*p))
                out += platform::PATH_SEPARATOR;
            else
                out.append(p, static_cast<size_t>(n));
            p += n;
        }
        return out;
    }

    std::vector<std::string> elements;
    std::unordered_set<std::string> keys;
    size_t total = 0; // the lengths of the elements plus one each
    bool hasHome;     // HOME (as the list was made) is set
    std::string home;
};

// Removes the variable; 0, or -1 when there was none.
int unsetEnvironment(const std::string &name) {
    return platform::unsetEnv(name.c_str());
}

// Sets NAME=value (readName has upper-cased the name); an empty value
// removes it. 0, or -1 when the environment refuses the entry.
int setEnvironment(const std::string &name, const std::string &value) {
    if (value.empty()) {
        unsetEnvironment(name);
        return 0;
    }
    return platform::setEnv(name.c_str(), value.c_str());
}

enum NameEnd { NAME_ASSIGN, NAME_APPEND, NAME_DECLINED, NAME_FAILED };

// Reads the variable name at p (advanced past the `=` or `+=`). The name is
// upper-cased; double-byte characters are kept as they are.
NameEnd readName(const char *&p, const char *end, std::string &name, int &result) {
    for (;;) {
        if (p >= end || *p == '\0' || *p == '>')
            return NAME_DECLINED;
        bool afterBlanks = false;
        if (isBlank(*p)) {
            while (p < end && isBlank(*p))
                ++p;
            if (p >= end || *p == '\0' || *p == '>')
                return NAME_DECLINED;
            afterBlanks = true;
        }
        if (*p == '<') {
            reportError(ERR_INPUT_REDIRECT, "set");
            result = 1;
            return NAME_FAILED;
        }
        if (*p == '+' && p + 1 < end && p[1] == '=') {
            p += 2;
            return NAME_APPEND;
        }
        if (*p == '=') {
            ++p;
            return NAME_ASSIGN;
        }
        if (afterBlanks) {
            reportError(ERR_BAD_VARIABLE_NAME, name.c_str());
            result = 2;
            return NAME_FAILED;
        }
        int n = charLength(p, end);
        if (n == 2)
            name.append(p, 2);
        else
            name += toUpperChar(*p);
        p += n;
    }
}

// Reads the value from p up to end or to a redirection outside quotes,
// where *stop is left (at end when there is none). A value that begins with
// a double quote treats quotes as syntax (dropped; two in a row are one
// literal quote); any other value keeps its quotes. A caret takes the next
// character literally. Blanks at the end that were neither quoted nor
// escaped go.
std::string readValue(const char *p, const char *end, const char **stop) {
    // Most values hold none of what is read specially (a caret, a quote, a
    // redirection mark, a double-byte character): those are taken as they
    // stand, up to their last blank, in one piece.
    const char *plainEnd = p;
    while (plainEnd < end && *plainEnd != '\0' && *plainEnd != '^' && *plainEnd != '"' &&
           *plainEnd != '<' && *plainEnd != '>' && !isLeadByte(*plainEnd))
        ++plainEnd;
    if (plainEnd == end || *plainEnd == '\0') {
        *stop = plainEnd;
        while (plainEnd > p && isBlank(plainEnd[-1]))
            --plainEnd;
        return std::string(p, static_cast<size_t>(plainEnd - p));
    }
    std::string value;
    const bool quotesAreSyntax = *p == '"';
    bool inQuotes = false;
    size_t kept = 0; // the value up to here stays whole
    while (p < end && *p != '\0') {
        int n = charLength(p, end);
        if (n == 2) {
            value.append(p, 2);
            p += 2;
            kept = value.size();
            continue;
        }
        char c = *p;
        if (c == '^') {
            ++p;
            if (p >= end || *p == '\0')
                break;
            int m = charLength(p, end);
            value.append(p, static_cast<size_t>(m));
            p += m;
            kept = value.size();
            continue;
        }
        if (!inQuotes && startsRedirection(p, end))
            break;
        if (c == '"' && quotesAreSyntax) {
            if (p + 1 < end && p[1] == '"') {
                value += '"';
                p += 2;
                kept = value.size();
            } else {
                inQuotes = !inQuotes;
                ++p;
            }
            continue;
        }
        if (c == '"')
            inQuotes = !inQuotes;
        value += c;
        ++p;
        if (inQuotes || !isBlank(c))
            kept = value.size();
    }
    value.resize(kept);
    *stop = p;
    return value;
}

} // namespace

int echoCommand(FILE *, Parameter &param) {
    FILE *out = commandOutput(param, nullptr);
    if (out == nullptr)
        return 1; // reported; the text went nowhere
    if (param.argc < 2) {
        std::fputc('\n', out);
        return 0;
    }
    const char *p = param.words[1].start;
    const char *end = param.end;
    if (isEchoSwitch(param))
        return 0;
    // Blanks at the end of the text that are neither quoted nor escaped are
    // left out: the rewriting of the line puts one after the last word and
    // one before each redirection, and they are no part of what the user
    // asked to see.
    std::string text;
    size_t kept = 0;
    bool inQuotes = false;
    while (p < end && *p != '\0') {
        int n = charLength(p, end);
        if (n == 2) {
            text.append(p, 2);
            p += 2;
            kept = text.size();
            continue;
        }
        char c = *p;
        if (c == '^') {
            ++p;
            if (p >= end || *p == '\0')
                break; // a caret at the very end writes nothing
            char e = *p;
            if (e == 'c') {
                // The output ends here, without the newline.
                std::fwrite(text.data(), 1, text.size(), out);
                std::fflush(out);
                return 0;
            }
            if (char control = caretControl(e)) {
                text += control;
                ++p;
            } else if (isAsciiDigit(e)) {
                // Up to four digits, read as octal; 8 and 9 count as digits.
                int value = 0;
                for (int digits = 0; digits < 4 && p < end && isAsciiDigit(*p); ++digits, ++p)
                    value = value * 8 + (*p - '0');
                text += static_cast<char>(static_cast<unsigned char>(value));
            } else {
                int m = charLength(p, end);
                text.append(p, static_cast<size_t>(m));
                p += m;
            }
            kept = text.size();
            continue;
        }
        if (!inQuotes && startsRedirection(p, end))
            break;
        if (c == '"') {
            if (p + 1 < end && p[1] == '"') {
                text += '"';
                p += 2;
                kept = text.size();
            } else {
                inQuotes = !inQuotes;
                ++p;
            }
            continue;
        }
        text += c;
        ++p;
        if (inQuotes || !isBlank(c))
            kept = text.size();
    }
    text.resize(kept);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}

int lechoCommand(FILE *, Parameter &param) {
    // Always the shell's own output: it shows the words, redirections aside.
    for (int i = 0; i < param.argc; ++i)
        std::printf("[%.*s] ", param.words[i].length, param.words[i].start);
    std::putchar('\n');
    return 0;
}

int setCommand(FILE *, Parameter &param) {
    if (param.argc < 2)
        return RESULT_DECLINED;
    const char *p = param.words[1].start;
    const char *end = param.end;
    std::string name;
    int result = 0;
    NameEnd kind = readName(p, end, name, result);
    if (kind == NAME_DECLINED)
        return RESULT_DECLINED;
    if (kind == NAME_FAILED)
        return result;
    if (name.empty()) {
        // `set =x`: there is no variable to set.
        reportError(ERR_BAD_VARIABLE_NAME, "set");
        return 2;
    }
    while (p < end && isBlank(*p))
        ++p;
    if (p >= end || *p == '\0') {
        if (kind == NAME_ASSIGN)
            unsetEnvironment(name);
        return 0;
    }
    const char *stop = end;
    std::string value = readValue(p, end, &stop);
    // Standard error back where it was, however set ends.
    struct ErrorsBack {
        int saved = -1;
        ~ErrorsBack() { restoreErrors(saved); }
    } errorsBack;
    if (stop < end && *stop != '\0') {
        // The rest is the command's redirection, which set takes as every
        // other built-in does: its files are made (empty) before anything
        // is set, and its messages go where 2> says.
        if (*stop == '<') {
            reportError(ERR_INPUT_REDIRECT, "set");
            return 1;
        }
        if (redirectErrors(param, &errorsBack.saved) != 0 || commandOutput(param, "set") == nullptr)
            return 1;
    }
    if (kind == NAME_APPEND) {
        PathList list;
        list.addEntries(value.c_str());
        list.addEntries(getVariable(name.c_str()));
        value.clear();
        list.joinList(value, platform::LIST_SEPARATOR);
    }
    if (setEnvironment(name, value) != 0) {
        // Refused: with it in the environment no program would start.
        reportError(ERR_BAD_PARAMETER, "set", name.c_str());
        return 1;
    }
    return 0;
}

} // namespace trelk
