#include "command/named_pipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command/builtin_table.h"
#include "command/launch.h"
#include "foundation/astr_buffer.h"
#include "foundation/chr_buffer.h"
#include "foundation/messages.h"
#include "foundation/reset.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/shell_files.h"

namespace trelk {

namespace {

// One read of the pipe; a drain while a child runs takes at most
// DRAIN_READS of them before it looks at the child again.
constexpr int CHUNK = 65536;
constexpr int DRAIN_READS = 16;

NamedPipeLink theLink;

// Ends a read-back however the lines run end (an exception included).
class ReadBack {
  public:
    explicit ReadBack(NamedPipeLink &link) : link(link) { link.connect(); }
    ~ReadBack() { link.disconnect(); }
    ReadBack(const ReadBack &) = delete;
    ReadBack &operator=(const ReadBack &) = delete;

  private:
    NamedPipeLink &link;
};

} // namespace

NamedPipeLink::~NamedPipeLink() {
    close();
}

int NamedPipeLink::create(const char *prefix) {
    if (exists())
        return 0;
    char directory[platform::MAX_PATH_LENGTH];
    lastCode = platform::privateDirectory(directory, sizeof directory);
    if (lastCode != 0)
        return lastCode;
    AStrBuffer path;
    path << directory << '/' << prefix << '.' << platform::processId();
    if (path.length() >= platform::MAX_PATH_LENGTH)
        return lastCode = ENAMETOOLONG;
    lastCode = platform::openFifo(path.text(), &handle, &writer);
    if (lastCode != 0)
        return lastCode;
    name = path.share();
    watcher.fd = handle;
    platform::removeAtExit(pipeName());
    platform::removeOnHangup(pipeName());
    return 0;
}

const char *NamedPipeLink::pipeName() const {
    return AStrBuffer::shareText(name);
}

int NamedPipeLink::connect() {
    if (!exists())
        return -1;
    dropStale();
    inUse = true;
    buffer.clear();
    position = 0;
    taken = 0;
    cut = false;
    nulReported = false;
    settled = false;
    return 0;
}

int NamedPipeLink::disconnect() {
    // What a read-back left (after a cut, or when a line ended the shell)
    // is not run later by another one.
    if (exists() && !settled)
        discardWaiting(READ_BACK_LIMIT);
    settled = false;
    buffer.clear();
    if (buffer.capacity() > CHUNK)
        buffer.shrink_to_fit(); // a large read-back gives its memory back
    position = 0;
    taken = 0;
    cut = false;
    inUse = false;
    return exists() ? 0 : -1;
}

void NamedPipeLink::close() {
    if (handle >= 0) {
        platform::closeDescriptor(handle);
        platform::closeDescriptor(writer);
        platform::removeFile(pipeName());
        platform::forgetAtExit(pipeName());
        platform::removeOnHangup(nullptr);
    }
    handle = writer = -1;
    watcher.fd = -1;
    inUse = false;
    buffer.clear();
    position = taken = 0;
    AStrBuffer::releaseShare(name);
    name = nullptr;
}

void NamedPipeLink::drainFor(void *link) {
    static_cast<NamedPipeLink *>(link)->drain();
}

// Called while a child runs: what is waiting goes into the buffer (or, after
// a cut, nowhere), so that the child's writes never stall.
void NamedPipeLink::drain() {
    settled = false;
    pull(DRAIN_READS);
}

void NamedPipeLink::endedFor(void *link) {
    static_cast<NamedPipeLink *>(link)->ended();
}

// The child has ended: what is waiting is all it wrote.
void NamedPipeLink::ended() {
    bool emptied = false;
    pull(DRAIN_READS, &emptied);
    settled = emptied;
}

// Reads what is waiting, at most `reads` times; the bytes read, and in
// *emptied whether the last read found nothing waiting.
std::size_t NamedPipeLink::pull(int reads, bool *emptied) {
    char chunk[CHUNK];
    std::size_t got = 0;
    for (int i = 0; i < reads; ++i) {
        int n = platform::readAvailable(handle, chunk, CHUNK);
        if (n <= 0) {
            if (n < 0)
                lastCode = -n;
            if (emptied != nullptr)
                *emptied = n == 0;
            break;
        }
        take(chunk, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// More data for the lines still to hand out: true when some came.
bool NamedPipeLink::refill() {
    if (!exists() || cut || settled)
        return false;
    std::size_t before = buffer.size();
    while (!cut && pull(DRAIN_READS) > 0) {
    }
    return buffer.size() > before;
}

void NamedPipeLink::take(const char *data, std::size_t n) {
    if (cut)
        return;
    if (taken + n <= READ_BACK_LIMIT) {
        buffer.append(data, n);
        taken += n;
        return;
    }
    buffer.append(data, READ_BACK_LIMIT - taken);
    taken = READ_BACK_LIMIT;
    cut = true;
    // The line the limit cuts in two is not run at all.
    std::size_t end = buffer.rfind('\n');
    buffer.resize(end == std::string::npos || end < position ? position : end + 1);
    std::fflush(stdout);
    std::string text = "more than " + std::to_string(READ_BACK_LIMIT) +
                       " bytes to read back; the rest is dropped.";
    reportText(text.c_str(), "PIPE2TRELK");
}

// Lines written while no program ran (by a program left in the background,
// or by a built-in's redirection) would run after the next program, in its
// name: they are dropped before it starts, and the error stream says how
// many.
void NamedPipeLink::dropStale() {
    char chunk[CHUNK];
    std::size_t lines = 0;
    bool open = false; // the last byte dropped ended no line
    for (std::size_t dropped = 0; dropped < READ_BACK_LIMIT;) {
        int n = platform::readAvailable(handle, chunk, CHUNK);
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i)
            lines += chunk[i] == '\n';
        open = chunk[n - 1] != '\n';
        dropped += static_cast<std::size_t>(n);
    }
    if (open)
        ++lines;
    if (lines == 0)
        return;
    std::fflush(stdout);
    std::string text = std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                       " written while no program ran " + (lines == 1 ? "was" : "were") +
                       " dropped.";
    reportText(text.c_str(), "PIPE2TRELK");
}

void NamedPipeLink::discardWaiting(std::size_t atMost) {
    char chunk[CHUNK];
    for (std::size_t dropped = 0; dropped < atMost;) {
        int n = platform::readAvailable(handle, chunk, CHUNK);
        if (n <= 0)
            return;
        dropped += static_cast<std::size_t>(n);
    }
}

int NamedPipeLink::readPipeLine(ChrBuffer &line) {
    for (;;) {
        if (position >= buffer.size()) {
            buffer.clear();
            position = 0;
            if (!refill())
                return -1;
        }
        std::size_t end = buffer.find('\n', position);
        while (end == std::string::npos && refill())
            end = buffer.find('\n', position);
        if (position >= buffer.size())
            continue; // the cut took the unfinished line away
        if (end == std::string::npos)
            end = buffer.size(); // a last line without a newline
        const char *text = buffer.data() + position;
        std::size_t length = end - position;
        position = end + 1;
        if (std::memchr(text, '\0', length) != nullptr) {
            if (!nulReported) {
                nulReported = true;
                std::fflush(stdout);
                reportText("a line holding a NUL byte is not run.", "PIPE2TRELK");
            }
            continue;
        }
        // The line may write into the pipe itself, with no child to end.
        settled = false;
        int before = line.length();
        for (const char *p = text, *stop = text + length; p < stop;) {
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', stop - p));
            const char *pieceEnd = cr ? cr : stop;
            line.append(p, static_cast<int>(pieceEnd - p));
            p = cr ? cr + 1 : stop;
        }
        return line.length() - before;
    }
}

NamedPipeLink &commandLink() {
    platform::publishDeferredEntries();
    return theLink;
}

bool commandLinkMade() {
    return theLink.exists();
}

void createCommandLink() {
    if (theLink.exists())
        return;
    int rc = theLink.create("TRELK");
    if (rc != 0) {
        std::printf("Could not create named pipe(%d).", rc);
        // A PIPE2TRELK inherited from an outer shell would send this shell's
        // commands to that one.
        platform::unsetEnv("PIPE2TRELK");
        return;
    }
    // With emulated drives a single leading separator would name the current
    // drive's root for the shell and its processor; two always name the host
    // path, which the host reads as the same file.
    char letters[27];
    std::string published = theLink.pipeName();
    if (platform::mappedDrives(letters) > 0)
        published.insert(0, 1, platform::PATH_SEPARATOR);
    platform::setEnv("PIPE2TRELK", published.c_str());
}

namespace {

struct ProcessorRun {
    const char *text;
    bool echo;
};

int runProcessorText(void *context, const platform::ChildWatch *watch) {
    auto *run = static_cast<ProcessorRun *>(context);
    return runThroughCommandInterpreter(run->text, run->echo, watch);
}

} // namespace

int runLinked(const char *text, bool echo, int (*runLine)(const char *line)) {
    ProcessorRun run{text, echo};
    return runLinked(runProcessorText, &run, runLine);
}

int runLinked(LinkedRun run, void *context, int (*runLine)(const char *line)) {
    NamedPipeLink &link = commandLink();
    if (!link.exists() || link.isInUse())
        return run(context, link.watch());
    ReadBack readBack(link);
    int result = run(context, link.watch());
    StrBuffer line;
    while (link.readPipeLine(line) >= 0) {
        int r = runLine(line.text());
        line.clear();
        if (r == RESULT_LEAVE_SHELL)
            return RESULT_LEAVE_SHELL;
    }
    return result;
}

void resetCommandLink() {
    theLink.close();
}
TRELK_RESET(Layer::command, resetCommandLink);

} // namespace trelk
