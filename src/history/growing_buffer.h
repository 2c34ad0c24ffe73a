#pragma once
// A heap buffer that at least doubles whenever it grows, for the passes
// that build texts of any length one character at a time: steps of a fixed
// size would copy a megabyte line thousands of times.

#include <algorithm>

#include "foundation/chr_buffer.h"

namespace trelk {

class GrowingBuffer : public StrBuffer {
  public:
    int expand(int grow) override { return StrBuffer::expand(std::max(grow, cap > 0 ? cap : 0)); }
};

} // namespace trelk
