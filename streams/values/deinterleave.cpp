/*
 * Copies each channel's samples out of the interleaved data in turn, one memcpy per sample,
 * whatever the sample type.
 */
#include "streams/values/deinterleave.h"

#include <cstring>

void StreamsDeinterleave(const void* data, int bytesPerSample, void* const* channelBuffers, int64_t samples,
                         int channels) {
    if (!data || !channelBuffers || bytesPerSample < 1 || samples < 1 || channels < 1) return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const size_t s = size_t(bytesPerSample);
    const size_t stride = s * size_t(channels);
    for (int k = 0; k < channels; ++k) {
        uint8_t* out = static_cast<uint8_t*>(channelBuffers[k]);
        if (!out) continue;
        const uint8_t* from = in + size_t(k) * s;
        // With two channels of 3-byte samples the stride is 6, so sample 2 of channel 1 is read
        // from byte 3 + 12 = 15.
        for (int64_t j = 0; j < samples; ++j) std::memcpy(out + size_t(j) * s, from + size_t(j) * stride, s);
    }
}
