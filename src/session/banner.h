#pragma once
// The banner of an interactive start.

#include <string>

namespace trelk {

void showBanner(bool clearScreen);
// The logo of the banner, one line each: double-byte box drawing for the
// Japanese code pages, slashes otherwise.
std::string logoText(bool doubleByte);

} // namespace trelk
