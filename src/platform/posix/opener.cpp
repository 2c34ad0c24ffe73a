// Desktop objects: what `open` hands to the desktop.
//
// Choices made here for POSIX hosts:
// - The opener is xdg-open (open on macOS), found along PATH. It gets one
//   argument, an absolute host path, so nothing it is given can be taken
//   for an option of its own, and no shell re-reads it.
// - It runs in a grandchild in a session of its own, with its input and
//   output on /dev/null: the shell waits only for the child in between,
//   which ends at once, so no process of the opener is ever left for the
//   shell to collect, and Ctrl+C at the shell's prompt does not reach it.
// - Views: the openers have none, so the setup string changes nothing.
// - Object identifiers: <WP_DESKTOP> is the desktop directory
//   (XDG_DESKTOP_DIR, else its entry in $XDG_CONFIG_HOME/user-dirs.dirs or
//   ~/.config/user-dirs.dirs, else ~/Desktop); <WP_DRIVES> and <WP_DRIVE>
//   are the root directory. Other identifiers name nothing.

#include "platform/opener.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace trelk::platform {

namespace {

#if defined(__APPLE__)
constexpr const char *OPENER = "open";
#else
constexpr const char *OPENER = "xdg-open";
#endif

std::string homeDirectory() {
    const char *home = std::getenv("HOME");
    return home ? home : "";
}

// The value of XDG_DESKTOP_DIR in a user-dirs.dirs file: a line
// XDG_DESKTOP_DIR="$HOME/Desktop" or ="/absolute/path".
std::string desktopFromUserDirs(const std::string &file) {
    FILE *in = std::fopen(file.c_str(), "r");
    if (!in)
        return "";
    std::string result;
    char line[4096];
    const char key[] = "XDG_DESKTOP_DIR=\"";
    while (std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, key, sizeof key - 1) != 0)
            continue;
        std::string value(line + sizeof key - 1);
        size_t quote = value.find('"');
        if (quote == std::string::npos)
            break;
        value.erase(quote);
        if (value.compare(0, 5, "$HOME") == 0)
            value = homeDirectory() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            result = value;
        break;
    }
    std::fclose(in);
    return result;
}

std::string desktopDirectory() {
    if (const char *dir = std::getenv("XDG_DESKTOP_DIR"))
        if (dir[0] == '/')
            return dir;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string configDir = (config && config[0] == '/') ? config : homeDirectory() + "/.config";
    std::string fromFile = desktopFromUserDirs(configDir + "/user-dirs.dirs");
    if (!fromFile.empty())
        return fromFile;
    std::string home = homeDirectory();
    return home.empty() ? "" : home + "/Desktop";
}

// The host path an object stands for, or "" when it names nothing.
std::string hostPathOf(const char *object) {
    if (object[0] == '<') {
        if (std::strcmp(object, "<WP_DESKTOP>") == 0)
            return desktopDirectory();
        if (std::strcmp(object, "<WP_DRIVES>") == 0 || std::strcmp(object, "<WP_DRIVE>") == 0)
            return "/";
        return "";
    }
    char full[MAX_PATH_LENGTH];
    char host[MAX_PATH_LENGTH];
    if (fullPath(object, full, sizeof full) != PATH_OK ||
        translatePath(full, host, sizeof host) != PATH_OK)
        return "";
    std::string path(host);
    // Absolute already; kept so whatever the translation gives, a name that
    // begins with `-` never reaches the opener as an option.
    if (path.empty() || path[0] != '/')
        path = "./" + path;
    return path;
}

void toDevNull(int fd, int null) {
    if (null != fd)
        ::dup2(null, fd);
    else
        ::fcntl(fd, F_SETFD, 0);
}

} // namespace

int openObject(const char *object, const char *) {
    if (!object || !*object)
        return -1;
    std::string path = hostPathOf(object);
    if (path.empty() || applicationType(OPENER) != 2)
        return -1;
    // Everything the children need is made before the fork.
    publishDeferredEntries();
    const char *argv[] = {OPENER, path.c_str(), nullptr};
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return -1;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = ::fork();
    if (child < 0) {
        ::close(null);
        return -1;
    }
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGPIPE, SIG_DFL);
            toDevNull(0, null);
            toDevNull(1, null);
            toDevNull(2, null);
            ::execvp(OPENER, const_cast<char **>(argv));
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(null);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return 0;
}

} // namespace trelk::platform
