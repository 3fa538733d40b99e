/*
 * Holds a stretch of a file in memory and copies bytes into and out of it. SetBlockSize must
 * succeed first; after that the owner sets the position and valid length that decide which file
 * positions the window serves.
 */
#include "streams/io/bufferio.h"

#include <cstring>

bool StreamsBufferIo::SetBlockSize(int64_t b) {
    // The bound keeps 258 x b within 64 bits.
    if (b <= 0 || b > INT64_MAX / (kBlockCount + 2)) return false;
    m_blockSize = b;
    m_windowLength = kBlockCount * b;
    // SetSize reserves size + 2 x alignment = 258 x b bytes.
    if (!SetSize(m_windowLength, b)) {
        m_windowLength = 0;
        m_windowPosition = -1;
        m_validLength = 0;
        return false;
    }
    if (m_validLength > m_windowLength) m_validLength = m_windowLength;
    return true;
}

bool StreamsBufferIo::Contains(int64_t position) const {
    if (m_windowPosition < 0 || position < m_windowPosition) return false;
    // With a window at 1024 and 100 valid bytes, 1123 is inside and 1124 is not.
    return position - m_windowPosition < m_validLength;
}

int64_t StreamsBufferIo::Transfer(void* caller, int64_t position, int64_t count, bool toCache) {
    // Contains guards both directions, so even a copy into the window must start on a valid byte;
    // the owner has to raise the valid length past position first.
    if (!caller || count <= 0 || !GetWindow() || !Contains(position)) return 0;
    const int64_t offset = position - m_windowPosition;
    const int64_t limit = toCache ? m_windowLength : m_validLength;
    int64_t n = limit - offset;
    if (n > count) n = count;
    if (n <= 0) return 0;
    uint8_t* window = GetWindow() + offset;
    if (toCache) {
        std::memcpy(window, caller, size_t(n));
        if (offset + n > m_validLength) m_validLength = offset + n;
    } else {
        std::memcpy(caller, window, size_t(n));
    }
    if (position + n > m_highWater) m_highWater = position + n;
    return n;
}

void StreamsBufferIo::SetValidLength(int64_t length) {
    m_validLength = length < 0 ? 0 : length > m_windowLength ? m_windowLength : length;
}
