#include "streams/values/buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Blocks of this size and more are pictures (and the file cache). They
// start on a huge page's boundary and ask the kernel for huge pages: a
// picture on 4 KiB pages costs thousands of page-table entries, and a
// block the process has just mapped costs for each of them again on the
// first pass through another thread's copy (on a virtual machine that
// shadows the page tables, a fresh engine's first recording ran up to
// 2.4 times as long as the next one). Where the kernel has no huge pages
// to give, the block stays on small pages.
constexpr int64_t kHugePage = int64_t(2) << 20;

int64_t Whole(int64_t capacity) { return (capacity + kHugePage - 1) / kHugePage * kHugePage; }

uint8_t* AllocateBlock(int64_t capacity) {
    if (capacity < kHugePage) return new (std::nothrow) uint8_t[size_t(capacity)];
    if (capacity > INT64_MAX - kHugePage) return nullptr;
    // Whole huge pages: a tail on small pages would be the part that
    // still costs (a 1080p picture's last quarter).
    const size_t whole = size_t(Whole(capacity));
    auto* block = static_cast<uint8_t*>(::operator new[](whole, std::align_val_t(kHugePage), std::nothrow));
    if (block) madvise(block, whole, MADV_HUGEPAGE);
    return block;
}

void FreeBlock(uint8_t* block, int64_t capacity) {
    if (capacity < kHugePage) {
        delete[] block;
    } else {
        ::operator delete[](block, std::align_val_t(kHugePage));
    }
}

}  // namespace

StreamsBuffer::StreamsBuffer(int64_t size) { Allocate(size); }

StreamsBuffer::StreamsBuffer(int64_t size, int64_t alignment) {
    if (alignment < 1) alignment = 1;
    if (size >= 0 && size <= INT64_MAX - alignment && Allocate(size + alignment)) m_size = size;
    m_alignment = alignment;
}

StreamsBuffer::StreamsBuffer(const StreamsBuffer& other) { *this = other; }

StreamsBuffer::~StreamsBuffer() { Free(); }

StreamsBuffer& StreamsBuffer::operator=(const StreamsBuffer& other) {
    if (this == &other) return *this;
    Free();
    if (other.m_block && other.m_size > 0 && Allocate(other.m_size)) {
        std::memcpy(m_block, other.m_block, size_t(other.m_size));
    }
    return *this;
}

void StreamsBuffer::Free() {
    if (m_block) FreeBlock(m_block, m_capacity);
    m_block = nullptr;
    m_size = 0;
    m_capacity = 0;
}

bool StreamsBuffer::Reserve(int64_t capacity) {
    if (m_capacity >= capacity && (m_block || capacity == 0)) return true;
    Free();
    if (capacity <= 0) return true;
    m_block = AllocateBlock(capacity);
    if (!m_block) return false;
    m_capacity = capacity;
    return true;
}

bool StreamsBuffer::SetSize(int64_t size) {
    if (size < 0) return false;
    if (!Reserve(size)) return false;
    m_size = size;
    return true;
}

bool StreamsBuffer::SetSize(int64_t size, int64_t alignment) {
    if (alignment < 1) alignment = 1;
    if (size < 0 || alignment > (INT64_MAX - size) / 2) return false;
    // Nothing to hold: an empty picture needs no block.
    if (size > 0 && !Reserve(size + 2 * alignment)) return false;
    m_alignment = alignment;
    m_size = size;
    return true;
}

bool StreamsBuffer::Allocate(int64_t size) {
    Free();
    if (size < 0) return false;
    if (!Reserve(size)) return false;
    m_size = size;
    return true;
}

void StreamsBuffer::Zero() {
    if (!m_block || m_size < 4) return;
    std::memset(m_block, 0, size_t(m_size / 4) * 4);
}

bool StreamsBuffer::CopyContents(const StreamsBuffer& other) {
    if (this == &other) return true;
    const bool sized = other.m_alignment > 1 ? SetSize(other.m_size, other.m_alignment) : SetSize(other.m_size);
    if (!sized) return false;
    if (m_size > 0 && other.m_block) std::memcpy(GetAligned(), other.GetAligned(), size_t(m_size));
    return true;
}

uint8_t* StreamsBuffer::GetAligned() const {
    if (!m_block) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_block);
    const uintptr_t a = uintptr_t(m_alignment);
    return m_block + (a - start % a) % a;
}
