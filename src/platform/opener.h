#pragma once
// Opening files and desktop objects with the desktop's opener.

namespace trelk::platform {

// Opens an object with the desktop's opener (xdg-open; open on macOS),
// started in the background with its input and output on /dev/null and
// never waited for. The object is a path in the shell's form or an object
// identifier: <WP_DESKTOP> is the desktop directory, <WP_DRIVES> and
// <WP_DRIVE> the root directory; other identifiers name nothing here. The
// setup string ("OPEN=DEFAULT", "OPEN=DETAILS", ...) chooses a view where
// the desktop has views; the opener has none. 0 when the opener was
// started; -1 for an object that names nothing or an opener that could not
// be started.
int openObject(const char *object, const char *setup);

} // namespace trelk::platform
