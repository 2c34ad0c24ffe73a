// The REXX interface over the interpreter's SAA calls.

#include "platform/rexx.h"

#define INCL_RXSUBCOM
#define INCL_RXFUNC
#define INCL_RXARI
#include <rexxsaa.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <map>
#include <string>

namespace trelk::platform {

namespace {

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
        char *block = static_cast<char *>(RexxAllocateMemory(text.size() + 1));
        if (block == nullptr)
            return false;
        result->strptr = block;
    }
    std::memcpy(result->strptr, text.data(), text.size());
    result->strlength = text.size();
    return true;
}

APIRET APIENTRY onCommand(PRXSTRING command, PUSHORT flags, PRXSTRING result) {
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
    APIRET rc = RexxRegisterSubcomExe(name, onCommand, nullptr);
    return rc == RXSUBCOM_OK || rc == RXSUBCOM_DUP ? 0 : -1;
}

int rexxRegisterFunction(const char *name, RexxFunctionHandler handler) {
    functions()[upper(name)] = handler;
    APIRET rc = RexxRegisterFunctionExe(name, onFunction);
    return rc == RXFUNC_OK || rc == RXFUNC_DEFINED ? 0 : -1;
}

int rexxStart(const char *path, const std::vector<std::string> &arguments,
              const char *environment) {
    std::vector<RXSTRING> args(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i)
        MAKERXSTRING(args[i], const_cast<char *>(arguments[i].data()), arguments[i].size());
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
    APIRET rc = RexxStart(static_cast<LONG>(args.size()), args.empty() ? nullptr : args.data(),
                          path, nullptr, environment, RXCOMMAND, nullptr, &returnCode, &result);
    if (result.strptr != nullptr && result.strptr != buffer)
        RexxFreeMemory(result.strptr);

    ::sigaction(SIGINT, &interrupt, nullptr);
    currentCommand = outerCommand;
    if (static_cast<LONG>(rc) < 0)
        return static_cast<int>(rc); // the interpreter's error, made negative
    if (rc != 0)
        return -1;
    return returnCode;
}

} // namespace trelk::platform
