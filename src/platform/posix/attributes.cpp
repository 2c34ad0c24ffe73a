// Extended attributes by path.
//
// Choices made here for POSIX hosts:
// - The attribute NAME is the host attribute "user.NAME"; a file system
//   without user attributes simply has none, and so has a host that lacks
//   the calls.

#include "platform/drives.h"
#include "platform/extended_attributes.h"
#include "platform/paths.h"

#include <cerrno>
#include <string>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace trelk::platform {

long readExtendedAttribute(const char *path, const char *name, void *value, unsigned long size) {
#if defined(__linux__)
    if (path == nullptr || name == nullptr)
        return -1;
    char host[MAX_PATH_LENGTH];
    if (translatePath(path, host, sizeof host) != PATH_OK || host[0] == '\0')
        return -1;
    std::string key = std::string("user.") + name;
    ssize_t length = ::getxattr(host, key.c_str(), size ? value : nullptr, size);
    return length < 0 ? -1 : static_cast<long>(length);
#else
    (void)path;
    (void)name;
    (void)value;
    (void)size;
    return -1;
#endif
}

} // namespace trelk::platform
