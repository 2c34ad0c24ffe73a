#pragma once
// The directory commands: cd (also chdir), cds, pwd, and the directory stack
// with pushd, popd and dirs.
//
// Entry 0 of the stack is the current directory (never stored), entry 1 the
// top of the stack, and so on; dirs, pushd +n and popd +n count that way.

#include <cstdio>
#include <string>

namespace trelk {

struct Parameter;

// Flags of cdWithOptions.
enum CdFlags : int {
    CD_SEARCH_CDPATH = 1, // -p: try each element of CDPATH as a base
    CD_SUBSTRING = 2,     // -s, cds: abbreviated search, names containing a word
    CD_PREFIX = 4,        // -t: abbreviated search, names beginning with a word
    CD_PREVIOUS = 8,      // -: back to the previous directory
};

// The directory change of cd, cds and pushd: options -, -p, -s, -t and the
// targets in the words of the command. 0 on success, -1 after the failure
// has been reported, or pwd's result when there is no target.
int cdWithOptions(FILE *input, Parameter &param, int flags);

// The current directory and the stack on the command's output, on one line
// or one numbered line each; HOME's part of a directory shows as `~`.
// 0, or 1 when the output cannot be opened.
int printDirectoryStack(Parameter &param, bool vertical);

int cdCommand(FILE *input, Parameter &param); // cd, chdir and cds
int pwdCommand(FILE *input, Parameter &param);
int pushdCommand(FILE *input, Parameter &param);
int popdCommand(FILE *input, Parameter &param);
int dirsCommand(FILE *input, Parameter &param);

// The stored entries: size and entry n from 1 (the top); null past the end.
int directoryStackSize();
const char *directoryStackEntry(int n);
// Puts a directory on top without changing to it.
void pushDirectoryEntry(const std::string &path);

// Start-up state: the stack empty.
void resetDirectoryStack();

} // namespace trelk
