/*
 * Fills memory with repeated byte patterns, copies elements between differently spaced layouts,
 * and reads a big-endian float. InterleaveChannels is built on StreamsCopyStrided, which hands
 * common element sizes to CopyUnits. The caller must provide room for the full count, as no
 * function here knows a buffer's length.
 */
#include "streams/values/bytehelpers.h"

#include "system/byteorder.h"

#include <cstring>

namespace {

template <size_t kSize>
void CopyUnits(int64_t count, int64_t sourceStride, uint8_t* d, const uint8_t* s, int64_t destinationStride) {
    for (int64_t i = 0; i < count; ++i) {
        std::memcpy(d, s, kSize);  // a fixed size: one load and one store
        s += sourceStride;
        d += destinationStride;
    }
}

}  // namespace

void StreamsFill3(int64_t n, void* destination, uint8_t b0, uint8_t b1, uint8_t b2) {
    if (!destination || n <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (int64_t i = 0; i < n; ++i) {
        d[0] = b0;
        d[1] = b1;
        d[2] = b2;
        d += 3;
    }
}

// Returns the address just past the last block written, so a caller can go on filling from there;
// with a null source or a count of 0 or less it is the destination unchanged.
void* StreamsFill16(const void* source, int64_t n, void* destination) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    if (!source || !d) return destination;
    for (int64_t i = 0; i < n; ++i) {
        std::memcpy(d, source, 16);
        d += 16;
    }
    return d;
}

void StreamsFillBlock(int64_t n, void* destination, int64_t blockSize, const void* source) {
    if (blockSize <= 0 || !destination || !source) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (int64_t i = 0; i < n; ++i) {
        std::memcpy(d, source, size_t(blockSize));
        d += blockSize;
    }
}

// Strides are in bytes and independent of the element size: a source stride of 0 repeats one
// element, and bytes between destination elements stay untouched.
void StreamsCopyStrided(int64_t count, int64_t sourceStride, void* destination, const void* source,
                        int64_t elementSize, int64_t destinationStride) {
    if (!destination || !source || elementSize <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    switch (elementSize) {
    case 1: CopyUnits<1>(count, sourceStride, d, s, destinationStride); return;
    case 2: CopyUnits<2>(count, sourceStride, d, s, destinationStride); return;
    case 3: CopyUnits<3>(count, sourceStride, d, s, destinationStride); return;
    case 4: CopyUnits<4>(count, sourceStride, d, s, destinationStride); return;
    case 8: CopyUnits<8>(count, sourceStride, d, s, destinationStride); return;
    default: break;
    }
    for (int64_t i = 0; i < count; ++i) {
        std::memcpy(d, s, size_t(elementSize));
        s += sourceStride;
        d += destinationStride;
    }
}

void InterleaveChannels(int sampleSize, void* destination, const void* const* channels, int64_t sampleCount,
                        int channelCount) {
    if (!destination || !channels || sampleSize <= 0 || channelCount <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    // With 2-byte samples and 2 channels a frame is 4 bytes, so channel 1 lands at bytes 2, 6, 10
    // and so on.
    const int64_t frameBytes = int64_t(sampleSize) * channelCount;
    for (int c = 0; c < channelCount; ++c) {
        // A null channel is skipped, not silenced: its slots keep what the destination held.
        if (!channels[c]) continue;
        StreamsCopyStrided(sampleCount, sampleSize, d + int64_t(c) * sampleSize, channels[c], sampleSize, frameBytes);
    }
}

// File bytes 3F 80 00 00 give 1.0, whatever the machine's byte order.
float BigEndianToFloat(uint32_t word) {
    // The word was loaded as the machine reads it; its bytes are still in
    // file order.
    return LoadBeFloat(&word);
}
