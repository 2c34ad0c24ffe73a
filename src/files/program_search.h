#pragma once
// Finding a program by name along a directory list (the text of PATH,
// SCRIPTPATH, ...; null or empty for none). Within one directory ".EXE"
// comes before ".CMD" before ".COM" before the name as typed, whatever the
// spelling of the extension on disk: `prog` takes prog.Exe over prog.cmd,
// and prog.EXE over a bare prog. Other spellings of the name itself
// (PROG.EXE for prog) count only in a directory that holds none of those;
// the listing that finds them is kept per directory while the directory's
// stamp stays the same.

namespace trelk {

namespace platform {
struct FileStatus;
}

class ChrBuffer;

enum ProgramType {
    PROGRAM_NOT_FOUND = 0,
    PROGRAM_EXE = 1,
    PROGRAM_CMD = 2,
    PROGRAM_COM = 3,
    PROGRAM_OTHER = 4,
};

// The type code; on success `out` holds the path of the file found (its
// name as stored on disk). A name with a path part is looked for only where
// it points, never along the list; a bare name in the current directory
// first, then along the list, or along the list alone while the
// environment variable TRELKPATHONLY is set and not empty.
int find_program(const char *name, const char *list, ChrBuffer &out);

// As find_program; when nothing is found `out` holds the name as typed.
int find_program_or_name(const char *name, const char *list, ChrBuffer &out);

// The status of the file at `path` as the last search read it, when that
// search found that very file: false after a search that found another or
// nothing.
bool foundProgramStatus(const char *path, platform::FileStatus &status);

// Forgets what the shared listed-directories file said (start-up state):
// it is read again.
void resetProgramSearch();

// As find_program_or_name into array[0..size). When the path does not fit,
// the name (cut to fit) is stored and the result is 0.
int find_program_into(const char *name, const char *list, char *array, int size);

} // namespace trelk
