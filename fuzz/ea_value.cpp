// Extended attribute values as they come from a file: both layouts decoded
// from arbitrary bytes. Input: the value itself.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/extended_attributes.h"
#include "fuzz_input.h"

using namespace trelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 70000)
        return 0;
    // An exact-size heap copy, so that a read past the value is caught.
    auto *value = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    std::memcpy(value, data, size);
    int n = static_cast<int>(size);

    if (char *text = EACover::decodeString(value, n)) {
        check(std::strlen(text) + 4 <= size);
        std::free(text);
    }
    if (char **list = EACover::decodeStringList(value, n)) {
        size_t bytes = 6;
        for (char **p = list; *p; ++p)
            bytes += 4 + std::strlen(*p);
        check(bytes <= size);
        check(list[0] != nullptr);
        EACover::freeStringList(list);
    }
    std::free(value);
    return 0;
}
