#include "command/saved_history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command/history_list.h"
#include "foundation/messages.h"
#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/history_file.h"
#include "platform/paths.h"
#include "state/variables.h"

namespace trelk {

namespace {

constexpr int DEFAULT_LINES = 10000;

struct SavedHistory {
    bool on = false;
    bool reported = false;
    std::string path;
    int limit = DEFAULT_LINES;
    long lines = 0; // in the file, as far as this shell knows
};

SavedHistory saved;

// Lines the file may grow beyond its limit before it is cut: enough that a
// rewrite is rare.
long slack(int limit) {
    return limit / 4 + 16;
}

// Why a file or directory is refused, as the user reads it.
const struct Refusal {
    int code;
    const char *text;
} refusals[] = {
    {platform::HISTORY_FOREIGN, "belongs to another user; the history is not kept"},
    {platform::HISTORY_OPEN_TO_OTHERS, "others may write to it; the history is not kept"},
    {platform::HISTORY_NOT_REGULAR, "is not a regular file; the history is not kept"},
    {platform::HISTORY_NOT_DIRECTORY, "is not a directory; the history is not kept"},
};

void report(int rc) {
    if (saved.reported)
        return;
    saved.reported = true;
    for (const Refusal &row : refusals) {
        if (row.code == rc) {
            reportText(row.text, "trelk", saved.path.c_str());
            return;
        }
    }
    std::string text = std::strerror(rc);
    text += "; the history is not saved";
    reportText(text.c_str(), "trelk", saved.path.c_str());
}

// The shell's form of a path, as the host names it.
std::string hostPath(const char *path) {
    char host[platform::MAX_PATH_LENGTH];
    if (platform::translatePath(path, host, sizeof host) != platform::PATH_OK)
        return std::string();
    return platform::absoluteHostPath(host);
}

// Where the file is; empty when saving is off. The default directory is
// made when missing; false when it is refused (reported).
bool findPath(std::string &path) {
    path.clear();
    if (const char *named = getVariable("TRELKHISTFILE")) {
        if (named[0] != '\0')
            path = hostPath(named);
        return true;
    }
    std::string directory;
    const char *state = getVariable("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        directory = state;
    } else if (const char *home = getVariable("HOME")) {
        if (home[0] == '\0')
            return true;
        directory = hostPath(home);
        if (directory.empty())
            return true;
        directory += "/.local/state";
    } else {
        return true;
    }
    directory += "/trelk";
    path = directory + "/history";
    if (int rc = platform::makeHistoryDirectory(directory.c_str())) {
        saved.path = directory;
        report(rc);
        path.clear();
        return false;
    }
    return true;
}

int limitSetting() {
    const char *text = getVariable("TRELKHISTSIZE");
    if (text == nullptr || text[0] == '\0')
        return DEFAULT_LINES;
    long n = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return DEFAULT_LINES;
        if (n < 100000000)
            n = n * 10 + (*p - '0');
    }
    return static_cast<int>(n);
}

// Where the newest `limit` lines of the text begin (a missing newline at the
// end still ends the last line).
std::size_t newestLines(const std::string &text, std::size_t size, long limit) {
    std::size_t i = size;
    if (i > 0 && text[i - 1] == '\n')
        --i;
    long seen = 0;
    for (; i > 0; --i)
        if (text[i - 1] == '\n' && ++seen == limit)
            return i;
    return 0;
}

std::string cutToLimit(const std::string &content, void *) {
    std::size_t from = newestLines(content, content.size(), saved.limit);
    return from == 0 ? content : content.substr(from);
}

long countLines(const std::string &text) {
    long n = 0;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char *>(std::memchr(p, '\n', end - p))) != nullptr; ++p)
        ++n;
    return n;
}

void cutIfLong() {
    if (saved.lines <= saved.limit + slack(saved.limit))
        return;
    int rc = platform::rewriteHistoryFile(saved.path.c_str(), cutToLimit, nullptr);
    // After a failure, the next try waits as long as after a success.
    saved.lines = saved.limit;
    if (rc != 0)
        report(rc);
}

} // namespace

void startSavedHistory() {
    saved.on = false;
    saved.limit = limitSetting();
    std::string path;
    if (!findPath(path) || path.empty() || saved.limit <= 0)
        return;
    saved.path = path;
    std::string content;
    int rc = platform::readHistoryFile(path.c_str(), content);
    if (rc < 0) { // refused: neither read nor written
        report(rc);
        return;
    }
    if (rc != 0 && rc != ENOENT)
        report(rc);
    // A last line without its newline may be one being written just now.
    std::size_t whole = content.size();
    while (whole > 0 && content[whole - 1] != '\n')
        --whole;
    std::size_t from = newestLines(content, whole, saved.limit);
    history_load_text(content.data() + from, whole - from);
    saved.lines = countLines(content);
    saved.on = true;
    cutIfLong();
}

void saveHistoryLine(const char *text, int number) {
    if (!saved.on || std::strchr(text, '\n') != nullptr)
        return;
    std::string line(16, '\0');
    line.resize(static_cast<std::size_t>(std::snprintf(&line[0], line.size(), "%4d : ", number)));
    line += text;
    line += '\n';
    int rc = platform::appendHistoryFile(saved.path.c_str(), line.data(), line.size());
    if (rc < 0) {
        report(rc);
        saved.on = false;
        return;
    }
    if (rc != 0) {
        report(rc);
        return;
    }
    ++saved.lines;
    cutIfLong();
}

void resetSavedHistory() {
    saved = SavedHistory();
}

TRELK_RESET(Layer::command, resetSavedHistory);

} // namespace trelk
