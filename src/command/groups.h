#pragma once
// Groups on a command line: `( TEXT )` where a command could start is one
// command, with its own terminator and redirections after the `)`. The
// command processor runs them; the shell's passes leave them as typed.

namespace trelk {

enum GroupError { GROUP_UNCLOSED, GROUP_STRAY, GROUP_TEXT_AFTER, GROUP_TOO_DEEP };

// Scans the text for its groups. With `inGroup` the text starts just after
// a `(` and the scan returns the `)` that closes it; otherwise it returns
// the end of the text. Null, with *error set, when a group is not closed, a
// `)` stands where a command could start without a group to close, a
// group's `)` is followed by more than redirections and a terminator, or
// the groups nest too deeply.
const char *scanGroups(const char *text, bool inGroup, GroupError *error);
// What the error is, for a message "...: TEXT: syntax error".
const char *groupErrorText(GroupError error);

} // namespace trelk
