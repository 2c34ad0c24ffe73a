// Files of the shell's own that must go when the process goes.
//
// Choices made here for POSIX hosts: the first registration installs an
// atexit handler, so every normal end of the process removes them; `exec`
// removes them itself, since the program that takes over the process runs
// no exit handlers of the shell. A forked child that calls exit leaves them
// alone: they belong to the process that registered them. A file already
// gone is no error.

#include "platform/shell_files.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelk::platform {

namespace {

// Never destroyed: the atexit handler may run after static destructors.
std::vector<std::string> &registered() {
    static std::vector<std::string> *files = new std::vector<std::string>;
    return *files;
}

pid_t owner = 0;

void removeAtProcessExit() {
    if (::getpid() == owner)
        removeShellFiles();
}

} // namespace

void removeAtExit(const char *hostPath) {
    if (!hostPath || !*hostPath)
        return;
    static bool handlerInstalled = false;
    if (!handlerInstalled)
        handlerInstalled = std::atexit(removeAtProcessExit) == 0;
    owner = ::getpid();
    std::vector<std::string> &files = registered();
    if (std::find(files.begin(), files.end(), hostPath) == files.end())
        files.emplace_back(hostPath);
}

void forgetAtExit(const char *hostPath) {
    if (!hostPath)
        return;
    std::vector<std::string> &files = registered();
    files.erase(std::remove(files.begin(), files.end(), hostPath), files.end());
}

bool haveShellFiles() {
    return !registered().empty();
}

void removeShellFiles() {
    std::vector<std::string> &files = registered();
    for (const std::string &file : files)
        ::unlink(file.c_str());
    files.clear();
}

} // namespace trelk::platform
