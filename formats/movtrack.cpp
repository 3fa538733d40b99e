#include "formats/movtrack.h"

int64_t MovTrack::GetSampleCount() const {
    if (sampleSizes.fixedSize != 0) return sampleSizes.sizes.empty() ? 0 : int64_t(sampleSizes.sizes[0]);
    return int64_t(sampleSizes.sizes.size());
}

void MovTrack::AddSample(uint32_t size) {
    MovSampleSizes& s = sampleSizes;
    if (s.fixedSize == 0) {
        if (s.sizes.empty() && size != 0) {
            // The first sample: a table of one fixed size until a sample
            // of another size arrives.
            s.fixedSize = size;
            s.sizes.push_back(1);
            return;
        }
        s.sizes.push_back(size);
        return;
    }
    const uint32_t count = s.sizes.empty() ? 0 : s.sizes[0];
    if (size == s.fixedSize || count == 0) {
        s.fixedSize = size;
        s.sizes.assign(1, count + 1);
        return;
    }
    // Samples of different sizes: one entry per sample from now on.
    s.sizes.assign(count, s.fixedSize);
    s.sizes.push_back(size);
    s.fixedSize = 0;
}

void MovTrack::AddFixedSamples(int64_t count) {
    if (sampleSizes.sizes.empty()) sampleSizes.sizes.push_back(0);
    sampleSizes.sizes[0] += uint32_t(count);
}

bool MovTrack::NeedsLargeOffsets() const {
    return !chunkOffsets.empty() && (uint64_t(chunkOffsets.back()) >> 32) != 0;
}
