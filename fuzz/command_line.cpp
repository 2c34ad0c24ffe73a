// A command line through the five rewriting passes in the executor's order,
// then walked command by command as the executor walks it: every word and
// the rest of every command copied out in every form, and the redirections
// re-emitted. Then the same bytes as substituted text (an alias argument, a
// variable's value, a back-quoted command's output, a directory's name)
// must read back as the same words. Nothing is run but the host's echo and
// cat for back-quoted commands.
// Input: a flag byte (bit 0: code page 932 lead bytes; the others choose
// options), then the line. Error reports and echoed history lines are
// expected output: CI runs it with the flags of the line below.
// fuzzer flags: -close_fd_mask=3

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "builtins/alias.h"
#include "builtins/commands.h"
#include "command/alias_table.h"
#include "command/builtin_table.h"
#include "command/history_list.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "foundation/chr_buffer.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "fuzz_input.h"
#include "interpreter/alias_expansion.h"
#include "interpreter/backquote.h"
#include "interpreter/history_expansion.h"
#include "interpreter/script_cache.h"
#include "interpreter/script_launch.h"
#include "interpreter/variable_expansion.h"
#include "platform/environment.h"
#include "state/recall_list.h"
#include "state/variables.h"

using namespace trelk;

namespace {

constexpr int MAX_COMMANDS = 4;

const char *const aliases[][2] = {
    {"ll", "ls -l %*"},    {"w", "echo %+* >out"},       {"d", "dir %@ %1:h %2:t %3:r"},
    {"x", "a & b | c %1"}, {"q", "\"%1\" ^& %% %/x%\\"}, {"r", "ll %2* %+1@ 2>&1"},
    {"s", "s %1 | s"},     {"e", "%0:e %9 ^"},
};

// Files the passes may find: scripts along SCRIPTPATH, a file that
// noclobber refuses, names for the wildcard references.
const char *const files[][2] = {
    {"s", "#!/bin/interp -x\n"},
    {"m.com", "header\n"},
    {"out", ""},
    {"a b.c", ""},
    {"x&y.c", ""},
    {"q\"t.c", ""},
};

void setUp() {
    const std::string &dir = fuzzDirectory();
    for (const auto &f : files) {
        FILE *out = std::fopen((dir + "/" + f[0]).c_str(), "w");
        check(out != nullptr);
        std::fputs(f[1], out);
        std::fclose(out);
    }
    // Wildcard references expand here; nothing is ever written.
    check(chdir(dir.c_str()) == 0);
    platform::setEnv("COMSPEC", "/bin/echo");
}

int count(const char *text, char c) {
    int n = 0;
    for (; *text; ++text)
        n += *text == c;
    return n;
}

// What the walk sees of a line: each command that has words, with its
// terminator, its unquoted words and its redirections; "error" after a
// redirection without a name. Empty commands are skipped, as the walk
// skips them.
std::vector<std::string> structure(const char *text) {
    std::vector<std::string> commands;
    Parameter param(text);
    for (;;) {
        int t = parse(param);
        if (t < 0) {
            commands.push_back("error");
            return commands;
        }
        if (param.argc > 0) {
            StrBuffer c;
            c << static_cast<char>('0' + t);
            for (int i = 0; i < param.argc; ++i) {
                c << '\x01';
                copyArgument(param, i, c, 0);
            }
            for (int stream = 0; stream < 3; ++stream) {
                const Redirection &r = param.redirections[stream];
                c << '\x02' << static_cast<char>('0' + stream);
                if (r.name.start != nullptr) {
                    c << ((r.flags & Redirection::APPEND) ? ">>" : ">")
                      << redirectName(r.name).c_str();
                }
                if (r.dupTo != Redirection::NO_DUP)
                    c << '&' << static_cast<char>('0' + r.dupTo);
            }
            commands.push_back(c.text());
        }
        if (t == TERM_END)
            return commands;
        param.cursor = param.next;
    }
}

// A lead byte right before the NUL counts alone; whatever a pass writes
// behind it becomes its trail byte, so such a line cannot keep its words.
bool endsInLoneLeadByte(const char *text) {
    const char *last = lastChar(text);
    return last != nullptr && isLeadByte(*last) && last[1] == '\0';
}

// A last word or file name that is one quote or one caret copies to
// nothing; no closed form copies the same, so the pass leaves it open.
bool endsInLoneMark(const char *text) {
    const char *stop = text + std::strlen(text);
    if (stop == text || (stop[-1] != '"' && stop[-1] != '^'))
        return false;
    Parameter param(text);
    for (;;) {
        int t = parse(param);
        if (t < 0)
            return false;
        if (t == TERM_END)
            break;
        param.cursor = param.next;
    }
    for (int i = 0; i < param.argc; ++i)
        if (param.words[i].start == stop - 1)
            return true;
    for (const Redirection &r : param.redirections)
        if (r.name.start == stop - 1)
            return true;
    return false;
}

// The executor's walk over the rewritten line, without running anything.
void walk(const char *text) {
    const char *stop = text + std::strlen(text);
    Parameter param(text);
    const char *cursor = text;
    for (;;) {
        param.cursor = cursor;
        int t = parse(param);
        check(t == -1 || (t >= TERM_END && t <= TERM_PIPE_ALL));
        check((t == -1) == (param.status == -1));
        checkParsedCommand(param, t, text, stop);
        if (t < 0)
            return;
        if (param.argc > 0) {
            StrBuffer again;
            try {
                appendRedirections(param, again);
            } catch (const Noclobber &) {
            }
            findBuiltin(param.words[0]);
            walkGoesOn(param, 0);
            walkGoesOn(param, 1);
        }
        check(inside(param.end, text, stop) && inside(param.next, text, stop));
        if (t == TERM_END)
            return;
        check(param.next > cursor); // every command moves on
        cursor = param.next;
    }
}

// What a pass hands on in the executor is what it produces.
void checkHandOn(const char *(*handOn)(const char *, char **), const char *text,
                 const char *produced) {
    char *owned = nullptr;
    const char *handed = handOn(text, &owned);
    check((handed == nullptr) == (produced == nullptr));
    check(handed == nullptr || std::strcmp(handed, produced) == 0);
    std::free(owned);
}

void passes(const char *line) {
    HeapText history(expand_history(line));
    if (std::strchr(line, '!') == nullptr) // else it looks at its own entry
        checkHandOn(handOnHistory, line, history.get());
    if (!history)
        return;
    HeapText variables(expand_variables(history.get()));
    checkHandOn(handOnVariables, history.get(), variables.get());
    if (!variables)
        return;
    // With no alias in the table the pass re-emits every command; the walk
    // must then see the same commands as before it.
    resetAliases();
    HeapText plain(expandAliases(variables.get()));
    if (!endsInLoneLeadByte(variables.get()) && !endsInLoneMark(variables.get()))
        check(structure(plain ? plain.get() : "") == structure(variables.get()));
    for (const auto &a : aliases)
        check(defineAlias(a[0], a[1]));
    HeapText expanded(expandAliases(variables.get()));
    if (!expanded)
        return;
    const char *substituted = expanded.get();
    HeapText backquotes;
    if (opt::backquote) {
        // Each back-quoted command starts a process.
        if (count(expanded.get(), '`') > 2 * MAX_COMMANDS)
            return;
        backquotes.reset(substituteBackquotes(expanded.get()));
        if (std::strchr(expanded.get(), '`') == nullptr) // else it runs them again
            checkHandOn(handOnBackquotes, expanded.get(), backquotes.get());
        if (!backquotes)
            return;
        substituted = backquotes.get();
    }
    HeapText launched(launch_pass(substituted));
    // The pass remembers the scripts it finds: both runs start without them.
    scriptCacheClear();
    checkHandOn(handOnLaunch, substituted, launched.get());
    if (!launched)
        return;
    walk(launched.get());
    // The walk over each earlier stage too: a built-in may see any of them
    // when a later pass leaves the line as it was.
    walk(expanded.get());
    walk(variables.get());
}

// ---------------------------------------------------- substituted text

// The words of a line's commands as copied out, each redirection as its
// stream number, '>' and name, "|" between commands; "error" after a
// redirection without a name.
std::vector<std::string> wordsOf(const char *text) {
    std::vector<std::string> seen;
    Parameter p(text);
    for (;;) {
        int t = parse(p);
        if (t < 0) {
            seen.push_back("error");
            return seen;
        }
        for (int i = 0; i < p.argc; ++i) {
            StrBuffer w;
            copyArgument(p, i, w, 0);
            seen.push_back(std::string(w.text(), w.length()));
        }
        for (int stream = 0; stream < 3; ++stream) {
            const Word &name = p.redirections[stream].name;
            if (name.start == nullptr)
                continue;
            seen.push_back(std::to_string(stream) + ">" + redirectName(name));
        }
        if (t == TERM_END)
            return seen;
        seen.push_back("|");
        p.cursor = p.next;
    }
}

// A lead byte that no trail byte follows stands for no character.
bool loneAt(const std::string &t, size_t i) {
    return isLeadByte(t[i]) && charLength(t.c_str() + i, t.c_str() + t.size()) == 1;
}

std::string withoutLoneLeadBytes(const std::string &t) {
    std::string out;
    for (size_t i = 0; i < t.size();) {
        size_t n = static_cast<size_t>(charLength(t.c_str() + i, t.c_str() + t.size()));
        if (!loneAt(t, i))
            out.append(t, i, n);
        i += n;
    }
    return out;
}

std::string withoutLastLoneLeadByte(const std::string &t) {
    const char *last = lastChar(t.c_str(), static_cast<int>(t.size()));
    if (last != nullptr && loneAt(t, static_cast<size_t>(last - t.c_str())))
        return t.substr(0, t.size() - 1);
    return t;
}

// A copy reads a word of two quotes alone as one quote character.
std::string asCopied(const std::string &word) {
    return word.empty() ? "\"" : word;
}

std::string run(char *(*pass)(const char *), const std::string &line) {
    HeapText text(pass(line.c_str()));
    return text ? text.get() : "";
}

// An argument typed in quotes reaches an alias body as the text t; every
// kind of reference puts it in so that it reads back as exactly t (a lead
// byte without its trail byte goes only where the body's own quotes end
// right after it on a byte that could complete it).
void aliasArguments(const std::string &t) {
    // Quotes alone would make a stretch of pairs, which a copy reads as one
    // quote more than the processor does: those are typed with carets.
    std::string typed;
    if (!t.empty() && t.find_first_not_of('"') == std::string::npos) {
        for (size_t i = 0; i < t.size(); ++i)
            typed += "^\"";
    } else {
        typed = "\"";
        for (char c : t)
            typed += c == '"' ? std::string("\"\"") : std::string(1, c);
        typed += '"';
    }
    const std::string q = withoutLastLoneLeadByte(t);
    struct Row {
        const char *name;
        const char *body;
        std::string arguments;
        std::vector<std::string> words;
        bool needsText; // the reference's own syntax takes an empty text differently
    } rows[] = {
        {"r0", "echo [%1] %2", typed + " z", {"echo", "[" + t + "]", "z"}, false},
        {"r1", "echo \"[%1]\" x", typed, {"echo", "[" + q + "]", "x"}, false},
        {"r2", "echo %1* x", typed + " " + typed, {"echo", asCopied(t), asCopied(t), "x"}, false},
        {"r3", "echo %@ x", typed, {"echo", asCopied(t), "x"}, false},
        {"r4", "sort >%1 x", typed, {"sort", "x", "1>" + t}, true},
        {"r5", "echo ^%1 x", typed, {"echo", t, "x"}, true},
        {"r6", "echo %1@ x", typed + " " + typed, {"echo", asCopied(t), asCopied(t), "x"}, false},
        {"r7", "echo %* x", typed + " z", {"echo", asCopied(t), "z", "x"}, false},
        {"r8", "echo %+1 x", typed, {"echo", asCopied(t), "x"}, false},
        {"r9", "echo [%1:t] x", typed, {}, false},
    };
    resetAliases();
    for (Row &r : rows) {
        if (r.needsText && t.empty())
            continue;
        if (r.words.empty()) {
            // The word is read as a file name is (carets mean nothing), then
            // modified.
            Word w;
            w.start = typed.c_str();
            w.length = static_cast<int>(typed.size());
            std::string copy = typed != "\"\"" ? redirectName(w) : std::string();
            r.words = {"echo", "[" + std::string(path_modifier(&copy[0], 't')) + "]", "x"};
        }
        check(defineAlias(r.name, r.body));
        std::string out;
        try {
            out = run(expandAliases, std::string(r.name) + " " + r.arguments);
        } catch (const Noclobber &) {
            continue;
        }
        check(wordsOf(out.c_str()) == r.words);
    }
    resetAliases();
}

// A variable's value is text where the reference stood: outside quotes only
// its blanks separate words, nothing else in it is syntax, and its last
// character ends there (a lead byte left alone at its end goes). The home
// directory after ~ is one word, blanks and all.
void variableValues(const std::string &t) {
    setVariable("X", t.c_str());
    setVariable("HOME", t.c_str());
    const std::string v = withoutLastLoneLeadByte(t);
    // Its back-quotes doubled when the back-quote pass reads the line next.
    std::string home;
    std::vector<std::string> words = {"echo"};
    std::string piece;
    for (size_t i = 0; i < v.size();) {
        size_t n = static_cast<size_t>(charLength(v.c_str() + i, v.c_str() + v.size()));
        std::string c = v.substr(i, n);
        if (opt::backquote && c == "`")
            c = "``";
        home += c;
        if (n == 1 && isBlank(v[i])) {
            if (!piece.empty())
                words.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
        i += n;
    }
    words.push_back(piece + "&z");
    check(wordsOf(run(expand_variables, "echo %X%^&z").c_str()) == words);
    check(wordsOf(run(expand_variables, "echo ~/^&z").c_str()) ==
          (std::vector<std::string>{"echo", home + "/&z"}));
    resetVariables();
}

// The output of a back-quoted command: outside quotes its words, each as
// text; inside the line's quotes the whole output. Lead bytes without trail
// bytes go.
void backquoteOutput(const std::string &t) {
    const std::string &dir = fuzzDirectory();
    static bool written = false;
    if (!written) {
        FILE *f = std::fopen((dir + "/emit").c_str(), "w");
        check(f != nullptr);
        std::fputs("#!/bin/sh\nexec cat \"$0.out\"\n", f);
        std::fclose(f);
        check(chmod((dir + "/emit").c_str(), 0755) == 0);
        written = true;
    }
    FILE *f = std::fopen((dir + "/emit.out").c_str(), "w");
    check(f != nullptr);
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);

    // No trail byte is a blank: the words are the runs between blanks.
    const std::string v = withoutLoneLeadBytes(t);
    const std::string bracketed = "[" + v + "]";
    std::vector<std::string> words = {"echo"};
    bool between = true;
    for (char c : bracketed) {
        if (isBlank(c)) {
            between = true;
            continue;
        }
        if (between)
            words.emplace_back();
        between = false;
        words.back() += c;
    }
    words.push_back(bracketed);
    words.push_back("z");

    resetAliases();
    platform::setEnv("COMSPEC", (dir + "/emit").c_str());
    bool failed = false;
    HeapText out(substituteBackquotes("echo [`x`] \"[`x`]\" z", &failed));
    platform::setEnv("COMSPEC", "/bin/echo");
    if (failed)
        return; // the output does not fit the line
    check(out != nullptr && wordsOf(out.get()) == words);
}

// A script found in a directory of any name runs as its interpreter with
// the path as one word.
void scriptPaths(const std::string &t) {
    std::string name = "d";
    for (char c : t.substr(0, 100))
        name += (c == '/' || c == '\\' || c == ':') ? '_' : c;
    const std::string where = fuzzDirectory() + "/" + name;
    if (mkdir(where.c_str(), 0755) != 0)
        return;
    const std::string tool = where + "/tool";
    FILE *f = std::fopen(tool.c_str(), "w");
    check(f != nullptr);
    std::fputs("#!/bin/interp -x &y\n", f);
    std::fclose(f);
    check(chmod(tool.c_str(), 0755) == 0);
    setVariable("SCRIPTPATH", where.c_str());
    opt::script = 1;
    for (int cache = 0; cache < 2; ++cache) {
        opt::script_cache = cache;
        std::string out = run(launch_pass, "tool a");
        check(wordsOf(out.c_str()) ==
              std::vector<std::string>{"/bin/interp", "-x", "&y", tool, "a"});
    }
    scriptCacheClear();
    std::remove(tool.c_str());
    rmdir(where.c_str());
    resetVariables();
}

void substitutedText(const std::string &t) {
    aliasArguments(t);
    variableValues(t);
    scriptPaths(t);
    backquoteOutput(t);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setUp();
    registerBuiltinCommands();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned flags = data[0];
    std::string line(reinterpret_cast<const char *>(data + 1), size - 1);
    line = line.c_str();

    resetOptions();
    resetVariables();
    resetAliases();
    resetHistory();
    resetRecall();
    scriptCacheClear();
    fuzzCodePage(flags);
    opt::backquote = (flags >> 1) & 1;
    opt::script = (flags >> 2) & 1;
    opt::script_cache = opt::script;
    opt::amp_start = (flags >> 3) & 1;
    opt::amp_detach = (flags >> 4) & 1;
    opt::noclobber = (flags >> 5) & 1;
    opt::single_quote = (flags >> 6) & 1;
    opt::anywhere_history = (flags >> 7) & 1;
    opt::semicolon = opt::anywhere_history;
    opt::history_in_doublequote = opt::single_quote;
    setVariable("SCRIPTPATH", fuzzDirectory().c_str());
    setVariable("HOME", "/home/u");
    setVariable("A", "c:\\dir\\name.tar.gz");
    setVariable("B", "x & y | `q` \"");
    for (const char *l : {"echo one", "ls -l \"a b\" >out | more", "cp -r src dst", "\x81!x \""})
        history_add(l);

    // The executor ends the line when noclobber refuses a file.
    try {
        passes(line.c_str());
    } catch (const Noclobber &) {
    }
    substitutedText(line);
    return 0;
}
