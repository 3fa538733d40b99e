// A heap byte block with an alignment: the storage under pictures, audio
// samples, ancillary bytes and the file cache.
//
// The usable bytes begin at GetAligned, the block start rounded up to a
// multiple of the alignment. A block that is to hold size aligned bytes is
// sized with SetSize (size, alignment), which reserves size + 2 x alignment.
// Blocks only grow: a steady stream of equal sizes allocates once.
#pragma once

#include <cstdint>

class StreamsBuffer {
public:
    StreamsBuffer() = default;
    // A block of exactly size bytes, alignment 1.
    explicit StreamsBuffer(int64_t size);
    // A block of size + alignment bytes.
    StreamsBuffer(int64_t size, int64_t alignment);
    // As the assignment below.
    StreamsBuffer(const StreamsBuffer& other);
    virtual ~StreamsBuffer();

    // Frees the own block; then, when the other has a block and a non-zero
    // size, allocates exactly that size and copies that many bytes from the
    // other's block start. The alignment is not copied.
    StreamsBuffer& operator=(const StreamsBuffer& other);

    // Grows the block (contents lost) when its capacity is below size, then
    // size := size. False, and an empty buffer, when the allocation failed.
    bool SetSize(int64_t size);
    // The same with a needed capacity of size + 2 x alignment (none for
    // size 0); the alignment is stored.
    bool SetSize(int64_t size, int64_t alignment);
    // Always frees and allocates exactly size bytes (none for 0).
    bool Allocate(int64_t size);
    // Zeroes size / 4 whole 32-bit words; a tail of 1 to 3 bytes stays.
    void Zero();
    // Makes this buffer hold the other's size bytes at its own aligned start,
    // sized as the other (with the other's alignment); grows only, so copies
    // of equal sizes reuse the block. False when the allocation failed.
    bool CopyContents(const StreamsBuffer& other);

    uint8_t* GetData() const { return m_block; }
    // Null while there is no block.
    uint8_t* GetAligned() const;
    int64_t GetSize() const { return m_size; }
    int64_t GetCapacity() const { return m_capacity; }
    int64_t GetAlignment() const { return m_alignment; }

private:
    bool Reserve(int64_t capacity);
    void Free();

    uint8_t* m_block = nullptr;
    int64_t m_size = 0;
    int64_t m_capacity = 0;
    int64_t m_alignment = 1;
};
