#pragma once
// Extended attributes of files.

namespace trelk::platform {

// The attribute NAME of a file is the host attribute "user.NAME", read by
// path (symbolic links followed).

// Copies at most `size` bytes of the value into `value` and returns the
// value's length; with size 0 only the length. -1 when the file has no such
// attribute or it cannot be read, also when the value is longer than `size`.
long readExtendedAttribute(const char *path, const char *name, void *value, unsigned long size);

} // namespace trelk::platform
