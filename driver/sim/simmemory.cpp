#include "driver/sim/simmemory.h"

#include <sys/mman.h>

SimCardMemory::SimCardMemory(uint64_t bytes) : m_size(bytes) {
    if (bytes == 0) return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) m_base = static_cast<uint8_t*>(p);
}

SimCardMemory::~SimCardMemory() {
    if (m_base) munmap(m_base, m_size);
}
