/*
 * Converts between audio samples, frames and bytes, and compares and classifies sample formats.
 * SamplesBefore gives the sample position at which a frame starts; the byte count and the
 * per-frame count are built on it, and WholeFramesOfSamples inverts it. Products are formed in 128
 * bits and divided once, so rounding does not build up from frame to frame.
 */
#include "system/mediaformat_audio.h"

namespace {

using u128 = unsigned __int128;

struct SampleFormatRow {
    int bigEndian;
    int bytesPerSample;
    int isFloat;
};

// The row position is the index GetSampleFormatIndex returns, so existing rows must keep their
// places.
const SampleFormatRow kSampleFormats[] = {
    {0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 3, 0}, {1, 3, 0}, {0, 4, 0}, {1, 4, 0}, {0, 4, 1}, {1, 4, 1},
};

// Samples before frame n: floor(n x duration x rate / scale), exact for any
// 64-bit inputs.
u128 SamplesBefore(u128 frame, uint64_t scale, uint64_t duration, uint64_t rate) {
    return frame * duration * rate / scale;
}

}  // namespace

QOVAudioBase::QOVAudioBase(uint32_t sampleRate, int bytesPerSample, int channels, int bigEndian,
                           int isFloat, int sampleFlag)
    : m_sampleRate(sampleRate), m_bytesPerSample(bytesPerSample), m_channels(channels),
      m_bigEndian(bigEndian ? 1 : 0), m_float(isFloat ? 1 : 0), m_sampleFlag(sampleFlag ? 1 : 0) {}

bool QOVAudioBase::operator==(const QOVAudioBase& other) const {
    return m_sampleRate == other.m_sampleRate && m_bytesPerSample == other.m_bytesPerSample &&
           m_channels == other.m_channels && m_bigEndian == other.m_bigEndian &&
           m_float == other.m_float && m_sampleFlag == other.m_sampleFlag;
}

int64_t QOVAudioBase::SamplesToFrames(int64_t samples, int64_t scale, int64_t duration) const {
    const __int128 divisor = __int128(m_sampleRate) * duration;
    if (divisor == 0) return 0;
    // Truncated toward zero, as a negative count was before.
    return int64_t(__int128(samples) * scale / divisor);
}

uint64_t QOVAudioBase::FramesToBytes(int64_t scale, uint64_t frames, int64_t duration) const {
    if (scale <= 0 || duration < 0) return 0;
    const u128 samples = SamplesBefore(frames, uint64_t(scale), uint64_t(duration), m_sampleRate);
    // Samples are rounded down before this multiplication, so the result covers whole samples of
    // all channels: one frame at 48 kHz and 25 fps with two 2-byte channels is 1920 x 2 x 2 = 7680
    // bytes.
    return uint64_t(samples * uint64_t(int64_t(m_channels)) * uint64_t(int64_t(m_bytesPerSample)));
}

int64_t QOVAudioBase::WholeFramesOfSamples(int64_t samples, int64_t scale, int64_t duration) const {
    const u128 perFrame = u128(uint64_t(duration > 0 ? duration : 0)) * m_sampleRate;
    if (perFrame == 0 || scale <= 0 || samples < 0) return 0;
    // n x perFrame / scale < samples + 1.
    const u128 n = ((u128(uint64_t(samples)) + 1) * uint64_t(scale) + perFrame - 1) / perFrame - 1;
    return n > u128(INT64_MAX) ? INT64_MAX : int64_t(n);
}

uint64_t QOVAudioBase::GetSamplesForFrame(uint64_t frame, int64_t scale, int64_t duration) const {
    if (scale <= 0 || duration < 0) return 0;
    const uint64_t s = uint64_t(scale), d = uint64_t(duration);
    // The frame is widened before adding 1, so the largest 64-bit frame number does not wrap to 0.
    return uint64_t(SamplesBefore(u128(frame) + 1, s, d, m_sampleRate) -
                    SamplesBefore(frame, s, d, m_sampleRate));
}

uint64_t QOVAudioBase::GetSamplesForFrame(uint64_t frame, const QOVTimeBase& timeBase) const {
    return GetSamplesForFrame(frame, timeBase.GetFrameTimeScale(), timeBase.GetFrameDuration());
}

int QOVAudioBase::GetSampleFormatIndex() const {
    int index = 0;
    for (const SampleFormatRow& row : kSampleFormats) {
        // Sample rate, channels and the sample flag play no part. A size without a row, such as 1
        // byte, falls through to 0.
        if (row.bigEndian == m_bigEndian && row.bytesPerSample == m_bytesPerSample && row.isFloat == m_float) {
            return index;
        }
        ++index;
    }
    return 0;
}
