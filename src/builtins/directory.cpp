#include "builtins/directory.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "command/builtin_table.h"
#include "command/lexer.h"
#include "command/output_stream.h"
#include "files/current_directory.h"
#include "files/dir_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/number.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "interpreter/prompt.h"
#include "platform/directory_search.h"
#include "platform/drives.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "state/directory_state.h"
#include "state/interrupt.h"
#include "state/variables.h"

namespace trelk {

namespace {

// Entry 1 (the top) first. Made when first used: an empty deque already
// takes two blocks, which a run without pushd need not make.
std::deque<std::string> &stack() {
    static std::deque<std::string> directories;
    return directories;
}

std::string argument(const Parameter &param, int index) {
    StrBuffer text;
    copyArgument(param, index, text, 0);
    return text.text();
}

// The word as typed: options are recognised before unquoting, so that a
// quoted "-name" stays a directory name.
char firstChar(const Parameter &param, int index) {
    const Word &w = param.words[index];
    return w.length > 0 ? w.start[0] : '\0';
}

char secondChar(const Parameter &param, int index) {
    const Word &w = param.words[index];
    return w.length > 1 ? w.start[1] : '\0';
}

// Returns false when the current directory cannot be read, for instance because it was removed.
// The forms of pushd that would store it on the stack check this first.
bool readCurrent(std::string &out) {
    char cwd[CURRENT_DIRECTORY_SIZE];
    bool ok = read_current_directory(cwd, sizeof cwd) == 0;
    out = cwd;
    return ok;
}

// ---------------------------------------------------------- CDPATH search

bool changeThroughCdpath(const std::string &target) {
    return platform::forEachListDirectory(getVariable("CDPATH"), [&](std::string base) {
        // An empty element would only name the current directory again,
        // which the plain change has tried already.
        if (base.empty())
            return false;
        // The last character is looked at as a whole: in a double-byte code page a trail byte can
        // have the value of a backslash without being a separator. A base of `C:/src` gets a
        // separator before the target, while `C:` does not, so that `lib` becomes `C:lib`.
        const char *last = lastChar(base.c_str());
        if (charLength(last) == 2 || (*last != '\\' && *last != '/' && *last != ':'))
            base += platform::PATH_SEPARATOR;
        std::string candidate = base + target;
        // A candidate that does not fit a path is no directory.
        return candidate.size() < static_cast<size_t>(platform::MAX_PATH_LENGTH) &&
               platform::fileExists(candidate.c_str()) && changeDirectory(candidate.c_str()) == 0;
    });
}

// --------------------------------------------------------- CDSHORT search
//
// Each target is the beginning (or, with substring matching, any part) of
// one directory name on the way down from a drive's root. The search goes
// one level down per target and works on paths: it changes directory only
// once, into the directory found, so that a symbolic link never leaves it
// somewhere else on the way back up.

struct ShortSearch {
    // Held by reference, so the caller's vector must outlive the search.
    const std::vector<std::string> &targets;
    bool substring;
    // Tells a search ended by Ctrl+C from one that found nothing, since both return false. Callers
    // test it after each failed descent.
    bool interrupted = false;
};

// The names of the subdirectories of `dir` that match the pattern, in name
// order (the host lists them in no order of its own); dot names (hidden
// here) are never candidates.
std::vector<std::string> matchingDirectories(const std::string &dir, const std::string &pattern) {
    std::vector<std::string> names;
    DirSearch search;
    // Plain joining: `dir` must already end in a separator, which the drive root and each level of
    // matchFrom see to.
    std::string full = dir + pattern;
    for (unsigned rc =
             search.openPattern(full.c_str(), platform::ATTR_ALL | platform::FIND_NAMES_ONLY);
         rc == 0; rc = search.findNext()) {
        const char *name = search.found.name;
        if (name[0] == '.')
            continue;
        names.push_back(name);
    }
    // Names equal but for case are ordered by their bytes, `Src` before `src`, so the directory
    // chosen does not depend on the order in which the host lists them.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        int c = compareNoCase(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<std::string> directories;
    for (const std::string &name : names) {
        std::string path = dir + name;
        // Only what can be entered; unreadable entries drop out here.
        if (platform::isDirectory(path.c_str()))
            directories.push_back(name);
    }
    return directories;
}

// Declared ahead because the two functions call each other: matchFrom picks the patterns for one
// level, tryPattern walks the matches and hands each to matchFrom for the next level.
bool matchFrom(ShortSearch &search, const std::string &dir, size_t index);

// Goes depth first through the matches and returns true as soon as a complete path has been
// entered. Names in `tried` are skipped; names attempted are added to `found` when the caller
// wants them for a second pass.
bool tryPattern(ShortSearch &search, const std::string &dir, size_t index,
                const std::string &pattern, const std::vector<std::string> &tried,
                std::vector<std::string> *found) {
    std::vector<std::string> names = matchingDirectories(dir, pattern);
    for (const std::string &name : names) {
        if (std::find(tried.begin(), tried.end(), name) != tried.end())
            continue;
        if (found != nullptr)
            found->push_back(name);
        if (interruptSignalled()) {
            search.interrupted = true;
            return false;
        }
        if (matchFrom(search, dir + name + "/", index + 1))
            return true;
        // Without this test an interrupt deeper down would look like a dead end, and the search
        // would go on with the next name.
        if (search.interrupted)
            return false;
    }
    return false;
}

// Resolves the target at `index` below `dir`, then the rest by recursion. With targets `us` and
// `lo`, `C:/` leads by `us*` to `C:/usr/` and by `lo*` to `C:/usr/local/`; index 2 then equals the
// number of targets and that directory is entered. If the change fails there, the search backs up
// and tries the next match.
bool matchFrom(ShortSearch &search, const std::string &dir, size_t index) {
    if (index == search.targets.size())
        return changeDirectory(dir.c_str()) == 0;
    const std::string &target = search.targets[index];
    // A target with separators names its directory part as it stands.
    size_t split = 0;
    // Steps by whole characters so that a trail byte is not taken for a separator. `src/li` gives
    // a split of 4: base `src/`, matched literally, and word `li`, matched as an abbreviation.
    for (const char *p = target.c_str(); *p != '\0'; p += charLength(p))
        if (platform::isPathSeparator(*p))
            split = static_cast<size_t>(p - target.c_str()) + 1;
    std::string base = dir + target.substr(0, split);
    std::string word = target.substr(split);
    // A lone `*` already matches all candidates, so a substring pass could add nothing.
    if (word == "*")
        return tryPattern(search, base, index, "*", {}, nullptr);
    // Beginnings are preferred to substrings. For `b`, `b*` may try `bin`; only if that leads
    // nowhere does `*b*` try `lib`, and `bin` is not searched a second time.
    std::vector<std::string> tried;
    if (tryPattern(search, base, index, word + "*", {}, &tried))
        return true;
    if (!search.substring || search.interrupted)
        return false;
    return tryPattern(search, base, index, "*" + word + "*", tried, nullptr);
}

// 1 when a directory was found and entered, 0 when none, -1 after Ctrl+C.
int changeThroughCdshort(const std::vector<std::string> &targets, bool substring) {
    const char *drives = getVariable("CDSHORT");
    if (drives == nullptr || targets.empty())
        return 0;
    ShortSearch search{targets, substring};
    // CDSHORT is read as a row of drive letters, tried in the order written: `CD` searches `C:/`
    // and then `D:/`. Other characters, double-byte ones included, and unmapped drives are passed
    // over.
    for (const char *p = drives; *p != '\0'; p += charLength(p)) {
        char letter = *p;
        bool ascii = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
        if (!ascii || charLength(p) != 1 || !platform::isDriveMapped(letter))
            continue;
        std::string root = std::string(1, letter) + ":/";
        if (matchFrom(search, root, 0))
            return 1;
        if (search.interrupted)
            return -1;
    }
    return 0;
}

// ------------------------------------------------------------ the stack

std::string shownDirectory(const std::string &dir) {
    // An empty abbreviation means there is none to show, and the full path is used.
    std::string abbreviated = home_abbreviation(dir.c_str());
    return abbreviated.empty() ? dir : abbreviated;
}

} // namespace

// Tries the cheapest and most literal reading first and stops at the first that succeeds. The
// caller's flags are joined with those of the options, which may stand anywhere among the words;
// unknown options are ignored. Returns 0 on success, RESULT_INTERRUPTED after Ctrl+C and -1 after
// reporting an error; with no target it may instead return what pwdCommand gives.
int cdWithOptions(FILE *input, Parameter &param, int flags) {
    std::vector<std::string> targets;
    for (int i = 1; i < param.argc; ++i) {
        if (firstChar(param, i) != '-') {
            targets.push_back(argument(param, i));
            continue;
        }
        switch (secondChar(param, i)) {
        case '\0':
            // A dash alone, as in `cd -`.
            flags |= CD_PREVIOUS;
            break;
        case 'p':
        case 'P':
            flags |= CD_SEARCH_CDPATH;
            break;
        case 's':
        case 'S':
            flags |= CD_SUBSTRING;
            break;
        case 't':
        case 'T':
            flags |= CD_PREFIX;
            break;
        default:
            break;
        }
    }
    std::string old;
    // Must be read before any attempt, as a successful change leaves no other trace of where the
    // shell was.
    readCurrent(old);
    // Reached when the words were options only, such as `cd -p`.
    if (targets.empty() && !(flags & CD_PREVIOUS)) {
        if (!opt::cd_goto_home)
            return pwdCommand(input, param);
        std::string home = homeDirectory();
        if (home.empty() || changeDirectory(home.c_str()) != 0) {
            reportError(ERR_BAD_HOME);
            return -1;
        }
        setPreviousDirectory(old.c_str());
        return 0;
    }
    // A dash wins over a name given beside it. The plain change and the CDPATH search use only the
    // first name; the CDSHORT search uses the whole list, one name per level.
    std::string target = (flags & CD_PREVIOUS) ? std::string(previousDirectory()) : targets[0];
    if (changeDirectory(target.c_str()) == 0) {
        setPreviousDirectory(old.c_str());
        return 0;
    }
    if ((flags & CD_SEARCH_CDPATH) && changeThroughCdpath(target)) {
        setPreviousDirectory(old.c_str());
        return 0;
    }
    // Either flag starts the search, because beginnings are tried in both cases; CD_SUBSTRING adds
    // the second pass.
    if (flags & (CD_SUBSTRING | CD_PREFIX)) {
        int found = changeThroughCdshort(targets, (flags & CD_SUBSTRING) != 0);
        if (found > 0) {
            setPreviousDirectory(old.c_str());
            return 0;
        }
        // The user broke off the search, so no "no such directory" error is reported.
        if (found < 0)
            return RESULT_INTERRUPTED;
    }
    // Only a failed `cd -` gets here without a name to put in the message.
    if (targets.empty())
        reportError(ERR_NO_SUCH_DIRECTORY);
    else
        reportError(ERR_NO_SUCH_DIRECTORY, targets[0].c_str());
    return -1;
}

// Shows the current directory as number 0 and the stack from 1, top first. These are the numbers
// that `pushd +n` and `popd +n` take, so the listing and the indexing there must stay in step.
int printDirectoryStack(Parameter &param, bool vertical) {
    FILE *out = commandOutput(param, "trelk");
    if (out == nullptr)
        return 1;
    std::string cwd;
    readCurrent(cwd);
    if (vertical) {
        std::fprintf(out, "%-8d%s\n", 0, shownDirectory(cwd).c_str());
        int n = 1;
        for (const std::string &dir : stack())
            std::fprintf(out, "%-8d%s\n", n++, shownDirectory(dir).c_str());
    } else {
        std::fputs(shownDirectory(cwd).c_str(), out);
        for (const std::string &dir : stack()) {
            std::fputc(' ', out);
            std::fputs(shownDirectory(dir).c_str(), out);
        }
        std::fputc('\n', out);
    }
    return 0;
}

// Handles the bare command itself and leaves the rest to cdWithOptions, which finds the way to
// search from the flags.
int cdCommand(FILE *input, Parameter &param) {
    if (param.argc <= 1) {
        if (!opt::cd_goto_home)
            return pwdCommand(input, param);
        std::string old;
        readCurrent(old);
        std::string home = homeDirectory();
        if (home.empty() || changeDirectory(home.c_str()) != 0) {
            reportError(ERR_BAD_HOME, "chdir");
            return -1;
        }
        setPreviousDirectory(old.c_str());
        return 0;
    }
    std::string name = argument(param, 0);
    // The third letter tells the names in the command table apart: `cds` has an `s` there, `chdir`
    // a `d`, and `cd` is too short. Only `cds` starts with substring matching switched on.
    bool cds = name.size() >= 3 && (name[2] == 's' || name[2] == 'S');
    return cdWithOptions(input, param, cds ? CD_SUBSTRING : 0);
}

int pwdCommand(FILE *, Parameter &param) {
    std::string cwd;
    if (!readCurrent(cwd))
        return 0;
    FILE *out = commandOutput(param, "trelk");
    if (out == nullptr)
        return 1;
    // Prints the full path, without the home abbreviation used in the stack listing.
    std::fprintf(out, "%s\n", cwd.c_str());
    return 0;
}

// Has three forms: with no argument it swaps the current directory with the top entry, with `+n`
// it rotates the stack, and otherwise it changes directory and pushes the old one. In each, the
// stack is altered only after the change of directory has succeeded, so a failure leaves it as it
// was.
int pushdCommand(FILE *input, Parameter &param) {
    std::string old;
    bool readable = readCurrent(old);
    int flags = 0;
    bool vertical = false;
    // Zero can mean none because word 0 is the command's own name. A later argument replaces an
    // earlier one.
    int last = 0; // the last argument, 0 for none
    for (int i = 1; i < param.argc; ++i) {
        // A lone dash counts as an argument, so `pushd -` goes to the previous directory, whereas
        // `pushd -v` still has none and swaps.
        if (firstChar(param, i) == '-' && param.words[i].length == 1) {
            flags |= CD_PREVIOUS;
            last = i;
        } else if (firstChar(param, i) == '-') {
            const Word &w = param.words[i];
            if (std::find(w.start, w.start + w.length, 'v') != w.start + w.length)
                vertical = true;
        } else {
            last = i;
        }
    }
    if (last == 0) {
        if (stack().empty()) {
            reportError(ERR_DIR_STACK_EMPTY);
            return 1;
        }
        if (!readable) {
            reportError(ERR_NO_CURRENT_DIRECTORY);
            return 1;
        }
        std::string top = stack().front();
        if (changeDirectory(top.c_str()) != 0) {
            reportError(ERR_NO_SUCH_DIRECTORY, top.c_str());
            return 1;
        }
        setPreviousDirectory(old.c_str());
        // The old directory takes the place of the entry just entered, so repeating the bare
        // command goes back and forth between the two.
        stack().front() = old;
        return printDirectoryStack(param, vertical);
    }
    // Tested on the word as typed, so a quoted `"+1"` is taken as a directory name.
    if (firstChar(param, last) == '+') {
        std::string text = argument(param, last);
        long long n = decimalPrefix(text.c_str() + 1);
        // Covers `+0` as well as a plus sign without a usable number.
        if (n <= 0) {
            reportError(ERR_NO_SUCH_FILE_OR_DIRECTORY, text.c_str());
            return 1;
        }
        if (!readable) {
            reportError(ERR_NO_CURRENT_DIRECTORY);
            return 1;
        }
        if (n > static_cast<long long>(stack().size())) {
            reportError(ERR_STACK_NUMBER);
            return 1;
        }
        // Entry numbers start at 1, deque positions at 0. With X current and the stack A B C D,
        // `+2` gives index 1: B is entered and the stack becomes C D X A, still four entries.
        size_t index = static_cast<size_t>(n - 1);
        std::string entry = stack()[index];
        if (changeDirectory(entry.c_str()) != 0) {
            reportError(ERR_NO_SUCH_DIRECTORY, entry.c_str());
            return 1;
        }
        setPreviousDirectory(old.c_str());
        // current, 1, ..., m turned round until n is current: n+1 .. m, the
        // old current directory, 1 .. n-1.
        std::deque<std::string> turned(stack().begin() + static_cast<long>(index) + 1,
                                       stack().end());
        turned.push_back(old);
        turned.insert(turned.end(), stack().begin(), stack().begin() + static_cast<long>(index));
        stack().swap(turned);
        return printDirectoryStack(param, vertical);
    }
    if (!readable) {
        // The stack would keep a directory that names nothing.
        reportError(ERR_NO_CURRENT_DIRECTORY);
        return 1;
    }
    // cdWithOptions reads the same words again, so the search options of cd work here too, and
    // several names can serve as abbreviations for successive levels.
    int rc = cdWithOptions(input, param, flags);
    // Passed on unchanged so that the caller can tell an interrupt from an ordinary failure, which
    // becomes 1.
    if (rc == RESULT_INTERRUPTED)
        return rc;
    if (rc != 0)
        return 1;
    setPreviousDirectory(old.c_str());
    stack().push_front(old);
    return printDirectoryStack(param, vertical);
}

// Without a number it enters the top entry and removes it. With `+n` it only removes entry n and
// the current directory stays, even for `+1`. If several numbers are given, the last one counts.
int popdCommand(FILE *, Parameter &param) {
    long long n = 0;
    bool vertical = false;
    for (int i = 1; i < param.argc; ++i) {
        if (firstChar(param, i) == '-') {
            const Word &w = param.words[i];
            if (std::find(w.start, w.start + w.length, 'v') != w.start + w.length)
                vertical = true;
        } else if (firstChar(param, i) == '+') {
            n = decimalPrefix(argument(param, i).c_str() + 1);
            if (n <= 0) {
                reportError(ERR_NO_SUCH_DIRECTORY, "popd");
                return 1;
            }
        }
    }
    if (stack().empty()) {
        reportError(ERR_DIR_STACK_EMPTY, "popd");
        return 1;
    }
    if (n == 0) {
        std::string old;
        readCurrent(old);
        std::string top = stack().front();
        // The change comes before the removal, so an entry that cannot be entered stays on the
        // stack.
        if (changeDirectory(top.c_str()) != 0) {
            reportError(ERR_NO_SUCH_DIRECTORY, top.c_str());
            return 1;
        }
        setPreviousDirectory(old.c_str());
        stack().pop_front();
    } else if (n == 1) {
        stack().pop_front();
    } else {
        // `+1` needs no such test, since the stack is known not to be empty.
        if (static_cast<long long>(stack().size()) < n) {
            reportError(ERR_DIR_STACK_EMPTY, "popd");
            return 1;
        }
        // For `+3` and the stack A B C D this removes position 2, leaving A B D.
        stack().erase(stack().begin() + static_cast<long>(n - 1));
    }
    return printDirectoryStack(param, vertical);
}

int dirsCommand(FILE *, Parameter &param) {
    bool vertical = false;
    for (int i = 1; i < param.argc; ++i) {
        if (firstChar(param, i) != '-')
            continue;
        const Word &w = param.words[i];
        // Takes the option word character by character, double-byte ones whole. `-vx` selects the
        // vertical form and reports `-x` as unknown; the stack is printed all the same.
        for (const char *p = w.start + 1; p < w.start + w.length;) {
            int n = charLength(p, w.start + w.length);
            if (n == 1 && *p == 'v') {
                vertical = true;
            } else {
                std::string option = "-" + std::string(p, static_cast<size_t>(n));
                reportError(ERR_UNKNOWN_OPTION, option.c_str());
            }
            p += n;
        }
    }
    return printDirectoryStack(param, vertical);
}

int directoryStackSize() {
    return static_cast<int>(stack().size());
}

// Numbers run from 1, the top, to directoryStackSize(); others give null. The pointer refers to
// the stack's own string, so it must be used or copied before the stack changes.
const char *directoryStackEntry(int n) {
    if (n < 1 || n > directoryStackSize())
        return nullptr;
    return stack()[static_cast<size_t>(n - 1)].c_str();
}

// The path becomes entry 1 without being checked or entered. To rebuild a saved list, push its
// last entry first.
void pushDirectoryEntry(const std::string &path) {
    stack().push_front(path);
}

void resetDirectoryStack() {
    stack().clear();
}
TRELK_RESET(Layer::builtins, resetDirectoryStack);

} // namespace trelk
