/*
 * Builds atoms in one growing byte vector that later goes out whole. Every put appends through
 * Grow, which remembers a failed allocation, so a caller can lay out a whole tree of atoms and ask
 * once at the end whether it is good. Opening an atom answers an offset, and closing it writes the
 * distance from there to the current end, so an atom is closed only after its content is in, inner
 * atoms included.
 */
#include "formats/movatom.h"

#include "system/byteorder.h"

#include <algorithm>
#include <cstring>
#include <new>

uint8_t* MovAtomBuffer::Grow(size_t count) {
    if (!m_good) return nullptr;
    const size_t at = m_bytes.size();
    try {
        m_bytes.resize(at + count);
    } catch (const std::bad_alloc&) {
        m_good = false;
        return nullptr;
    }
    // Growing may move the block, so this pointer holds only until the next put; places to patch
    // later are kept as offsets.
    return m_bytes.data() + at;
}

void MovAtomBuffer::Put8(uint8_t value) {
    if (uint8_t* p = Grow(1)) p[0] = value;
}

void MovAtomBuffer::Put16(uint16_t value) {
    if (uint8_t* p = Grow(2)) StoreBe16(p, value);
}

void MovAtomBuffer::Put32(uint32_t value) {
    if (uint8_t* p = Grow(4)) StoreBe32(p, value);
}

void MovAtomBuffer::Put64(uint64_t value) {
    if (uint8_t* p = Grow(8)) StoreBe64(p, value);
}

void MovAtomBuffer::PutBytes(const void* bytes, size_t count) {
    if (count == 0) return;
    if (uint8_t* p = Grow(count)) std::memcpy(p, bytes, count);
}

void MovAtomBuffer::PutZeros(size_t count) {
    if (count == 0) return;
    if (uint8_t* p = Grow(count)) std::memset(p, 0, count);
}

void MovAtomBuffer::PutCountedString(const char* text) {
    const size_t length = text ? std::min<size_t>(std::strlen(text), 255) : 0;
    Put8(uint8_t(length));
    PutBytes(text, length);
}

void MovSetIdentityMatrix(uint8_t matrix[36]) {
    static const uint32_t kIdentity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) StoreBe32(matrix + 4 * i, kIdentity[i]);
}

size_t MovAtomBuffer::BeginAtom(uint32_t type) {
    const size_t start = m_bytes.size();
    Put32(0);
    Put32(type);
    return start;
}

size_t MovAtomBuffer::BeginFullAtom(uint32_t type, uint32_t versionFlags) {
    const size_t start = BeginAtom(type);
    Put32(versionFlags);
    return start;
}

void MovAtomBuffer::EndAtom(size_t start) {
    if (!m_good || start + 4 > m_bytes.size()) return;
    // An atom begun at 100 with 12 bytes of content ends at 120 and gets size 20, its 8-byte
    // header included.
    Patch32(start, uint32_t(m_bytes.size() - start));
}

void MovAtomBuffer::Patch32(size_t offset, uint32_t value) {
    if (!m_good || offset + 4 > m_bytes.size()) return;
    StoreBe32(m_bytes.data() + offset, value);
}
