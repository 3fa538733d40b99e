// Parsing of the MOV atoms whose contents the reader keeps, from a block of
// memory that holds one atom's contents (the bytes after its header).
//
// Nothing here touches the file: the node reads an atom's contents whole
// (never more than the atom and the file hold) and hands them over, so every
// count and offset in them is checked against the bytes really there. A
// table whose count claims more entries than its atom holds is refused, not
// cut, because a reader that guessed would locate samples wrongly.
#pragma once

#include "formats/movmovie.h"
#include "formats/movtrack.h"

#include <cstddef>
#include <cstdint>

// Reads of a block that never run past its end: a read past it answers 0
// and leaves the cursor failed for good. Numbers are big-endian (MOV) unless
// the cursor is made little-endian (RIFF: WAV, AVI, and the raw files).
class MovReadCursor {
public:
    enum class Order : uint8_t { kBigEndian, kLittleEndian };

    MovReadCursor(const uint8_t* data, size_t size, Order order = Order::kBigEndian)
        : m_data(data), m_size(size), m_bigEndian(order == Order::kBigEndian) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    // Copies count bytes (zeros past the end, and the cursor fails).
    void Bytes(void* out, size_t count);
    void Skip(size_t count);
    // True when count more bytes can be read.
    bool Has(size_t count) const { return m_good && m_size - m_position >= count; }
    size_t Remaining() const { return m_good ? m_size - m_position : 0; }
    size_t Position() const { return m_position; }
    const uint8_t* Here() const { return m_data + m_position; }
    bool Good() const { return m_good; }

private:
    const uint8_t* Take(size_t count);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_bigEndian;
    bool m_good = true;
};

// One atom inside a block, as MovNextAtom finds it.
struct MovInnerAtom {
    uint32_t type = 0;
    const uint8_t* body = nullptr;
    size_t bodyBytes = 0;
};

// The atom at the cursor; the cursor moves past it. Size 0 runs to the end
// of the block, size 1 takes the 64-bit size. False, cursor unchanged, when
// fewer than 8 bytes remain, the size is smaller than the header or the atom
// runs past the block.
bool MovNextAtom(MovReadCursor& cursor, MovInnerAtom* atom);

// Where an atom's parser applies.
enum class MovAtomScope : uint8_t {
    kAnywhere,  // at movie level and inside a track
    kMovie,     // outside every track
    kTrack,     // inside a track
};

// Reads one atom's contents into the track or the movie. False when the
// atom cannot be read completely: its fields or tables run past its
// contents. What the atom gave before that point is not kept for tables.
using MovAtomParser = bool (*)(MovReadCursor& contents, uint32_t parentType, MovTrack* track, MovMovie* movie);

// One row of the reader's atom table, which names each atom it knows once.
struct MovAtomRow {
    uint32_t type;
    bool container;       // the walk descends into it
    uint32_t onlyInside;  // 0, or the one parent in which the row holds
    MovAtomScope scope;   // where parse applies
    MovAtomParser parse;  // nullptr: the contents are not read
};

// The row of an atom met inside parentType; nullptr for an atom the reader
// steps over there.
const MovAtomRow* MovFindAtom(uint32_t type, uint32_t parentType);
// Whether the walk reads the contents of an atom of this row, inside track
// (nullptr at movie level).
bool MovAtomIsParsed(const MovAtomRow& row, const MovTrack* track);
// Reads the contents of one atom (the bytes after its header) with its
// row's parser.
bool MovParseAtom(const MovAtomRow& row, uint32_t parentType, const uint8_t* data, size_t size, MovTrack* track,
                  MovMovie* movie);

// The sample-format code for a sample size and byte order, keeping the float
// flag of format (for example "in24" little-endian gives "42ni"); format
// itself when the format table has no such row.
uint32_t MovAudioCodeWithByteOrder(uint32_t format, bool bigEndian);
