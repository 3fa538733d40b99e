// The request block of one driver control request: a 24-byte header (the
// board type's property-set identifier, the request Id, get or set) and the
// request's fields, little-endian, at the offsets the driver documents.
// Used only inside the local driver interface.
#pragma once

#include "driver/driverport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class JUX2RequestBlock {
public:
    static constexpr uint32_t kFlagGet = 1;
    static constexpr uint32_t kFlagSet = 2;
    static constexpr size_t kHeaderBytes = 24;
    // The largest block any request uses (bitfile information, Ringfeed
    // command 12).
    static constexpr size_t kMaxBytes = 1056;

    // A zeroed block of size bytes (at most kMaxBytes) with its header.
    JUX2RequestBlock(const DriverGuid& guid, uint32_t requestId, uint32_t flags, size_t size)
        : m_size(size <= kMaxBytes ? size : kMaxBytes), m_requestId(requestId) {
        std::memset(m_bytes, 0, m_size);
        std::memcpy(m_bytes, &guid, sizeof(guid));
        Put32(16, requestId);
        Put32(20, flags);
    }

    void Put8(size_t at, uint8_t v) { m_bytes[at] = v; }
    void Put32(size_t at, uint32_t v) { std::memcpy(m_bytes + at, &v, 4); }
    void Put64(size_t at, uint64_t v) { std::memcpy(m_bytes + at, &v, 8); }
    void PutBytes(size_t at, const void* from, size_t n) { std::memcpy(m_bytes + at, from, n); }
    uint32_t Get32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, m_bytes + at, 4);
        return v;
    }
    uint64_t Get64(size_t at) const {
        uint64_t v;
        std::memcpy(&v, m_bytes + at, 8);
        return v;
    }
    void GetBytes(size_t at, void* to, size_t n) const { std::memcpy(to, m_bytes + at, n); }

    uint8_t* Data() { return m_bytes; }
    uint32_t Size() const { return uint32_t(m_size); }
    uint32_t RequestId() const { return m_requestId; }

    // The control code of a request: board type 256 takes a code of its own
    // per request, the others the kernel-streaming property request.
    static uint32_t ControlCode(uint32_t boardType, uint32_t requestId) {
        return boardType == 256 ? 0x221800u + 4u * requestId : 0x2F0003u;
    }

private:
    alignas(8) uint8_t m_bytes[kMaxBytes];
    size_t m_size;
    uint32_t m_requestId;
};
