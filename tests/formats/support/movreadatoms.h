// Byte-level tools for MOV reader tests: a big-endian atom builder for
// crafted files, an atom finder and patcher for damaging files that FFmpeg
// or our writer made, and whole-file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds atoms in memory. Begin writes a size placeholder and the type; End
// patches the size of the innermost open atom. Every number is big-endian.
class AtomBuilder {
public:
    AtomBuilder& Begin(const char* type);
    AtomBuilder& Begin(uint32_t type);
    AtomBuilder& End();
    AtomBuilder& U8(uint32_t value);
    AtomBuilder& U16(uint32_t value);
    AtomBuilder& U32(uint32_t value);
    AtomBuilder& U64(uint64_t value);
    AtomBuilder& Fourcc(const char* type);
    AtomBuilder& Zeros(size_t count);
    AtomBuilder& Bytes(const void* data, size_t count);
    AtomBuilder& Bytes(const std::string& data) { return Bytes(data.data(), data.size()); }
    // A full atom's version/flags word.
    AtomBuilder& Full(uint32_t versionFlags) { return U32(versionFlags); }

    size_t Size() const { return m_bytes.size(); }
    const std::string& Data() const { return m_bytes; }
    std::string& Data() { return m_bytes; }

private:
    std::string m_bytes;
    std::vector<size_t> m_open;
};

// The offset of the atom found by a path of types separated by "/" (for
// example "moov/trak/mdia/minf/stbl/stsc"), descending only into the
// containers named; index picks the n-th match of the last type among the
// atoms of its parent, counted over the whole walk in file order. -1 when
// there is none. Sizes of 1 (64-bit) and 0 (to the end) are understood.
int64_t FindAtom(const std::string& file, const std::string& path, int index = 0);
// Size of the atom at offset (32-bit size field, or the 64-bit one).
uint64_t AtomSizeAt(const std::string& file, int64_t offset);

void PutU32(std::string& bytes, size_t offset, uint32_t value);
void PutU64(std::string& bytes, size_t offset, uint64_t value);
uint32_t GetU32(const std::string& bytes, size_t offset);

std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
