#pragma once
// Emulated drives, the current directory of each, and the translation
// between shell paths and host paths.

#include <cstddef>
#include <string>

#include "platform/paths.h"

namespace trelk::platform {

// Drives are read once from TRELKDRIVES ("C=/:D=/mnt/data"). Each drive keeps
// its own current directory; the process's working directory is always that
// of the current drive.

// Reads TRELKDRIVES and starts on the drive whose root is the longest prefix
// of the working directory (no drive when none is).
void initDrives();
// As initDrives; the next question for the working directory gets the
// answer read here. For a start that asks it next, with nothing between.
void initDrivesAndLendDirectory();
// The same from the given text (null: no drives); for start-up and tests.
void initDrives(const char *list);
// No drives at all (the state before initDrives).
void resetDrives();

// Upper-case letter of the current drive, 0 when there is none.
char currentDrive();
bool isDriveMapped(char letter);    // either case
const char *driveRoot(char letter); // host directory, null when unmapped
int mappedDrives(char *letters);    // fills A..Z in order, NUL-ended (27 bytes); count
// Makes the drive current and changes to its current directory.
int selectDrive(char letter);
// Leaves the current drive for the host directory `hostPath`, with no drive
// current (as a start outside every drive is); each drive keeps its own
// current directory.
int selectNoDrive(const char *hostPath);
// The drive's current directory below its root, beginning with `/` ("/" for
// the root, "/os2/apps"); letter 0 means the current drive.
int driveDirectory(char letter, char *out, int size);

// Shell path -> host path (absolute for drive paths; a relative path without
// a drive stays relative). Two leading separators name a host path even
// while a drive is current. `..` never climbs above a drive's root.
int translatePath(const char *path, char *out, int size);
// Shell path of an absolute host path (an entry of PATH and the other host
// lists): "X:/..." under a mapped drive; "//host/path" when a current drive
// would otherwise claim the leading separator; else the host path itself.
// A relative path is copied unchanged.
int shellPathOf(const char *hostPath, char *out, int size);

// As forEachListEntry, each entry handed to visit(directory) in the shell's
// form: list entries are host paths, whatever drive is current. An empty
// entry comes as "". An entry that the list holds earlier too is passed over.
template <typename Visit> bool forEachListDirectory(const char *list, Visit visit) {
    return forEachListEntry(list, [&](const char *entry, std::size_t length) {
        if (isRepeatedListEntry(list, entry, length))
            return false; // the same directory gives the same answer again
        std::string directory(entry, length);
        char shell[MAX_PATH_LENGTH];
        if (!directory.empty() && shellPathOf(directory.c_str(), shell, sizeof shell) == PATH_OK)
            directory = shell;
        return visit(directory);
    });
}
// Changes drive and directory together (a path with `X:` also selects X).
int changeDirectory(const char *path);
// Canonical current directory: "X:" plus the path below the drive's root
// with `/` ("C:/", "D:/src/trelk") when it lies under a mapped drive, else
// the host path ("/home/u").
int currentDirectory(char *out, int size);
// The host's working directory as it is.
int hostDirectory(char *out, int size);
// Lets the two above keep the working directory between questions, for a
// loop that asks on every line: it is then watched for a rename or removal
// by any process, which a signal (SIGIO) reports. Off at start; turning it
// off forgets what was kept.
void keepWorkingDirectory(bool on);
// Stays the same while the answer of currentDirectory cannot have changed:
// only while the working directory is kept does it ever repeat.
unsigned currentDirectoryStamp();
// Absolute shell form of a path (as currentDirectory writes it), made
// without touching the disk.
int fullPath(const char *path, char *out, int size);

} // namespace trelk::platform
