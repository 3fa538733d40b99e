// A row buffer that ends right before an inaccessible page, so a line
// converter that reads or writes past the bytes it was given faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Bytes placed to end right before a page that may not be touched.
class GuardedRow {
public:
    explicit GuardedRow(size_t capacity) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_size = (capacity + page - 1) / page * page + page;
        void* p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (m_base) mprotect(m_base + m_size - page, page, PROT_NONE);
        m_guard = m_base ? m_base + m_size - page : nullptr;
    }
    ~GuardedRow() {
        if (m_base) munmap(m_base, m_size);
    }
    GuardedRow(const GuardedRow&) = delete;
    GuardedRow& operator=(const GuardedRow&) = delete;

    bool ok() const { return m_base != nullptr; }
    uint8_t* Place(int64_t bytes) { return m_guard - bytes; }

private:
    uint8_t* m_base = nullptr;
    uint8_t* m_guard = nullptr;
    size_t m_size = 0;
};

