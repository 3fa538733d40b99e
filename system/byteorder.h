// Loads and stores of multi-byte values in a stated byte order, for every
// reader and writer of file headers, samples, packed pixels and register
// images. Each goes through memcpy, so any address is safe (a field of a file
// header is rarely aligned) and the compiler still makes it one move and, at
// most, one byte swap.
//
// Names: Load/Store, then Be (big-endian: most significant byte first) or Le,
// then the width in bits. The 24-bit forms carry the value in the low three
// bytes of a 32-bit word, unsigned; a signed sample is sign-extended by the
// caller.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace byteorder_detail {

constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

template <typename T>
inline T Load(const void* p, bool bigEndian) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return bigEndian == kHostIsBigEndian ? v : Swap(v);
}

template <typename T>
inline void Store(void* p, T v, bool bigEndian) {
    if (bigEndian != kHostIsBigEndian) v = Swap(v);
    std::memcpy(p, &v, sizeof v);
}

template <typename T>
inline void Append(std::vector<uint8_t>* bytes, T v, bool bigEndian) {
    bytes->resize(bytes->size() + sizeof v);
    Store(bytes->data() + bytes->size() - sizeof v, v, bigEndian);
}

}  // namespace byteorder_detail

inline uint16_t LoadBe16(const void* p) { return byteorder_detail::Load<uint16_t>(p, true); }
inline uint32_t LoadBe32(const void* p) { return byteorder_detail::Load<uint32_t>(p, true); }
inline uint64_t LoadBe64(const void* p) { return byteorder_detail::Load<uint64_t>(p, true); }
inline uint16_t LoadLe16(const void* p) { return byteorder_detail::Load<uint16_t>(p, false); }
inline uint32_t LoadLe32(const void* p) { return byteorder_detail::Load<uint32_t>(p, false); }
inline uint64_t LoadLe64(const void* p) { return byteorder_detail::Load<uint64_t>(p, false); }

inline void StoreBe16(void* p, uint16_t v) { byteorder_detail::Store(p, v, true); }
inline void StoreBe32(void* p, uint32_t v) { byteorder_detail::Store(p, v, true); }
inline void StoreBe64(void* p, uint64_t v) { byteorder_detail::Store(p, v, true); }
inline void StoreLe16(void* p, uint16_t v) { byteorder_detail::Store(p, v, false); }
inline void StoreLe32(void* p, uint32_t v) { byteorder_detail::Store(p, v, false); }
inline void StoreLe64(void* p, uint64_t v) { byteorder_detail::Store(p, v, false); }

// Appended at the end of a header being built in memory.
inline void AppendBe16(std::vector<uint8_t>* bytes, uint16_t v) { byteorder_detail::Append(bytes, v, true); }
inline void AppendBe32(std::vector<uint8_t>* bytes, uint32_t v) { byteorder_detail::Append(bytes, v, true); }
inline void AppendBe64(std::vector<uint8_t>* bytes, uint64_t v) { byteorder_detail::Append(bytes, v, true); }
inline void AppendLe16(std::vector<uint8_t>* bytes, uint16_t v) { byteorder_detail::Append(bytes, v, false); }
inline void AppendLe32(std::vector<uint8_t>* bytes, uint32_t v) { byteorder_detail::Append(bytes, v, false); }
inline void AppendLe64(std::vector<uint8_t>* bytes, uint64_t v) { byteorder_detail::Append(bytes, v, false); }

inline uint32_t LoadBe24(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 16 | uint32_t(LoadBe16(b + 1));
}
inline uint32_t LoadLe24(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(LoadLe16(b)) | uint32_t(b[2]) << 16;
}
inline void StoreBe24(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v >> 16);
    StoreBe16(b + 1, uint16_t(v));
}
inline void StoreLe24(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    StoreLe16(b, uint16_t(v));
    b[2] = uint8_t(v >> 16);
}

// The host's own order, for blocks the host lays out as it lays out its
// integers (request blocks, register images shared in memory): one move.
inline uint32_t LoadNative32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint64_t LoadNative64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreNative32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void StoreNative64(void* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// The byte order chosen at run time, for sample formats that carry it as a
// flag.
inline uint16_t Load16(const void* p, bool bigEndian) { return byteorder_detail::Load<uint16_t>(p, bigEndian); }
inline uint32_t Load32(const void* p, bool bigEndian) { return byteorder_detail::Load<uint32_t>(p, bigEndian); }
inline uint64_t Load64(const void* p, bool bigEndian) { return byteorder_detail::Load<uint64_t>(p, bigEndian); }
inline void Store16(void* p, uint16_t v, bool bigEndian) { byteorder_detail::Store(p, v, bigEndian); }
inline void Store32(void* p, uint32_t v, bool bigEndian) { byteorder_detail::Store(p, v, bigEndian); }

// IEEE 754 single precision, the bits in the stated order.
inline float LoadFloat(const void* p, bool bigEndian) {
    const uint32_t bits = Load32(p, bigEndian);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline void StoreFloat(void* p, float f, bool bigEndian) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    Store32(p, bits, bigEndian);
}
inline float LoadBeFloat(const void* p) { return LoadFloat(p, true); }
inline float LoadLeFloat(const void* p) { return LoadFloat(p, false); }
