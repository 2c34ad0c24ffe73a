#include "interpreter/script_launch.h"
#include "foundation/chr_buffer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "command/builtin_table.h"
#include "command/groups.h"
#include "command/launch_direct.h"
#include "command/line_writer.h"
#include "files/program_search.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/word.h"
#include "interpreter/script_cache.h"
#include "platform/drives.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "state/variables.h"

namespace trelk {

namespace {

struct CloseFile {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, CloseFile>;

// Printable in the marked-header sense: plain ASCII text.
bool isPrintable(int c) {
    return c >= 0x20 && c < 0x7f;
}

const char *const CLOSE_PREFIX = "/C /F ";

// Reads a file as text mode does: CR LF comes as one newline.
int textChar(FILE *f) {
    int c = std::getc(f);
    if (c == '\r') {
        int next = std::getc(f);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            std::ungetc(next, f);
    }
    return c;
}

char convert(char c, int mode) {
    if ((mode & WORD_TO_SLASH) && c == '\\')
        return '/';
    if ((mode & WORD_TO_NATIVE) && platform::isPathSeparator(c))
        return platform::PATH_SEPARATOR;
    return c;
}

// A lone & ends the command with a background start; &&, &; and >& do not.
bool isBackground(const char *p) {
    while (*p) {
        if (*p == '"') {
            const char *close = std::strchr(p + 1, '"');
            if (!close)
                return false;
            p = close + 1;
        } else if (*p == '>' && p[1] == '&') {
            p += 2;
        } else if (*p == '^' && p[1] != '\0') {
            p += 1 + charLength(p + 1);
        } else if (*p == '|') {
            return false;
        } else if (*p == '&') {
            ++p;
            while (isBlank(*p))
                ++p;
            return *p != '&' && *p != ';';
        } else {
            p += charLength(p);
        }
    }
    return false;
}

// The final path component's extension is ".class".
bool isJavaClass(const char *word, int length) {
    const char *dot = nullptr;
    for (const char *p = word; p < word + length; p += charLength(p, word + length)) {
        if (*p == '\\' || *p == '/' || *p == ':')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return dot && word + length - dot == 6 && compareNoCase(dot, ".class", 6) == 0;
}

// The path of a script found along SCRIPTPATH, backslashes made slashes,
// as one word of text: nothing in a directory's name means anything to the
// processor. The interpreter opens the script itself and knows nothing of
// drive letters: it gets the host path.
// True when the path left a quoted name open for the quote at `next`.
bool appendScriptPath(LineWriter &line, const char *shellPath, char next) {
    char host[platform::MAX_PATH_LENGTH];
    const char *path = shellPath;
    if (platform::translatePath(shellPath, host, sizeof host) == platform::PATH_OK)
        path = host;
    std::string text;
    for (const char *p = path; *p;) {
        int n = charLength(p);
        if (n == 1)
            text += convert(*p, WORD_TO_SLASH);
        else
            text.append(p, 2);
        p += n;
    }
    return line.data(text.data(), static_cast<int>(text.size()), LineWriter::PREFER_QUOTES, next);
}

// The interpreter command of a `#!` line: its words, one blank apart, each
// only text, then the blank before the script path. The program named by a
// `#!` line is a host path; the processor reads its command word as a path
// of the shell, which a current drive would claim, so it gets the shell's
// form of it.
void appendInterpreter(ChrBuffer &out, const char *interpreter, const char *path) {
    LineWriter line(out);
    bool first = true;
    for (const char *p = interpreter;;) {
        while (isBlank(*p))
            ++p;
        if (*p == '\0')
            break;
        const char *start = p;
        while (*p != '\0' && !isBlank(*p))
            ++p;
        std::string word(start, static_cast<size_t>(p - start));
        char shell[platform::MAX_PATH_LENGTH];
        if (first && word[0] == '/' &&
            platform::shellPathOf(word.c_str(), shell, sizeof shell) == platform::PATH_OK)
            word = shell;
        first = false;
        line.data(word.data(), static_cast<int>(word.size()), 0, ' ');
        line.syntax(' ');
    }
    appendScriptPath(line, path, ' ');
}

bool isBuiltinWord(const char *word, int length) {
    Word slice;
    slice.start = word;
    slice.length = length;
    return findBuiltin(slice) != nullptr;
}

// Rewrites one command starting at p (after its leading blanks); returns
// where its terminator (or the end of the line) is.
const char *rewriteCommand(const char *p, StrBuffer &out) {
    // A group is the processor's to run, as typed: nothing in it starts in
    // the background or through an interpreter from here.
    GroupError groupError;
    if (*p == '(') {
        if (const char *close = scanGroups(p + 1, true, &groupError)) {
            out.append(p, static_cast<int>(close + 1 - p));
            return copy_rest(out, close + 1);
        }
    }
    StrBuffer word;
    const char *afterWord = copy_word(word, p, WORD_STOP_AT_BLANK);
    if (word.length() == 0) // an empty command has nothing to start
        return copy_rest(out, p);

    // A built-in runs inside the shell: there is nothing to start in the
    // background, and a start prefix would hand the whole line (an `exit`
    // among it) to the processor.
    const bool builtin = isBuiltinWord(p, static_cast<int>(afterWord - p));
    bool close = false;
    if ((opt::amp_start || opt::amp_detach) && !builtin && isBackground(p)) {
        out << (opt::amp_detach ? "detach " : "start ");
        close = !opt::amp_detach && opt::auto_close;
    }

    if (!opt::script) {
        if (close && application_type(word.text()) == 2)
            out << CLOSE_PREFIX;
        out << word.text();
        return copy_rest(out, afterWord);
    }

    if (builtin) {
        copy_word(out, p, WORD_STOP_AT_BLANK | WORD_TO_NATIVE);
        return copy_rest(out, afterWord);
    }

    if (isJavaClass(word.text(), word.length())) {
        out << "java ";
        const char *options = getVariable("JAVAOPT");
        if (options && *options)
            out << options << ' ';
        out.append(word.text(), word.length() - 6);
        out << ' ';
        return copy_rest(out, afterWord);
    }

    char path[platform::MAX_PATH_LENGTH];
    const char *scriptPath = getVariable("SCRIPTPATH");
    int code = find_program_into(word.text(), scriptPath, path, sizeof path);
    rememberFoundProgram(word.text(), scriptPath, code, path);
    // A remembered interpreter only for the very script it was read from:
    // a word no longer found, or found as another file, is looked at afresh.
    if (opt::script_cache && code == PROGRAM_OTHER) {
        if (const char *interpreter = scriptCacheFind(word.text(), path)) {
            if (opt::debug)
                reportText("Script cache hit");
            if (close)
                out << CLOSE_PREFIX;
            appendInterpreter(out, interpreter, path);
            return copy_rest(out, afterWord);
        }
    }

    if (code == PROGRAM_COM) {
        if (HeapText tmpl{read_marked_header(path)}) {
            StrBuffer rest;
            const char *end = copy_rest(rest, afterWord);
            expand_header_template(out, tmpl.get(), path, rest.text());
            return end;
        }
    } else if (code == PROGRAM_OTHER && !(opt::script_cache && scriptCacheKnownPlain(path))) {
        if (HeapText interpreter{read_shebang(path)}) {
            if (close)
                out << CLOSE_PREFIX;
            appendInterpreter(out, interpreter.get(), path);
            out << ' ';
            const char *end = copy_rest(out, afterWord);
            if (opt::script_cache)
                scriptCacheRemember(word.text(), interpreter.get(), path);
            return end;
        }
        if (opt::script_cache)
            scriptCacheRememberPlain(path);
    }
    if (close && (application_type(word.text()) == 2 || code == PROGRAM_CMD))
        out << CLOSE_PREFIX;
    copy_word(out, p, WORD_STOP_AT_BLANK | WORD_TO_NATIVE);
    return copy_rest(out, afterWord);
}

} // namespace

const char *copy_word(ChrBuffer &out, const char *text, int mode) {
    // Everything but a converted separator is copied as it stands, so the
    // text goes out in runs between the characters that change.
    const char *p = text;
    const char *run = p;
    while (*p && *p != '&' && *p != '|') {
        // Letters and most marks: nothing to look at but the next byte.
        unsigned char u = static_cast<unsigned char>(*p);
        if (u > '>' && u != '\\' && u != '^' && u != '|' && !isLeadByte(*p)) {
            ++p;
            continue;
        }
        if ((mode & WORD_STOP_AT_BLANK) && isBlank(*p))
            break;
        if (*p == '"') {
            const char *close = std::strchr(p + 1, '"');
            p = close ? close + 1 : p + std::strlen(p);
        } else if (*p == '^' && p[1] != '\0') {
            p += 1 + charLength(p + 1);
        } else if (*p == '>' && p[1] == '&') {
            p += 2;
        } else if (charLength(p) == 2) {
            p += 2;
        } else {
            char c = convert(*p, mode);
            if (c != *p) {
                out.append(run, static_cast<int>(p - run));
                out << c;
                run = p + 1;
            }
            ++p;
        }
    }
    out.append(run, static_cast<int>(p - run));
    return p;
}

const char *copy_rest(ChrBuffer &out, const char *text) {
    return copy_word(out, text, 0);
}

char *read_shebang(const char *path) {
    // Most programs are no scripts, and their first two bytes tell: a small
    // buffer of its own spares the stream a block-sized one and the status
    // call that sizes it. It outlives the stream.
    char head[256];
    File f{platform::openFile(path, "r")};
    if (!f)
        return nullptr;
    std::setvbuf(f.get(), head, _IOFBF, sizeof head);
    if (textChar(f.get()) != '#' || textChar(f.get()) != '!')
        return nullptr;
    StrBuffer line;
    int c = textChar(f.get());
    if (c == '/') {
        if (const char *drive = getVariable("SCRIPTDRIVE")) {
            const char *colon = std::strchr(drive, ':');
            line.append(drive, colon ? static_cast<int>(colon - drive)
                                     : static_cast<int>(std::strlen(drive)));
            line << ':';
        }
    }
    // A NUL ends the line as well: the command is a C string.
    for (; c != EOF && c != '\n' && c != '\0'; c = textChar(f.get()))
        line << convert(static_cast<char>(c), WORD_TO_NATIVE);
    return line.releaseNonNull();
}

char *read_marked_header(const char *path) {
    static const char SIGNATURE[] = "soshdr/Qarn";
    static const char COMMENTS[] = "#;%:'";
    constexpr int TEMPLATE_LINE = 14;

    File f{platform::openFile(path, "r")};
    if (!f)
        return nullptr;
    FILE *in = f.get();
    int c;
    while ((c = textChar(in)) != '\n')
        if (!isPrintable(c))
            return nullptr;

    for (int line = 1; line < TEMPLATE_LINE; ++line) {
        c = textChar(in);
        if (c == EOF || !std::strchr(COMMENTS, c))
            return nullptr;
        if (line == 1)
            for (const char *s = SIGNATURE; *s; ++s)
                if (textChar(in) != *s)
                    return nullptr;
        while ((c = textChar(in)) != '\n')
            if (!isPrintable(c))
                return nullptr;
    }

    c = textChar(in);
    if (c == EOF || !std::strchr(COMMENTS, c))
        return nullptr;
    StrBuffer tmpl;
    while ((c = textChar(in)) != EOF && c != '\n' && c != '\0')
        tmpl << static_cast<char>(c);
    return tmpl.releaseNonNull();
}

void expand_header_template(ChrBuffer &out, const char *tmpl, const char *path,
                            const char *arguments) {
    // The template is the script's own syntax; the path goes in as text
    // written for where the template puts it, in quotes or not.
    LineWriter line(out);
    for (const char *p = tmpl; *p;) {
        int n = charLength(p);
        if (n == 2 || *p != '%') {
            line.syntax(p, n);
            p += n;
            continue;
        }
        switch (p[1]) {
        case '\0':
            line.syntax('%');
            return;
        case '0':
            if (appendScriptPath(line, path, p[2]))
                ++p; // the template's quote after %0 joins the path's
            break;
        case '@':
            line.syntax(arguments);
            break;
        case '%':
            line.syntax('%');
            break;
        default:
            line.syntax(p, 1 + charLength(p + 1));
            p += charLength(p + 1) - 1;
            break;
        }
        p += 2;
    }
}

int application_type(const char *name) {
    int type = platform::applicationType(name);
    return type < 0 ? -1 : (type & 7);
}

namespace {

// Whether the pass gives the line back as it is: a single command (no & or
// | anywhere, so nothing starts in the background and no terminator is
// rewritten) whose first word is a built-in with nothing in it to convert.
// Anything else, or anything in doubt, goes through the pass.
bool leavesLineAlone(const char *line) {
    const char *p = line;
    while (isBlank(*p))
        ++p;
    const char *word = p;
    for (; *p != '\0' && !isBlank(*p); ++p) {
        char c = *p;
        if (c == '"' || c == '^' || c == '&' || c == '|' || platform::isPathSeparator(c) ||
            isLeadByte(c))
            return false;
    }
    if (p == word || !isBuiltinWord(word, static_cast<int>(p - word)))
        return false;
    return std::strpbrk(p, "&|") == nullptr;
}

} // namespace

const char *handOnLaunch(const char *line, char **owned) {
    *owned = nullptr;
    forgetFoundPrograms();
    if (line == nullptr || *line == '\0')
        return nullptr;
    if (leavesLineAlone(line))
        return line;
    *owned = launch_pass(line);
    return *owned;
}

char *launch_pass(const char *line) {
    forgetFoundPrograms();
    if (!line)
        return nullptr;
    StrBuffer out;
    out.expand(static_cast<int>(std::strlen(line)) + 100);
    const char *p = line;
    for (;;) {
        while (isBlank(*p))
            out << *p++;
        p = rewriteCommand(p, out);
        if (*p == '\0')
            break;
        if (*p == '|') {
            if (p[1] == '&') {
                out << "2>&1 |";
                p += 2;
                // The | written must not fuse with a & or | behind it.
                if (*p == '&' || *p == '|')
                    out << ' ';
            } else {
                out << *p++;
            }
        } else { // '&'
            out << *p++;
            if (*p == '&') {
                out << *p++;
            } else if (*p == ';') {
                ++p;
                // The & left of &; must not fuse with a ; or & behind it.
                if (*p == ';' || *p == '&')
                    out << ' ';
            }
        }
    }
    rememberLaunchedLine(out.text());
    return out.release();
}

} // namespace trelk
