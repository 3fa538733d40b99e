// Byte helpers under the pixel-format row fills, the file nodes and the
// audio converter.
#pragma once

#include <cstdint>

// Writes the three bytes n times one after another; nothing for a null
// destination or n <= 0.
void StreamsFill3(int64_t n, void* destination, uint8_t b0, uint8_t b1, uint8_t b2);
// Writes n copies of the 16-byte value at source; answers the position after
// the last copy.
void* StreamsFill16(const void* source, int64_t n, void* destination);
// Writes n copies of a block of blockSize bytes; nothing when blockSize is
// not positive.
void StreamsFillBlock(int64_t n, void* destination, int64_t blockSize, const void* source);
// Copies count elements of elementSize bytes, advancing source and
// destination by their own strides (in bytes).
void StreamsCopyStrided(int64_t count, int64_t sourceStride, void* destination, const void* source,
                        int64_t elementSize, int64_t destinationStride);
// Sample j of channel c goes to destination + (j x channelCount + c) x
// sampleSize.
void InterleaveChannels(int sampleSize, void* destination, const void* const* channels, int64_t sampleCount,
                        int channelCount);
// A big-endian 32-bit float sample, read as the word with its bytes reversed.
float BigEndianToFloat(uint32_t word);
