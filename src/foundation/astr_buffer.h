#pragma once
// A heap buffer whose block carries a one-byte share count in front of the
// text, so that the text can be handed to another owner without a copy.
// Growing a shared block first gives the buffer a private copy.

#include "foundation/chr_buffer.h"

namespace trelk {

class AStrBuffer : public ChrBuffer {
  public:
    AStrBuffer() = default;
    ~AStrBuffer() override;
    int expand(int grow) override;

    // The block (count byte, then the text) with one more owner, or null
    // when the buffer is empty. The new owner lets go with releaseShare.
    char *share();
    static void releaseShare(char *block);
    static const char *shareText(const char *block) { return block ? block + 1 : ""; }
    static int shareCount(const char *block) {
        return block ? static_cast<signed char>(*block) : 0;
    }

  private:
    char *block() const { return buf - 1; }
};

} // namespace trelk
