#pragma once
// What the process files of the POSIX layer share: finding a program the way
// the host would, starting it with the signal defaults every child gets, and
// waiting for it.

#include <cstddef>
#include <spawn.h>
#include <string>
#include <sys/types.h>

#include "platform/ipc.h"

namespace trelk::platform {

// Whether a program name has a path part (a separator or a drive colon): it
// is then not searched along PATH.
bool hasPathPart(const char *name);
bool isExecutableFile(const std::string &path);
// A bare name along a path list (an empty entry is the working directory).
bool resolveAlong(const char *list, const char *name, std::string &out);
// The host path of a program name: translated when it has a path part,
// else found along PATH.
bool resolveProgram(const char *name, std::string &out);
// Host form of argv[0] for starting it: translated when it has a path part.
std::string programPath(const char *name);

// Starts a program: the path is used as it is when it has a separator, else
// looked up along PATH. Returns the pid, or -1 with errno set. When
// processFd is given it is set to a descriptor of the child for
// waitServing, or -1 when there is none.
pid_t start(const std::string &program, const char *const *argv,
            const posix_spawn_file_actions_t *actions, int *processFd = nullptr);
// The result of a child that ended: its exit code, or 128 plus the signal
// that killed it; -1 (ECHILD) for a status that tells neither.
int resultOf(int status);
int waitFor(pid_t pid);
// Waits for the child while serving the watched descriptor (none: waitFor).
int waitServing(pid_t pid, const ChildWatch *watch);
// As above with a descriptor of the child (see startAs; -1: none yet), which
// is closed.
int waitServing(pid_t pid, int processFd, const ChildWatch *watch);
// As above with a descriptor that polls readable once the child has ended,
// and a watch with a descriptor.
int waitServingDescriptor(pid_t pid, int processFd, const ChildWatch *watch);

} // namespace trelk::platform
