#pragma once
// Finding a program by name along a directory list (the text of PATH,
// SCRIPTPATH, ...; null or empty for none). Within one directory ".EXE" comes before ".CMD" before
// ".COM" before the name as typed; the appended extensions match without regard to case, so `prog`
// finds prog.exe, prog.Cmd or PROG.EXE. The name as typed with the extension in upper or lower case
// (prog.EXE, prog.exe, ...) and the bare name are looked for first; only when none of them is in a
// directory do the other spellings count there.

namespace trelk {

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
// it points, never along the list.
int find_program(const char *name, const char *list, ChrBuffer &out);

// As find_program; when nothing is found `out` holds the name as typed.
int find_program_or_name(const char *name, const char *list, ChrBuffer &out);

// As find_program_or_name into array[0..size). When the path does not fit,
// the name (cut to fit) is stored and the result is 0.
int find_program_into(const char *name, const char *list, char *array, int size);

} // namespace trelk
