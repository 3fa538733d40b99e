// The atom layer of MOV files: atom types, the atom header as it lies in
// the file, and the builder into which the writer lays out atoms before
// they go to the file in one piece.
//
// Every numeric field of a MOV file is big-endian; an atom type or FourCC is
// kept in memory as a 32-bit number whose most significant byte is the
// first character ("moov" is 0x6D6F6F76), so writing it big-endian puts the
// characters in file order.
#pragma once

#include "streams/values/fourcc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Atom types, track kinds and codes the MOV node writes or reads.
constexpr uint32_t MovCode(const char (&text)[5]) { return StreamsFourccCode(text); }

constexpr uint32_t kMovKindVideo = MovCode("vide");
constexpr uint32_t kMovKindSound = MovCode("soun");
constexpr uint32_t kMovKindTimecode = MovCode("tmcd");
constexpr uint32_t kMovKindCaptions = MovCode("clcp");

// Bytes of the extended "mdat" header every file of this writer starts with:
// u32 1, "mdat", u64 size.
constexpr int64_t kMovMdatHeaderBytes = 16;
// Offset of the u64 "mdat" size patched when the file is finished.
constexpr int64_t kMovMdatSizeOffset = 8;

// One atom header as read from the file.
struct MovAtomHeader {
    // As stored: the whole atom in bytes with its header; 1 means that the
    // 64-bit extendedSize follows the type; 0 means "to the end of the file"
    // (valid only for "mdat").
    uint32_t size = 0;
    uint32_t type = 0;
    // Present only when size is 1.
    uint64_t extendedSize = 0;

    // Bytes of the header itself: 16 with an extended size, else 8.
    int HeaderBytes() const { return size == 1 ? 16 : 8; }
    // The whole atom in bytes (0 for "to the end of the file").
    uint64_t AtomBytes() const { return size == 1 ? extendedSize : uint64_t(size); }
};

// A growing block into which atoms are laid out big-endian. An atom is
// opened with BeginAtom, filled, and closed with EndAtom, which patches its
// 32-bit size; atoms nest. Allocation failure is remembered (IsGood false)
// instead of thrown, and later puts are ignored.
class MovAtomBuffer {
public:
    MovAtomBuffer() = default;

    void Put8(uint8_t value);
    void Put16(uint16_t value);
    void Put32(uint32_t value);
    void Put64(uint64_t value);
    void PutBytes(const void* bytes, size_t count);
    void PutZeros(size_t count);
    // One length byte, then the characters (at most 255), no terminator.
    void PutCountedString(const char* text);

    // Opens an atom: a size placeholder and the type. Answers the atom's
    // start, to be handed to EndAtom.
    size_t BeginAtom(uint32_t type);
    // Opens a full atom: BeginAtom, then the version/flags word.
    size_t BeginFullAtom(uint32_t type, uint32_t versionFlags);
    // Patches the size of the atom begun at start (end - start).
    void EndAtom(size_t start);
    // Overwrites 4 bytes at offset big-endian (for sizes known later).
    void Patch32(size_t offset, uint32_t value);

    const uint8_t* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }
    bool IsGood() const { return m_good; }

private:
    uint8_t* Grow(size_t count);

    std::vector<uint8_t> m_bytes;
    bool m_good = true;
};

// The 36-byte identity matrix of movie and track headers, in file order.
void MovSetIdentityMatrix(uint8_t matrix[36]);
