// The shell's own start of a lone program, in place of the processor.
//
// The processor, given such a line as its last work, cuts it with the
// lexer, unquotes the words (processor_words.h), finds the program with
// find_program along PATH and replaces itself with it: the program gets
// the processor's environment, descriptors, signal dispositions and process
// group, which are all the shell's as it starts a child. Here the same
// search and the same words lead to the same start, and whatever could make
// the two differ sends the line to the processor instead:
// - emulated drives (the processor sets its drives up afresh from
//   TRELKDRIVES and the working directory, which may differ from the
//   shell's), a closed standard descriptor (the processor puts /dev/null
//   there), a byte outside printable ASCII in the line or in PATH (the
//   processor reads double-byte characters by its own start-up code page);
// - any of & | < > ( ) * ? in the line, even quoted or after a caret, an
//   open double quote, an empty line;
// - an internal command name, a batch file, a name that is not found, and
//   a program that does not start: the processor's messages say why.

#include "command/launch_direct.h"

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
        if (platform::findProcessorBesideThisProgram(beside) &&
            platform::fileStatus(beside.c_str(), &status) == 0 && !status.isDirectory)
            own = {true, true, status.device, status.inode, status.size, status.modified};
    }
    return own.found && platform::fileStatus(processor, &status) == 0 &&
           status.device == own.device && status.inode == own.inode && status.size == own.size &&
           status.modified == own.modified;
}

// Printable ASCII and tabs only, none of the bytes that make terminators,
// redirections, groups or wildcards, and no double quote left open.
bool isPlainLine(const char *text) {
    QuoteTracker quotes;
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t') || c >= 0x7F || std::strchr("&|<>()*?", c) != nullptr)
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

bool hasRedirection(const Parameter &p) {
    for (const Redirection &r : p.redirections)
        if (r.name.start != nullptr || r.dupTo != Redirection::NO_DUP || r.flags != 0)
            return true;
    return false;
}

// The program that the processor would start for the text, with its words,
// when nothing sends the line to the processor instead.
bool directProgram(const char *processor, const char *text, std::string &host,
                   std::vector<std::string> &words) {
    if (processor == nullptr || text == nullptr || !isPlainLine(text) || !noDrives())
        return false;
    const char *path = platform::getEnv("PATH");
    if (!isAscii(path) || !isOwnProcessor(processor) || !platform::standardDescriptorsOpen())
        return false;

    Parameter p(text);
    p.marksEndNames = true;
    if (parse(p) != TERM_END || p.argc == 0 || hasRedirection(p))
        return false;
    words.reserve(static_cast<size_t>(p.argc));
    for (int i = 0; i < p.argc; ++i)
        words.push_back(programArgument(p.words[i]));
    if (processorInternalIndex(words[0]) >= 0)
        return false;

    StrBuffer found;
    int type = find_program(words[0].c_str(), path, found);
    char translated[platform::MAX_PATH_LENGTH];
    if (type == PROGRAM_NOT_FOUND || type == PROGRAM_CMD ||
        platform::translatePath(found.text(), translated, sizeof translated) != platform::PATH_OK)
        return false;
    host = translated;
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

} // namespace

bool runProgramDirectly(const char *processor, const char *text, const platform::ChildWatch *watch,
                        int *result) {
    std::string host;
    std::vector<std::string> words;
    if (!directProgram(processor, text, host, words))
        return false;
    std::vector<const char *> argv = argumentVector(words);
    bool started = false;
    *result = platform::spawnFileWait(host.c_str(), argv.data(), watch, &started);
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
