// The shell's own start of plain programs, in place of the processor.
//
// The processor, given a line of plain commands joined by `|` or `|&`,
// cuts it with the lexer, unquotes the words (processor_words.h), finds
// each program with find_program along PATH and starts them with the output
// of each piped into the next (also the error output after `|&`); a lone
// program that is its last work takes its place. The programs get the
// processor's environment, descriptors, signal dispositions and process
// group, which are all the shell's as it starts a child, and the line's
// result is that of the last program (130 when Ctrl+C ended any of them).
// Here the same search and the same words lead to the same starts, and
// whatever could make the two differ sends the line to the processor
// instead:
// - emulated drives (the processor sets its drives up afresh from
//   TRELKDRIVES and the working directory, which may differ from the
//   shell's), a closed standard descriptor (the processor puts /dev/null
//   there), a byte outside printable ASCII in the line or in PATH (the
//   processor reads double-byte characters by its own start-up code page);
// - any of ( ) * ? in the line, even quoted or after a caret, an open
//   double quote, an empty line or command, a terminator other than `|`
//   and `|&`, a redirection other than 2>&1 on a program of a pipeline
//   (the lexer, which the processor cuts its lines with, tells them from
//   quoted or caret-escaped & | < >, which are data);
// - an internal command name, a batch file, a name that is not found, and
//   a lone program that does not start: the processor's messages say why.
//   A program of a pipeline that does not start, once the others are
//   running, gets the processor's message and result here.

#include "command/launch_direct.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "command/lexer.h"
#include "command/line_writer.h"
#include "command/processor_words.h"
#include "files/program_search.h"
#include "foundation/chr_buffer.h"
#include "foundation/reset.h"
#include "platform/descriptors.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "platform/ipc.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/processor_search.h"
#include "platform/streams.h"

namespace trelk {

namespace {

// The processor beside this program as it was when first asked about: a
// file rebuilt since is a processor of another build.
struct OwnProcessor {
    bool looked = false;
    bool found = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0;
};
OwnProcessor own;

void forgetOwnProcessor() {
    own = OwnProcessor();
}
TRELK_RESET(Layer::command, forgetOwnProcessor);

bool isOwnProcessor(const char *processor) {
    platform::FileStatus status;
    if (!own.looked) {
        own.looked = true;
        std::string beside;
        if (platform::processorPathBesideThisProgram(beside) &&
            platform::fileStatus(beside.c_str(), &status) == 0 && !status.isDirectory) {
            own = {true, true, status.device, status.inode, status.size, status.modified};
            // The processor named by that very path: it is what was just seen.
            if (beside == processor)
                return true;
        }
    }
    return own.found && platform::fileStatus(processor, &status) == 0 &&
           status.device == own.device && status.inode == own.inode && status.size == own.size &&
           status.modified == own.modified;
}

// What the launch pass found for the line it gave last.
struct FoundProgram {
    std::string name;
    bool absolute = false;
    bool listed = false; // looked for along a list (else with none)
    std::string list;
    int type = PROGRAM_NOT_FOUND;
    std::string path;
};
struct FoundPrograms {
    std::string line;
    bool lineKnown = false;
    std::vector<FoundProgram> programs;
};
FoundPrograms &foundPrograms() {
    // Never destroyed: the shell ends with it.
    static FoundPrograms &found = *new FoundPrograms();
    return found;
}
TRELK_RESET(Layer::command, forgetFoundPrograms);

bool sameList(const FoundProgram &f, const char *list) {
    return f.listed ? list != nullptr && f.list == list : list == nullptr;
}

// The launch pass's find for the name when the text is the line it gave
// and the search would be the same; else false, and the name is looked for.
bool foundBefore(const char *text, const std::string &name, const char *list, int *type,
                 StrBuffer &path) {
    const FoundPrograms &found = foundPrograms();
    if (!found.lineKnown || found.line != text)
        return false;
    for (const FoundProgram &f : found.programs)
        if (f.name == name && (f.absolute || sameList(f, list))) {
            *type = f.type;
            path.clear();
            path << f.path.c_str();
            return true;
        }
    return false;
}

// Printable ASCII and tabs only, none of the bytes that make groups or
// wildcards, and no double quote left open.
bool isPlainLine(const char *text) {
    QuoteTracker quotes;
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t') || c >= 0x7F || std::strchr("()*?", c) != nullptr)
            return false;
        quotes.step(*p);
    }
    return !quotes.inQuotes();
}

bool isAscii(const char *text) {
    for (const char *p = text; p && *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

bool noDrives() {
    char letters[27];
    const char *list = platform::getEnv("TRELKDRIVES");
    return platform::mappedDrives(letters) == 0 && (list == nullptr || *list == '\0');
}

enum Redirections { NONE, ERRORS_TO_OUTPUT, OTHERS };

// What the command redirects: nothing, only its error output to where its
// output goes (2>&1, which the shell writes for `|&`), or anything else.
Redirections redirectionsOf(const Parameter &p) {
    Redirections found = NONE;
    for (int i = 0; i < 3; ++i) {
        const Redirection &r = p.redirections[i];
        if (r.name.start == nullptr && r.dupTo == Redirection::NO_DUP && r.flags == 0)
            continue;
        if (i != 2 || r.name.start != nullptr || r.dupTo != 1 || r.flags != 0)
            return OTHERS;
        found = ERRORS_TO_OUTPUT;
    }
    return found;
}

// One program the processor would start: its host path and its words, and
// whether its error output goes where its output goes (2>&1, `|&`).
struct Stage {
    std::string host;
    std::vector<std::string> words;
    bool errorsToOutput = false;
};

// The programs that the processor would start for the text, one for each
// command joined by `|` or `|&`, when nothing sends the line to the
// processor instead.
bool directStages(const char *processor, const char *text, std::vector<Stage> &stages) {
    if (processor == nullptr || text == nullptr || !isPlainLine(text) || !noDrives())
        return false;
    const char *path = platform::getEnv("PATH");
    if (!isAscii(path) || !isOwnProcessor(processor) || !platform::standardDescriptorsOpen())
        return false;

    Parameter p(text);
    p.marksEndNames = true;
    for (;;) {
        int terminator = parse(p);
        Redirections redirections = redirectionsOf(p);
        if ((terminator != TERM_END && terminator != TERM_PIPE && terminator != TERM_PIPE_ALL) ||
            p.argc == 0 || redirections == OTHERS ||
            (redirections != NONE && terminator == TERM_END && stages.empty()))
            return false;
        Stage &stage = stages.emplace_back();
        stage.words.reserve(static_cast<size_t>(p.argc));
        for (int i = 0; i < p.argc; ++i)
            stage.words.push_back(programArgument(p.words[i]));
        const std::string &name = stage.words[0];
        if (processorInternalIndex(name) >= 0)
            return false;
        StrBuffer found;
        int type = PROGRAM_NOT_FOUND;
        if (!foundBefore(text, name, path, &type, found))
            type = find_program(name.c_str(), path, found);
        char translated[platform::MAX_PATH_LENGTH];
        if (type == PROGRAM_NOT_FOUND || type == PROGRAM_CMD ||
            platform::translatePath(found.text(), translated, sizeof translated) !=
                platform::PATH_OK)
            return false;
        stage.host = translated;
        stage.errorsToOutput = redirections == ERRORS_TO_OUTPUT || terminator == TERM_PIPE_ALL;
        if (terminator == TERM_END)
            return true;
        p.cursor = p.next;
    }
}

// The lone program the processor would start for the text.
bool directProgram(const char *processor, const char *text, std::string &host,
                   std::vector<std::string> &words) {
    std::vector<Stage> stages;
    if (!directStages(processor, text, stages) || stages.size() != 1)
        return false;
    host = std::move(stages[0].host);
    words = std::move(stages[0].words);
    return true;
}

std::vector<const char *> argumentVector(const std::vector<std::string> &words) {
    std::vector<const char *> argv;
    argv.reserve(words.size() + 1);
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return argv;
}

// A program of a pipeline that did not start: the processor's message on
// that program's error output, and its result.
int cannotStart(int stage, int error, int errorFd, void *context) {
    const auto &stages = *static_cast<const std::vector<Stage> *>(context);
    std::string message = "trelk-cmd: " + stages[static_cast<size_t>(stage)].words[0] + ": " +
                          std::strerror(error) + "\n";
    platform::writeAll(errorFd, message.data(), message.size());
    return error == ENOENT ? 127 : 126;
}

} // namespace

void forgetFoundPrograms() {
    FoundPrograms &found = foundPrograms();
    found.lineKnown = false;
    found.line.clear();
    found.programs.clear();
}

void rememberFoundProgram(const char *name, const char *list, int type, const char *path) {
    if (name == nullptr || path == nullptr || type == PROGRAM_NOT_FOUND)
        return;
    FoundProgram f;
    f.name = name;
    f.absolute = name[0] == '/';
    f.listed = list != nullptr;
    if (list != nullptr)
        f.list = list;
    f.type = type;
    f.path = path;
    foundPrograms().programs.push_back(std::move(f));
}

void rememberLaunchedLine(const char *line) {
    FoundPrograms &found = foundPrograms();
    found.lineKnown = line != nullptr;
    found.line = line ? line : "";
}

bool runProgramDirectly(const char *processor, const char *text, const platform::ChildWatch *watch,
                        int *result) {
    std::vector<Stage> stages;
    bool direct = directStages(processor, text, stages);
    // Taken once: what runs next may change what a search finds.
    forgetFoundPrograms();
    if (!direct)
        return false;
    bool started = false;
    if (stages.size() == 1) {
        std::vector<const char *> argv = argumentVector(stages[0].words);
        *result = platform::spawnFileWait(stages[0].host.c_str(), argv.data(), watch, &started);
        return started;
    }
    std::vector<std::vector<const char *>> argvs;
    std::vector<platform::PipelineStage> programs;
    argvs.reserve(stages.size());
    programs.reserve(stages.size());
    for (const Stage &stage : stages) {
        argvs.push_back(argumentVector(stage.words));
        programs.push_back({stage.host.c_str(), argvs.back().data(), stage.errorsToOutput});
    }
    // A program the processor could not wait for counts as failed.
    const platform::PipelineFailure failure{cannotStart, &stages, 1};
    *result = platform::spawnPipelineWait(programs.data(), static_cast<int>(programs.size()), watch,
                                          failure, &started);
    return started;
}

void replaceShellWithProgram(const char *processor, const char *text) {
    std::string host;
    std::vector<std::string> words;
    if (!directProgram(processor, text, host, words))
        return;
    std::vector<const char *> argv = argumentVector(words);
    platform::endWithProgram(host.c_str(), argv.data());
}

} // namespace trelk
