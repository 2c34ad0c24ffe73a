#pragma once
// Names and note texts as `ls` shows them: on a terminal only in a safe form,
// with control characters as `?`, and counted in screen columns.

#include <cstdio>
#include <string>

namespace trelk {

struct LsContext;

// Columns the text takes as writeShown writes it.
int shownColumns(const LsContext &context, const char *text, int length);
// Writes the text; on a terminal a control character, a C1 control or a
// byte that is no character of the code page shows as `?`. Returns the
// columns written.
int writeShown(const LsContext &context, FILE *out, const char *text, int length);

// The text with every unsafe character as `?`, for messages.
std::string safeText(const LsContext &context, const char *text);

} // namespace trelk
