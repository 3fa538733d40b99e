// An outside viewer of the debug ring, run by the ring test as a process of
// its own: it opens the ring by name and reads it by the documented byte
// layout alone, without any of the ring's own code.
//
//   system_ring_reader NAME [SEQUENCE]
//
// Prints "mode=OOO size=N version=V counter=C" and, for a sequence, the
// message of that sequence as "key=value" lines. Exit 2 when the ring
// cannot be opened, 3 when it is smaller than the layout, 4 when the slot
// does not hold that sequence.
#include "system/byteorder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kRingBytes = 1081608;
constexpr size_t kSlotsAt = 262408;
constexpr size_t kSlotBytes = 800;
constexpr size_t kGroupFlagsAt = 264;

std::string Text(const uint8_t* p, size_t capacity) {
    const void* end = std::memchr(p, 0, capacity);
    return std::string(reinterpret_cast<const char*>(p), end ? static_cast<const uint8_t*>(end) - p : capacity);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s NAME [SEQUENCE]\n", argv[0]);
        return 1;
    }
    const std::string name = std::string("/") + argv[1];
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return 2;
    struct stat st {};
    if (fstat(fd, &st) != 0) return 2;
    std::printf("mode=%03o size=%lld\n", unsigned(st.st_mode & 07777), (long long)st.st_size);
    if (st.st_size < off_t(kRingBytes)) return 3;
    void* map = mmap(nullptr, kRingBytes, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return 2;
    const auto* block = static_cast<const uint8_t*>(map);
    std::printf("version=%d counter=%d group1=%u\n", int32_t(LoadLe32(block)), int32_t(LoadLe32(block + 4)),
                LoadLe32(block + kGroupFlagsAt + 4));
    if (argc < 3) return 0;

    const int32_t sequence = int32_t(std::strtol(argv[2], nullptr, 10));
    const uint8_t* slot = block + kSlotsAt + (uint32_t(sequence) % 1024) * kSlotBytes;
    if (int32_t(LoadLe32(slot + 8)) != sequence) return 4;
    std::printf("sequence=%d\ntime=%llu\ngroup=%d\nflag=%d\nseverity=%d\nline=%d\nfile=%s\ntext=%s\n", sequence,
                (unsigned long long)LoadLe64(slot), int32_t(LoadLe32(slot + 12)), int32_t(LoadLe32(slot + 16)),
                int32_t(LoadLe32(slot + 20)), int32_t(LoadLe32(slot + 24)), Text(slot + 32, 256).c_str(),
                Text(slot + 288, 512).c_str());
    return 0;
}
