// The messages of the remote card-access protocol, as the client builds and
// reads them.
//
// A message is a 64-byte header (protocol version, kind, payload length,
// then zeros; big-endian words) and a payload of at most 8192 bytes: the
// kind's type name with its NUL, then the fields as big-endian 32-bit words,
// numbered from 0. Replies come from another machine: JUX2RemoteReply takes
// nothing on trust, and every field is read through Has/Field so that a
// short payload reads as a malformed reply, never past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace JUX2Remote {

constexpr uint16_t kPort = 7474;
constexpr size_t kHeaderBytes = 64;
constexpr uint32_t kMaxPayload = 8192;

// The versions this client understands; it asks for the newest.
constexpr uint32_t kVersion2 = 2;
constexpr uint32_t kVersion3 = 3;  // adds the build information (kinds 22, 23)

// Message kinds: each request kind is even, its reply the next odd number.
enum Kind : uint32_t {
    kHelloRequest = 0,
    kHelloReply = 1,
    kOpenRequest = 2,
    kOpenReply = 3,
    kReadRequest = 4,
    kReadReply = 5,
    kWriteRequest = 6,
    kWriteReply = 7,
    kRingStatusRequest = 8,
    kRingStatusReply = 9,
    kWaitRequest = 10,
    kWaitReply = 11,
    kBitfileRequest = 12,
    kBitfileReply = 13,
    kDltpRequest = 14,
    kDltpReply = 15,
    kReadMultiRequest = 16,
    kReadMultiReply = 17,
    kDeviceRequest = 18,
    kDeviceReply = 19,
    kRingControlRequest = 20,
    kRingControlReply = 21,
    kBuildRequest = 22,
    kBuildReply = 23,
    kKindCount = 24,
};

// The type name of a kind in versions 2 and 3; null for any other kind.
const char* TypeName(uint32_t kind);

}  // namespace JUX2Remote

// One request, built in place: header, name and zeroed fields.
class JUX2RemoteMessage {
public:
    // False (and nothing built) when the payload would exceed 8192 bytes.
    bool Build(uint32_t version, uint32_t kind, uint64_t fieldBytes);
    void PutField(size_t index, uint32_t value);
    const uint8_t* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }
    uint32_t Kind() const { return m_kind; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_fieldsAt = 0;
    uint32_t m_kind = 0;
};

// One reply, checked against what the request expects.
class JUX2RemoteReply {
public:
    enum class Check {
        kOk,
        kTooLong,      // payload length above 8192
        kWrongVersion,
        kWrongKind,
        kWrongName,    // not the kind's name, or no NUL inside the payload
    };

    // The header's three words; kTooLong when the payload could not be
    // read whole into the message buffer.
    static Check ParseHeader(const uint8_t* header, uint32_t* version, uint32_t* kind, uint32_t* length);

    // Takes the payload of a reply whose header was parsed. An expected
    // version of 0 accepts any (the open reply tells the version).
    Check Accept(uint32_t version, uint32_t kind, const uint8_t* payload, uint32_t length,
                 uint32_t expectedVersion, uint32_t expectedKind);

    uint32_t Version() const { return m_version; }
    // Whether the payload holds fields 0 to count - 1, and the bytes of a
    // record that starts at a field.
    bool Has(uint64_t count) const { return count * 4 <= m_fields.size(); }
    bool HasBytes(uint64_t firstField, uint64_t bytes) const { return firstField * 4 + bytes <= m_fields.size(); }
    // Callers check Has first; a field beyond the payload reads 0.
    uint32_t Field(size_t index) const;
    int32_t SignedField(size_t index) const { return int32_t(Field(index)); }
    const uint8_t* FieldBytes(size_t firstField) const { return m_fields.data() + firstField * 4; }

private:
    uint32_t m_version = 0;
    std::vector<uint8_t> m_fields;
};
