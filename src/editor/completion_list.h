#pragma once
// The candidates in columns below the line.

#include <string>

namespace trelk {

struct CandidateList;

// The rows of the listing for a screen `width` columns wide: the sorted
// names fill the columns top to bottom; each name is followed by the
// directory separator or a blank, then a blank, and padded to the widest
// name plus two except in the last column of a row. Each row ends in "\n".
std::string layoutColumns(const CandidateList &list, int width);

} // namespace trelk
