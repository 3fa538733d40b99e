/*
 * Writes atoms into a growing string, and finds, measures and patches atoms in file images held as
 * strings. Nesting in the builder rests on a stack of start offsets, so every opened atom needs
 * its own End, innermost first. The search walks the sibling atoms of one level by their sizes and
 * goes a level down when a path part matches.
 */
#include "tests/formats/support/movreadatoms.h"

#include "system/byteorder.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

AtomBuilder& AtomBuilder::Begin(const char* type) {
    m_open.push_back(m_bytes.size());
    U32(0);
    return Fourcc(type);
}

AtomBuilder& AtomBuilder::Begin(uint32_t type) {
    m_open.push_back(m_bytes.size());
    U32(0);
    return U32(type);
}

// The size runs from the atom's first byte and so counts its own header: an atom with one 32-bit
// field gets 12. Without an open atom this does nothing.
AtomBuilder& AtomBuilder::End() {
    if (m_open.empty()) return *this;
    const size_t start = m_open.back();
    m_open.pop_back();
    PutU32(m_bytes, start, uint32_t(m_bytes.size() - start));
    return *this;
}

AtomBuilder& AtomBuilder::U8(uint32_t value) {
    m_bytes.push_back(char(value & 0xFF));
    return *this;
}

AtomBuilder& AtomBuilder::U16(uint32_t value) {
    uint8_t field[2];
    StoreBe16(field, uint16_t(value));
    return Bytes(field, sizeof field);
}

AtomBuilder& AtomBuilder::U32(uint32_t value) {
    uint8_t field[4];
    StoreBe32(field, value);
    return Bytes(field, sizeof field);
}

AtomBuilder& AtomBuilder::U64(uint64_t value) {
    uint8_t field[8];
    StoreBe64(field, value);
    return Bytes(field, sizeof field);
}

// Takes exactly 4 characters, so type must point to at least that many.
AtomBuilder& AtomBuilder::Fourcc(const char* type) {
    m_bytes.append(type, 4);
    return *this;
}

AtomBuilder& AtomBuilder::Zeros(size_t count) {
    m_bytes.append(count, '\0');
    return *this;
}

AtomBuilder& AtomBuilder::Bytes(const void* data, size_t count) {
    m_bytes.append(static_cast<const char*>(data), count);
    return *this;
}

// Overwrites in place and never grows the string: offset + 4 must not pass its end.
void PutU32(std::string& bytes, size_t offset, uint32_t value) {
    StoreBe32(&bytes[offset], value);
}

void PutU64(std::string& bytes, size_t offset, uint64_t value) {
    StoreBe64(&bytes[offset], value);
}

// Gives 0 when fewer than 4 bytes are left, the same answer as for a stored zero.
uint32_t GetU32(const std::string& bytes, size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return LoadBe32(bytes.data() + offset);
}

uint64_t AtomSizeAt(const std::string& file, int64_t offset) {
    const uint32_t size = GetU32(file, size_t(offset));
    // The 64-bit size follows the type, high word first: words 1 and 0 give 4294967296.
    if (size == 1) return uint64_t(GetU32(file, size_t(offset) + 8)) << 32 | GetU32(file, size_t(offset) + 12);
    if (size == 0) return file.size() - uint64_t(offset);
    return size;
}

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
    return parts;
}

// Depth-first search of parts[depth..] among the atoms in [start, end).
int64_t Find(const std::string& file, int64_t start, int64_t end, const std::vector<std::string>& parts,
             size_t depth, int* remaining) {
    for (int64_t at = start; at + 8 <= end;) {
        const uint32_t small = GetU32(file, size_t(at));
        const int64_t header = small == 1 ? 16 : 8;
        const uint64_t size = AtomSizeAt(file, at);
        // Ends the walk of this level only; the caller goes on with its next sibling. The lower
        // bound also makes each step move forward.
        if (size < uint64_t(header) || size > uint64_t(end - at)) return -1;
        if (file.compare(size_t(at) + 4, 4, parts[depth]) == 0) {
            if (depth + 1 == parts.size()) {
                // The counter is shared by all levels, so matches under different parents count
                // together: "moov/trak/mdia" with index 1 gives the second track's when each track
                // has one.
                if ((*remaining)-- == 0) return at;
            } else {
                const int64_t found = Find(file, at + header, at + int64_t(size), parts, depth + 1, remaining);
                if (found >= 0) return found;
            }
        }
        at += int64_t(size);
    }
    return -1;
}

}  // namespace

// An empty path has no parts and gives -1.
int64_t FindAtom(const std::string& file, const std::string& path, int index) {
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) return -1;
    int remaining = index;
    return Find(file, 0, int64_t(file.size()), parts, 0, &remaining);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

