#pragma once
// The command word of each command of the line in a colour: TRELKCOMMANDCOLOR
// when it names a built-in, an alias, or a program of the command-name cache
// or the current directory, TRELKUNKNOWNCOLOR when it names nothing.
// TRELKHIGHLIGHT=0 or off turns it off. A word is judged from the tables,
// the cache and the current directory's files (read once a line), and four
// status calls for a word with a path; a judgement lasts for the line. A
// directory that answers slowly is not asked again. Words whose meaning
// only the passes give (variables, back-quotes, history, wildcards,
// quotes) and words the cache cannot answer for stay as they are.

#include <string>
#include <unordered_map>
#include <vector>

namespace trelk {

class Edlin;

class CommandColours {
  public:
    // A new line: the settings are read again, nothing is known.
    void startLine(bool interactive);
    // A key starts: it may make this many status calls at most.
    void beginKey() { probesLeft = PROBES_PER_KEY; }
    // Makes the line's colour spans.
    void colour(Edlin &line);

    bool enabled() const { return on; }

    static constexpr int PROBES_PER_KEY = 8;
    // Longer lines are drawn without colours.
    static constexpr int LONGEST_LINE = 8192;

  private:
    enum Kind { UNSURE, KNOWN, UNKNOWN };
    Kind judge(const char *word, int length);
    Kind judgeProgram(const std::string &word);
    bool fileThere(const std::string &path);
    // The word as a file with each program extension in turn: UNSURE when
    // the key has too few status calls left for all of them.
    Kind probeFiles(const std::string &word);
    // Both take the word folded to lower case as well.
    bool inCache(const std::string &word, const std::string &lower, bool *cacheAnswered);
    // The current directory holds the program: UNSURE when it cannot be
    // read whole.
    Kind inWorkingDirectory(const std::string &word, const std::string &lower);
    const Kind *remembered(const char *word, int length) const;
    void remember(const char *word, int length, Kind kind);

    bool on = false;
    std::string knownOn, unknownOn;
    bool pathOnly = false;
    int probesLeft = 0;
    bool probesShort = false; // the last judgement wanted more status calls
    // The words judged on this line, the newest last; a line of more
    // commands than this judges the others again.
    struct Judged {
        std::string word;
        Kind kind;
    };
    static constexpr std::size_t JUDGED_KEPT = 16;
    std::vector<Judged> judged;
    std::size_t longestBuiltin = 0;
    // Cached names by their first byte, folded to lower case and sorted.
    std::unordered_map<char, std::vector<std::string>> cachedByFirst;
    bool cacheMissing = false;
    // The files of the current directory, folded and sorted, read once a
    // line; a directory larger than this is asked with status calls.
    static constexpr std::size_t LISTED_MOST = 10000;
    std::vector<std::string> workingFiles;
    enum { NOT_READ, READ, TOO_LARGE, SLOW } workingState = NOT_READ;
    std::string workingDirectory;
    std::string key, lower;
    std::string text;
    std::vector<int> cellOf;
};

// Start-up state: the shell has not yet built an empty command-name cache
// for the colours.
void resetCommandColours();

} // namespace trelk
