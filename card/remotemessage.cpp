/*
 * Builds request messages and checks the replies that answer them. Build lays out header, type
 * name and zeroed fields in one buffer, after which PutField fills the fields by index. For a
 * reply, ParseHeader decodes the header words first, so that the caller knows the payload length.
 * Accept then compares version, kind and name with what is expected and keeps the bytes after the
 * name for Field to read.
 */
#include "card/remotemessage.h"

#include "system/byteorder.h"

#include <cstring>

namespace {

// Header words.
constexpr size_t kVersionAt = 0;
constexpr size_t kKindAt = 4;
constexpr size_t kLengthAt = 8;

// Kinds 0 to 3 are the open handshake; their names are the same in every
// version. The server's table must match this one word for word.
const char* const kTypeNames[JUX2Remote::kKindCount] = {
    "RemoteCardHelloRequest",
    "RemoteCardHelloAck",
    "RemoteCardOpenRequest: board, type and version",
    "RemoteCardOpenReply: handle and version",
    "Read1Q",
    "Read1R",
    "Write1Q",
    "Write1R",
    "GetRFQ",
    "GetRFR",
    "WaitIntQ",
    "WaitIntR",
    "GetBFIQ",
    "GetBFIR",
    "DLTPQ",
    "DLTPR",
    "ReadMQ",
    "ReadMR",
    "GetDVQ",
    "GetDVR",
    "RFCtrlQ",
    "RFCtrlR",
    "GetBIQ",
    "GetBIR",
};

}  // namespace

const char* JUX2Remote::TypeName(uint32_t kind) { return kind < kKindCount ? kTypeNames[kind] : nullptr; }

bool JUX2RemoteMessage::Build(uint32_t version, uint32_t kind, uint64_t fieldBytes) {
    // Cleared before any check, so a refused kind or size leaves Size at 0, while Kind still
    // answers the earlier build's kind.
    m_bytes.clear();
    const char* name = JUX2Remote::TypeName(kind);
    if (!name) return false;
    const uint64_t nameBytes = std::strlen(name) + 1;
    // 64-bit sums: a count from a caller must not wrap past the limit.
    const uint64_t payload = nameBytes + fieldBytes;
    if (payload > JUX2Remote::kMaxPayload) return false;
    m_bytes.assign(JUX2Remote::kHeaderBytes + size_t(payload), 0);
    StoreBe32(&m_bytes[kVersionAt], version);
    StoreBe32(&m_bytes[kKindAt], kind);
    StoreBe32(&m_bytes[kLengthAt], uint32_t(payload));
    std::memcpy(&m_bytes[JUX2Remote::kHeaderBytes], name, size_t(nameBytes));
    // For kind 4 the name "Read1Q" takes 7 bytes with its NUL, so the fields start at byte 71;
    // with 8 field bytes the length word is 15 and the message 79 bytes.
    m_fieldsAt = JUX2Remote::kHeaderBytes + size_t(nameBytes);
    m_kind = kind;
    return true;
}

void JUX2RemoteMessage::PutField(size_t index, uint32_t value) {
    const size_t at = m_fieldsAt + index * 4;
    // With 8 field bytes, indexes 0 and 1 are stored; index 2 would end past the buffer and is
    // dropped.
    if (at + 4 <= m_bytes.size()) StoreBe32(&m_bytes[at], value);
}

JUX2RemoteReply::Check JUX2RemoteReply::ParseHeader(const uint8_t* header, uint32_t* version, uint32_t* kind,
                                                    uint32_t* length) {
    *version = LoadBe32(header + kVersionAt);
    *kind = LoadBe32(header + kKindAt);
    *length = LoadBe32(header + kLengthAt);
    return *length > JUX2Remote::kMaxPayload ? Check::kTooLong : Check::kOk;
}

JUX2RemoteReply::Check JUX2RemoteReply::Accept(uint32_t version, uint32_t kind, const uint8_t* payload,
                                               uint32_t length, uint32_t expectedVersion, uint32_t expectedKind) {
    // Fields of an earlier reply must not outlive a refusal. The version is stored before the
    // checks, so it can be read after kWrongVersion.
    m_fields.clear();
    m_version = version;
    if (length > JUX2Remote::kMaxPayload) return Check::kTooLong;
    if (expectedVersion != 0 && version != expectedVersion) return Check::kWrongVersion;
    if (kind != expectedKind) return Check::kWrongKind;
    const char* name = JUX2Remote::TypeName(expectedKind);
    // An empty payload is not searched and ends as kWrongName.
    const void* nul = length ? std::memchr(payload, 0, length) : nullptr;
    if (!name || !nul) return Check::kWrongName;
    const size_t nameBytes = size_t(static_cast<const uint8_t*>(nul) - payload) + 1;
    // Comparing the lengths first keeps memcmp inside both names.
    if (nameBytes != std::strlen(name) + 1 || std::memcmp(payload, name, nameBytes) != 0) return Check::kWrongName;
    m_fields.assign(payload + nameBytes, payload + length);
    return Check::kOk;
}

uint32_t JUX2RemoteReply::Field(size_t index) const {
    return Has(uint64_t(index) + 1) ? LoadBe32(&m_fields[index * 4]) : 0;
}
