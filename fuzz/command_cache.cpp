// The command-name cache reads memory that any process of the user may have
// written. The input overwrites bytes of a filled cache object (and may cut
// it short); looking names up afterwards must neither crash nor return a
// name the cache could not hold.

#include "files/command_cache.h"

#include "fuzz_input.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

const char *noLists(const char *) {
    return nullptr;
}

// The cache object of this process, removed when it ends.
std::string objectName;
std::unique_ptr<trelk::CommandCache> filled;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    objectName = "/trelk-fuzz-" + std::to_string(getpid());
    shm_unlink(objectName.c_str());
    filled = std::make_unique<trelk::CommandCache>(objectName.c_str(), noLists);
    std::atexit([] { shm_unlink(objectName.c_str()); });
    return 0;
}

// Input: one byte of flags (bit 0: cut the object to the size in the next
// two bytes), then patches of (two bytes of offset, one byte of length, the
// bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    trelk::CommandCache &c = *filled;
    c.clearCache();
    for (int i = 0; i < 400; ++i) {
        std::string name = "name" + std::to_string(i);
        c.addName(name.c_str());
    }
    int fd = shm_open(objectName.c_str(), O_RDWR, 0);
    check(fd >= 0);
    struct stat st;
    fstat(fd, &st);
    size_t length = static_cast<size_t>(st.st_size);
    auto *base = static_cast<unsigned char *>(
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    check(base != MAP_FAILED);
    size_t at = 1;
    while (at + 3 <= size) {
        // The blocks and the size fields; the mutex itself is left alone (a
        // mutex overwritten in place is waited for, then reported).
        size_t offset = (data[at] | data[at + 1] << 8) % length;
        size_t end = length;
        if (offset < trelk::cache_layout::FIRST_BLOCK) {
            offset = trelk::cache_layout::OBJECT_SIZE + offset % 8;
            end = trelk::cache_layout::OBJECT_SIZE + 8;
        }
        size_t n = data[at + 2];
        at += 3;
        for (size_t i = 0; i < n && at < size && offset + i < end; ++i, ++at)
            base[offset + i] = data[at];
    }
    munmap(base, length);
    if (size >= 3 && (data[0] & 1))
        check(ftruncate(fd, (data[1] | data[2] << 8) % (length + 1)) == 0);
    close(fd);

    std::vector<std::string> names;
    int n = c.findCommands("", names);
    check(n == static_cast<int>(names.size()));
    for (const std::string &name : names)
        check(!name.empty() && name.size() < trelk::cache_layout::BLOCK_SIZE &&
              std::memchr(name.data(), '\0', name.size()) == nullptr);
    return 0;
}
