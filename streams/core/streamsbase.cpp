/*
 * Keeps each object's class name as terminated text in a fixed buffer and settles questions of
 * class by comparing that text, so the pointer and reference forms of IsName end in the text form.
 */
#include "streams/core/streamsbase.h"

#include "streams/core/streamsresult.h"

#include <cstring>

StreamsBase::StreamsBase() {
    std::memset(m_name, 0, sizeof(m_name));
    SetName("StreamsBase");
}

bool StreamsBase::SetName(const char* text) {
    if (!text) return false;
    const size_t length = std::strlen(text);
    if (length > kMaxName) return false;
    // The extra byte is the terminator: a name of 259 characters fills the 260-byte buffer
    // exactly.
    std::memcpy(m_name, text, length + 1);
    return true;
}

bool StreamsBase::GetName(char* buffer, size_t size) const {
    if (!buffer || size < 1) return false;
    const size_t length = std::strlen(m_name);
    // One byte is kept for the terminator: "StreamsBase" (11 characters) into a buffer of 5 gives
    // n = 4, stores "Stre" and answers false.
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, m_name, n);
    buffer[n] = '\0';
    return n == length;
}

bool StreamsBase::IsName(const StreamsBase* other) const { return other && IsName(other->m_name); }

bool StreamsBase::IsName(const StreamsBase& other) const { return IsName(other.m_name); }

bool StreamsBase::IsName(const char* text) const { return text && std::strcmp(m_name, text) == 0; }

bool StreamsBase::HasNamePart(const char* text) const {
    return text && std::strstr(m_name, text) != nullptr;
}

bool StreamsBase::Is64Bit() const { return sizeof(void*) == 8; }

bool StreamsBase::ReservedFalse() const { return false; }

bool StreamsBase::ReservedTrue() const { return true; }

int StreamsBase::Query(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int StreamsBase::Set(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

bool StreamsBase::GetVerbose() const { return m_verbose; }

void StreamsBase::SetVerbose(bool verbose) { m_verbose = verbose; }

void StreamsBase::ReservedHint(int32_t) {}
