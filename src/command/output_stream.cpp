#include "command/output_stream.h"

#include <cstring>
#include <string>
#include <vector>

#include "command/launch.h"
#include "foundation/messages.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "platform/command_pipes.h"
#include "platform/file_status.h"
#include "platform/ipc.h"
#include "platform/streams.h"

namespace trelk {

namespace {

bool hasRedirection(const Redirection &r) {
    return r.name.start != nullptr || r.dupTo != Redirection::NO_DUP;
}

} // namespace

int closeStream(Redirection &r) {
    int result = -1;
    if (r.stream != nullptr) {
        if (r.flags & Redirection::PIPE)
            result = platform::closeCommandPipe(r.stream, r.watch);
        else if (r.stream != stdout && r.stream != stderr && r.stream != stdin)
            std::fclose(r.stream);
        r.stream = nullptr;
    }
    r.flags &= static_cast<unsigned char>(~Redirection::PIPE);
    return result;
}

FILE *openForWrite(Redirection &r) {
    closeStream(r);
    if (r.name.start == nullptr)
        return nullptr;
    std::string name = redirectName(r.name);
    r.stream = platform::openFile(name.c_str(), (r.flags & Redirection::APPEND) ? "a" : "w");
    return r.stream;
}

FILE *openPipe(Redirection &r, const char *command, const char *mode) {
    closeStream(r);
    const char *processor = commandInterpreterPath();
    r.stream = platform::openCommandPipe(command, mode, *processor ? processor : nullptr, r.watch);
    if (r.stream != nullptr)
        r.flags |= Redirection::PIPE;
    return r.stream;
}

FILE *outputStream(Parameter &param) {
    Redirection &r = param.redirections[1];
    // Asked twice, the stream already open is the answer: reopening would
    // truncate what the built-in wrote so far.
    if (r.stream != nullptr)
        return r.stream;
    if (hasRedirection(r)) {
        if (param.terminator == TERM_PIPE) {
            reportError(ERR_AMBIGUOUS_REDIRECT);
            return nullptr;
        }
        // >&2: standard error, wherever 2> has put it.
        if (r.name.start == nullptr && r.dupTo == 2)
            return stderr;
        return openForWrite(r);
    }
    if (param.terminator == TERM_PIPE || param.terminator == TERM_PIPE_ALL) {
        // A bar with nothing after it: the output would go nowhere.
        const char *consumer = param.next;
        while (isBlank(*consumer))
            ++consumer;
        if (*consumer == '\0')
            return nullptr;
        return openPipe(r, param.next, "w");
    }
    return stdout;
}

int redirectErrors(Parameter &param, int *saved) {
    *saved = -1;
    Redirection &r = param.redirections[2];
    FILE *target = nullptr;
    if (r.name.start != nullptr) {
        target = openForWrite(r);
        if (target == nullptr) {
            reportError(ERR_CANT_OPEN_OUTPUT, redirectName(r.name).c_str());
            return -1;
        }
    } else if (r.dupTo == 1) {
        // The built-in's own output stream, opened now; when that fails the
        // built-in reports it as it asks for the stream.
        target = outputStream(param);
        if (target == nullptr || target == stdout) {
            // Standard output is line-buffered: messages keep their place.
            if (target == nullptr)
                return 0;
        } else {
            // Lines, so that output and messages keep their order.
            std::setvbuf(target, nullptr, _IOLBF, BUFSIZ);
        }
    } else {
        return 0;
    }
    *saved = platform::redirectStandardError(target);
    return 0;
}

void restoreErrors(int saved) {
    platform::restoreStandardError(saved);
}

FILE *commandOutput(Parameter &param, const char *context) {
    FILE *out = outputStream(param);
    if (out == nullptr)
        reportError(ERR_CANT_OPEN_OUTPUT, context);
    return out;
}

int runWithArgv(Parameter &param, ArgvBody body) {
    std::vector<std::string> storage;
    storage.reserve(param.argc);
    for (int i = 0; i < param.argc; ++i) {
        StrBuffer arg;
        copyArgument(param, i, arg, 0);
        storage.emplace_back(arg.text(), static_cast<size_t>(arg.length()));
    }
    std::vector<char *> argv;
    argv.reserve(param.argc + 1);
    for (std::string &arg : storage)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    FILE *out = commandOutput(param, "trelk");
    if (out == nullptr)
        return -1;
    return body(param.argc, argv.data(), out, param);
}

void appendRedirections(const Parameter &param, ChrBuffer &out) {
    const Redirection &in = param.redirections[0];
    if (hasRedirection(in)) {
        out << " <";
        out.append(in.name.start, in.name.length);
        // As after the other names: a terminator written next would
        // otherwise read back as part of the name.
        out << ' ';
    }
    for (int stream = 1; stream <= 2; ++stream) {
        const Redirection &r = param.redirections[stream];
        char digit = static_cast<char>('0' + stream);
        if (r.name.start != nullptr) {
            out << ' ' << digit << '>';
            if (r.flags & Redirection::APPEND)
                out << '>';
            // The file that would be overwritten is the unquoted name: a
            // quoted name must not slip past the check.
            if (opt::noclobber && !(r.flags & (Redirection::FORCE | Redirection::APPEND)) &&
                platform::fileExists(redirectName(r.name).c_str()))
                throw Noclobber();
            // A name typed after a blank may begin with > or !; written right
            // behind the operator it would read back as >> or as the force mark.
            if (*r.name.start == '>' || *r.name.start == '!')
                out << ' ';
            out.append(r.name.start, r.name.length);
            out << ' ';
        }
        if (r.dupTo != Redirection::NO_DUP)
            out << ' ' << digit << ">&" << static_cast<char>('0' + r.dupTo) << ' ';
    }
}

} // namespace trelk
