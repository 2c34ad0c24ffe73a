/*
 * Reads a leading decimal number in one pass, clamping its size before the sign is applied.
 */
#include "foundation/number.h"

#include <climits>

#include "foundation/multibyte.h"

namespace trelk {

int decimalPrefix(const char *s) {
    while (isBlank(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    // Digits stop adding once the value passes INT_MAX, so it stays under about ten times that and
    // fits a long long.
    long long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (value <= INT_MAX)
            value = value * 10 + (*s - '0');
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

} // namespace trelk
