// The REXX interface over the interpreter's SAA calls. The interpreter's
// library is loaded on first use: most runs of the shell never start a REXX
// program, and loading it at start-up would cost more than the rest of a
// short run.

#include "platform/rexx.h"

#define INCL_RXSUBCOM
#define INCL_RXFUNC
#define INCL_RXARI
#include <rexxsaa.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>

#include "foundation/messages.h"
#include "platform/environment.h"

namespace trelk::platform {

namespace {

// The entry points, found in the library when it is first needed.
struct Interpreter {
    decltype(&::RexxStart) start = nullptr;
    decltype(&::RexxRegisterSubcomExe) registerSubcom = nullptr;
    decltype(&::RexxRegisterFunctionExe) registerFunction = nullptr;
    decltype(&::RexxAllocateMemory) allocateMemory = nullptr;
    decltype(&::RexxFreeMemory) freeMemory = nullptr;
};

template <typename F> bool bind(void *library, const char *name, F &entry) {
    entry = reinterpret_cast<F>(::dlsym(library, name));
    return entry != nullptr;
}

// Null, with the reason said once on the error stream, when the library or
// one of its entry points is missing.
void reportAbsent() {
    const char *why = ::dlerror();
    reportText(why ? why : "cannot be loaded", "trelk", "REXX is not available");
}

const Interpreter *interpreter() {
    static Interpreter loaded;
    static int state = 0; // 0 not tried, 1 loaded, -1 failed
    if (state == 0) {
        state = -1;
        void *library = nullptr;
        for (const char *name : {TRELK_REXX_LIBRARY, "libregina.so.3", "libregina.so"})
            if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr)
                break;
        if (library == nullptr) {
            reportAbsent();
            return nullptr;
        }
        if (bind(library, "RexxStart", loaded.start) &&
            bind(library, "RexxRegisterSubcomExe", loaded.registerSubcom) &&
            bind(library, "RexxRegisterFunctionExe", loaded.registerFunction) &&
            bind(library, "RexxAllocateMemory", loaded.allocateMemory) &&
            bind(library, "RexxFreeMemory", loaded.freeMemory))
            state = 1;
        else
            reportAbsent();
    }
    return state == 1 ? &loaded : nullptr;
}

std::map<std::string, RexxCommandHandler> &environments() {
    static std::map<std::string, RexxCommandHandler> table;
    return table;
}
std::map<std::string, RexxFunctionHandler> &functions() {
    static std::map<std::string, RexxFunctionHandler> table;
    return table;
}
// The environment of the program running now; commands reach its handler.
RexxCommandHandler currentCommand = nullptr;

// Puts text into an interpreter result: into its own buffer when it fits,
// else into memory that the interpreter frees.
bool setResult(PRXSTRING result, const std::string &text) {
    if (result->strptr == nullptr || result->strlength < text.size()) {
        char *block = static_cast<char *>(interpreter()->allocateMemory(text.size() + 1));
        if (block == nullptr)
            return false;
        result->strptr = block;
    }
    std::memcpy(result->strptr, text.data(), text.size());
    result->strlength = text.size();
    return true;
}

APIRET APIENTRY onCommand(PRXSTRING command, PUSHORT flags, PRXSTRING result) {
    noticeEnvironmentChanges(); // the program may have set variables itself
    std::string text;
    if (command != nullptr && command->strptr != nullptr)
        text.assign(command->strptr, command->strlength);
    int rc = currentCommand ? currentCommand(text) : 1;
    *flags = rc == 0 ? RXSUBCOM_OK : RXSUBCOM_ERROR;
    setResult(result, "0");
    return 0;
}

// Function names are case-blind in REXX: a call may name the function in
// capitals.
std::string upper(const char *name) {
    std::string text = name ? name : "";
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

APIRET APIENTRY onFunction(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    noticeEnvironmentChanges();
    auto found = functions().find(upper(name));
    if (found == functions().end())
        return 1;
    std::vector<std::string> arguments;
    for (ULONG i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i].strptr ? argv[i].strptr : "",
                               argv[i].strptr ? argv[i].strlength : 0);
    std::string value;
    if (!found->second(arguments, value))
        return 1;
    return setResult(result, value) ? 0 : 1;
}

} // namespace

int rexxRegisterEnvironment(const char *name, RexxCommandHandler handler) {
    environments()[name] = handler;
    const Interpreter *rexx = interpreter();
    if (rexx == nullptr)
        return -1;
    APIRET rc = rexx->registerSubcom(name, onCommand, nullptr);
    return rc == RXSUBCOM_OK || rc == RXSUBCOM_DUP ? 0 : -1;
}

int rexxRegisterFunction(const char *name, RexxFunctionHandler handler) {
    functions()[upper(name)] = handler;
    const Interpreter *rexx = interpreter();
    if (rexx == nullptr)
        return -1;
    APIRET rc = rexx->registerFunction(name, onFunction);
    return rc == RXFUNC_OK || rc == RXFUNC_DEFINED ? 0 : -1;
}

int rexxStart(const char *path, const std::vector<std::string> &arguments,
              const char *environment) {
    const Interpreter *rexx = interpreter();
    if (rexx == nullptr)
        return -1;
    // A program started as a command takes one argument string, as a
    // command line gives it: the words one blank apart. The interpreter
    // refuses more than one.
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += arguments[i];
    }
    RXSTRING argument;
    MAKERXSTRING(argument, const_cast<char *>(line.data()), line.size());
    const LONG count = arguments.empty() ? 0 : 1;
    // Nested programs (a command of one runs another) each have their own
    // environment; the outer one comes back afterwards.
    RexxCommandHandler outerCommand = currentCommand;
    auto found = environments().find(environment ? environment : "");
    currentCommand = found == environments().end() ? nullptr : found->second;
    // While a program runs, Ctrl+C is the interpreter's: it halts the
    // program. The shell's own handling comes back afterwards.
    struct sigaction interrupt {};
    ::sigaction(SIGINT, nullptr, &interrupt);

    char buffer[RXAUTOBUFLEN];
    RXSTRING result;
    MAKERXSTRING(result, buffer, sizeof buffer);
    SHORT returnCode = 0;
    // The program reads the environment and starts programs of its own.
    publishDeferredEntries();
    APIRET rc = rexx->start(count, count > 0 ? &argument : nullptr, path, nullptr, environment,
                            RXCOMMAND, nullptr, &returnCode, &result);
    if (result.strptr != nullptr && result.strptr != buffer)
        rexx->freeMemory(result.strptr);

    ::sigaction(SIGINT, &interrupt, nullptr);
    noticeEnvironmentChanges();
    currentCommand = outerCommand;
    if (static_cast<LONG>(rc) < 0)
        return static_cast<int>(rc); // the interpreter's error, made negative
    if (rc != 0) {
        // The interpreter did not run the program and has said nothing.
        std::string text = "the REXX interpreter refused to run " + std::string(path) + " (code " +
                           std::to_string(static_cast<long>(rc)) + ")";
        reportText(text.c_str(), "trelk");
        return -1;
    }
    return returnCode;
}

} // namespace trelk::platform
