// Message files are read line by line; any bytes must load without harm.
#include "foundation/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *in = fmemopen(text.empty() ? nullptr : &text[0], text.size(), "r");
    if (in == nullptr)
        return 0;
    trelk::readMessages(in);
    std::fclose(in);
    for (int code = 0; code < trelk::MESSAGE_COUNT; ++code)
        if (trelk::messageText(code) == nullptr)
            abort();
    trelk::resetMessages();
    return 0;
}
