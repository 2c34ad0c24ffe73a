// Expands arbitrary prompt templates in a small tree with two mapped drives,
// at a window width chosen by the second input byte.

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_input.h"
#include "interpreter/prompt.h"
#include "platform/drives.h"
#include "state/screen_size.h"
#include "state/variables.h"

using namespace trelk;

namespace {

void setUpTree() {
    const std::string &dir = fuzzDirectory();
    // The 120-character directory name makes the current path longer than many of the window
    // widths tried, so templates that show the directory meet a narrow screen.
    std::string deep = dir + "/c/" + std::string(120, 'x');
    mkdir((dir + "/c").c_str(), 0755);
    mkdir((dir + "/d").c_str(), 0755);
    mkdir(deep.c_str(), 0755);
    check(chdir(deep.c_str()) == 0);
    // C is mapped to the parent of the current directory, so the chdir above leaves the process
    // inside a mapped drive.
    std::string list = "C=" + dir + "/c:D=" + dir + "/d";
    platform::initDrives(list.c_str());
    setVariable("HOME", "C:/");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setUpTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    fuzzCodePage(data[0]);
    // Adding 1 keeps the width from 1 to 256, never zero.
    setScreenSize(1 + data[1], 25);
    std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    prompt_result result;
    expand_prompt(result, text.c_str());
    check(std::strlen(result.text.c_str()) == result.text.size());
    // The prefix is two four-byte sequences, cursor up one row and down one row, hence the length
    // 8.
    if (result.status_drawn)
        check(result.text.compare(0, 8, "\x1b[1A\x1b[1B") == 0);
    return 0;
}
