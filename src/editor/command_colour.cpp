#include "editor/command_colour.h"
#include "state/screen_size.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "command/alias_table.h"
#include "command/builtin_table.h"
#include "command/lexer.h"
#include "editor/edit_line.h"
#include "editor/suggestion.h"
#include "files/command_cache.h"
#include "files/current_directory.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "platform/directory_listing.h"
#include "platform/file_status.h"
#include "state/variables.h"

namespace trelk {

namespace {

const char *const programExtensions[] = {"", ".exe", ".cmd", ".com"};

// The shell has built an empty command-name cache once.
bool cacheBuildTried = false;

// Directories that answered slowly (a network mount that hangs): never asked
// again while the shell runs, so that they cost one slow key at most.
std::vector<std::string> slowDirectories;
constexpr long SLOW_MS = 100;

bool isSlow(const std::string &directory) {
    return std::find(slowDirectories.begin(), slowDirectories.end(), directory) !=
           slowDirectories.end();
}

long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

// The directory part of a path word ("." for none).
std::string directoryOf(const std::string &word) {
    std::size_t cut = word.find_last_of("/\\:");
    return cut == std::string::npos ? "." : word.substr(0, cut + 1);
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Bytes that make a word mean what only the passes can tell.
bool needsThePasses(const char *word, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (c < 0x20)
            return true;
        switch (c) {
        case '%':
        case '`':
        case '!':
        case '~':
        case '"':
        case '\'':
        case '^':
        case '*':
        case '?':
        case '$':
            return true;
        default:
            break;
        }
    }
    return false;
}

std::string foldedCopy(const char *p, std::size_t n) {
    std::string out(p, n);
    for (char &c : out)
        c = folded(c);
    return out;
}

// The sorted names hold the word, or the word and ".ext" (any ext when
// anyExtension, else one of the program extensions).
bool holdsProgram(const std::vector<std::string> &names, const std::string &word,
                  bool anyExtension) {
    for (auto it = std::lower_bound(names.begin(), names.end(), word);
         it != names.end() && it->compare(0, word.size(), word) == 0; ++it) {
        if (it->size() == word.size())
            return true;
        if ((*it)[word.size()] != '.')
            continue;
        if (anyExtension)
            return true;
        for (const char *extension : programExtensions)
            if (*extension && it->compare(word.size(), std::string::npos, extension) == 0)
                return true;
    }
    return false;
}

bool hasPathPart(const std::string &word) {
    bool any = false;
    for (char c : word)
        any |= c == '/' || c == '\\' || c == ':';
    if (!any)
        return false;
    // Walked by characters: a trail byte may equal a separator.
    for (std::size_t i = 0; i < word.size();) {
        int n = charLength(word.c_str() + i);
        if (n == 1 && (word[i] == '/' || word[i] == '\\' || word[i] == ':'))
            return true;
        i += static_cast<std::size_t>(n > 0 ? n : 1);
    }
    return false;
}

} // namespace

void resetCommandColours() {
    cacheBuildTried = false;
    slowDirectories.clear();
}
TRELK_RESET(Layer::editor, resetCommandColours);

void CommandColours::startLine(bool interactive) {
    const char *term = getVariable("TERM");
    on = interactive && !(term != nullptr && std::strcmp(term, "dumb") == 0) &&
         !settingIsOff("TRELKHIGHLIGHT");
    knownOn = colourSetting("TRELKCOMMANDCOLOR", "\x1b[32m");
    unknownOn = colourSetting("TRELKUNKNOWNCOLOR", "\x1b[31m");
    const char *only = getVariable("TRELKPATHONLY");
    pathOnly = only != nullptr && *only != '\0';
    judged.clear();
    longestBuiltin = 0;
    for (const Command *row = builtinTable(); row->name != nullptr; ++row)
        longestBuiltin = std::max(longestBuiltin, std::strlen(row->name));
    cachedByFirst.clear();
    cacheMissing = false;
    workingFiles.clear();
    workingState = NOT_READ;
    probesLeft = PROBES_PER_KEY;
}

bool CommandColours::fileThere(const std::string &path) {
    --probesLeft;
    platform::FileStatus status;
    auto start = std::chrono::steady_clock::now();
    bool there = platform::fileStatus(path.c_str(), &status) == 0 && !status.isDirectory;
    if (millisecondsSince(start) > SLOW_MS) {
        slowDirectories.push_back(directoryOf(path));
        probesLeft = 0;
    }
    return there;
}

CommandColours::Kind CommandColours::probeFiles(const std::string &word) {
    constexpr int needed = sizeof programExtensions / sizeof programExtensions[0];
    if (probesLeft < needed) {
        probesShort = true;
        return UNSURE;
    }
    for (const char *extension : programExtensions)
        if (fileThere(word + extension))
            return KNOWN;
    return UNKNOWN;
}

bool CommandColours::inCache(const std::string &word, const std::string &lower,
                             bool *cacheAnswered) {
    *cacheAnswered = false;
    if (cacheMissing || word.empty())
        return false;
    char first = folded(word[0]);
    auto it = cachedByFirst.find(first);
    if (it == cachedByFirst.end()) {
        std::vector<std::string> names;
        std::string lead(1, word[0]);
        int found = findCachedCommands(lead.c_str(), names);
        if (found < 0 && !cacheBuildTried) {
            // Built once, as the first completion of a command would, never
            // again on a key: `rehash` brings it up to date.
            cacheBuildTried = true;
            std::vector<std::string> all;
            if (CommandCache *cache = commandCache()) {
                try {
                    cache->findCommands("", all);
                } catch (const SharedMem::SemError &) {
                    // Said nowhere: a message would land in the line.
                } catch (const SharedMem::Fail &) {
                }
            }
            found = findCachedCommands(lead.c_str(), names);
        }
        if (found < 0) {
            cacheMissing = true;
            return false;
        }
        for (std::string &name : names)
            name = foldedCopy(name.data(), name.size());
        std::sort(names.begin(), names.end());
        it = cachedByFirst.emplace(first, std::move(names)).first;
    }
    *cacheAnswered = true;
    // The name, or the name and an extension (prog.exe, script.cmd).
    return holdsProgram(it->second, lower, true);
}

CommandColours::Kind CommandColours::inWorkingDirectory(const std::string &word,
                                                        const std::string &lower) {
    if (workingState == NOT_READ) {
        workingState = READ;
        char here[CURRENT_DIRECTORY_SIZE];
        workingDirectory = read_current_directory(here, sizeof here) == 0 ? here : "";
        if (workingDirectory.empty() || isSlow(workingDirectory)) {
            workingState = SLOW;
            return UNSURE;
        }
        auto start = std::chrono::steady_clock::now();
        platform::DirectoryListing *listing = platform::openListing("");
        if (listing == nullptr) {
            workingState = TOO_LARGE;
        } else {
            int length = 0;
            while (const char *name = platform::nextListed(listing, &length)) {
                if (workingFiles.size() >= LISTED_MOST) {
                    workingState = TOO_LARGE;
                    break;
                }
                if (platform::listedKind(listing, false) != platform::LISTED_DIRECTORY)
                    workingFiles.push_back(foldedCopy(name, static_cast<std::size_t>(length)));
            }
            platform::closeListing(listing);
            std::sort(workingFiles.begin(), workingFiles.end());
        }
        if (millisecondsSince(start) > SLOW_MS)
            slowDirectories.push_back(workingDirectory);
        if (workingState == TOO_LARGE)
            workingFiles.clear();
    }
    if (workingState == SLOW)
        return UNSURE;
    if (workingState == READ)
        return holdsProgram(workingFiles, lower, false) ? KNOWN : UNKNOWN;
    return probeFiles(word);
}

CommandColours::Kind CommandColours::judgeProgram(const std::string &word) {
    if (!hasPathPart(word)) {
        lower.assign(word);
        for (char &c : lower)
            c = folded(c);
        bool answered;
        if (inCache(word, lower, &answered))
            return KNOWN;
        // Not in the cache: the current directory may still hold it.
        Kind here = pathOnly ? UNKNOWN : inWorkingDirectory(word, lower);
        if (here == KNOWN || here == UNSURE)
            return here;
        return answered ? UNKNOWN : UNSURE;
    }
    if (isSlow(directoryOf(word)))
        return UNSURE;
    return probeFiles(word);
}

const CommandColours::Kind *CommandColours::remembered(const char *word, int length) const {
    for (std::size_t i = judged.size(); i-- > 0;)
        if (judged[i].word.size() == static_cast<std::size_t>(length) &&
            std::memcmp(judged[i].word.data(), word, static_cast<std::size_t>(length)) == 0)
            return &judged[i].kind;
    return nullptr;
}

void CommandColours::remember(const char *word, int length, Kind kind) {
    if (judged.size() >= JUDGED_KEPT)
        judged.erase(judged.begin());
    judged.push_back({std::string(word, static_cast<std::size_t>(length)), kind});
}

CommandColours::Kind CommandColours::judge(const char *word, int length) {
    if (length <= 0 || needsThePasses(word, length))
        return UNSURE;
    // A drive (c:) and the parent chains (.., ...) are the shell's own.
    if ((length == 2 && word[1] == ':') ||
        std::strspn(word, ".") >= static_cast<std::size_t>(length))
        return UNSURE;
    if (const Kind *kind = remembered(word, length))
        return *kind;
    Word slice{length, word};
    Kind kind;
    probesShort = false;
    if ((static_cast<std::size_t>(length) <= longestBuiltin && findBuiltin(slice) != nullptr) ||
        findAlias(slice) != nullptr) {
        kind = KNOWN;
    } else {
        key.assign(word, static_cast<std::size_t>(length));
        kind = judgeProgram(key);
    }
    // Unsure for want of status calls: asked again on a later key.
    if (!probesShort)
        remember(word, length, kind);
    return kind;
}

namespace {

// A ; after a blank and outside double quotes ends a command, as the
// variable pass makes it one (option semicolon): a terminator of the same
// length in its place keeps every position of the text.
void endCommandsAtSemicolons(std::string &text) {
    if (!opt::semicolon)
        return;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();
         i += static_cast<std::size_t>(charLength(text.c_str() + i))) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ';' && !quoted && i > 0 && isBlank(text[i - 1]))
            text[i] = '&';
    }
}

} // namespace

void CommandColours::colour(Edlin &line) {
    line.spans.clear();
    if (!on || line.length == 0 || line.length > LONGEST_LINE)
        return;
    line.plainText(text, &cellOf);
    endCommandsAtSemicolons(text);
    Parameter p(text.c_str());
    int groups = 0; // parentheses opened and not yet seen closing
    for (;;) {
        int t = parse(p);
        if (t < 0)
            break;
        // A group's parentheses are no part of its commands' names.
        const char *start = nullptr;
        int length = 0;
        for (int i = 0; i < p.argc && i < 2 && length == 0; ++i) {
            start = p.words[i].start;
            length = p.words[i].length;
            for (; length > 0 && *start == '('; ++start, --length)
                ++groups;
            for (; length > 0 && groups > 0 && start[length - 1] == ')'; --length)
                --groups;
        }
        // A word wider than the row is no name anyone types, and keeping it
        // plain keeps a key in it within the redraw's budget. Its bytes are
        // never fewer than its columns, so this errs towards plain.
        if (length > 0 && length < screenWidth()) {
            Kind kind = judge(start, length);
            std::size_t from = static_cast<std::size_t>(start - text.c_str());
            if (kind != UNSURE && from + static_cast<std::size_t>(length) < cellOf.size())
                line.spans.push_back({cellOf[from], cellOf[from + static_cast<std::size_t>(length)],
                                      kind == KNOWN ? knownOn.c_str() : unknownOn.c_str()});
        }
        if (t == TERM_END || p.next == nullptr || *p.next == '\0')
            break;
        p.cursor = p.next;
    }
}

} // namespace trelk
