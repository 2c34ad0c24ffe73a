#pragma once
// Wildcard expansion of a file pattern into a sorted array of names, and the
// shell's own matcher: `*`, `?`, sets with ranges and negation, backslash
// escapes, drive prefixes; case-blind outside double-byte characters.

namespace trelk {

enum MatchResult { MATCH = 0, NO_MATCH = 1, BAD_PATTERN = 2 };

// 0 match, 1 no match, 2 bad pattern (a `:` other than a drive prefix).
int matchName(const char *pattern, const char *name);

// The names a file pattern matches, each the pattern's directory part
// followed by the name, in sortNames order and null-terminated; null when the
// pattern has no wildcard, ends in a separator or matches nothing. Free with
// freeNames.
char **expandWildcard(const char *fileSpec);

// Byte order, except that two texts that both begin with a digit compare
// with compareNumeric.
void sortNames(char **array);

void freeNames(char **array);

} // namespace trelk
