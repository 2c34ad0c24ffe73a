#pragma once
// Decimal numbers typed as command arguments.

namespace trelk {

// The number at the start of the text as the C library's atoi reads it
// (leading blanks, an optional sign, digits up to the first non-digit), but
// held within the range of an int instead of overflowing. Text that is no
// number gives 0.
int decimalPrefix(const char *text);

} // namespace trelk
