// Splits interleaved audio into one buffer per channel, as the MOV readers
// need: sample j of channel k starts at byte (j x channels + k) x
// bytesPerSample of the data and goes to byte j x bytesPerSample of buffer
// k. Nothing happens for null data, a null buffer table or counts below 1;
// a null buffer in the table skips its channel.
#pragma once

#include <cstdint>

void StreamsDeinterleave(const void* data, int bytesPerSample, void* const* channelBuffers, int64_t samples,
                         int channels);
