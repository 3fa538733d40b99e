#include "driver/sim/simmemory.h"

#include "driver/sim/simlayout.h"

#include <sys/mman.h>

SimCardMemory::SimCardMemory(uint64_t bytes) : m_size(bytes) {
    if (bytes == 0) return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) m_base = static_cast<uint8_t*>(p);
}

SimCardMemory::~SimCardMemory() {
    if (m_base) munmap(m_base, m_size);
}

bool SimBackMemory(uint8_t* begin, uint64_t bytes) {
    if (!begin || bytes == 0) return true;
    // Whole pages: a reservation starts on a page and its last page is
    // mapped whole.
    const uintptr_t first = uintptr_t(begin) / kSimPageBytes * kSimPageBytes;
    const uintptr_t end = (uintptr_t(begin) + bytes + kSimPageBytes - 1) / kSimPageBytes * kSimPageBytes;
#ifdef MADV_POPULATE_WRITE
    // Unlike a write of our own, this cannot undo a transfer's bytes.
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
    (void)first;
    (void)end;
    return false;
#endif
}
