// An audio sample format, carried by value in every record that describes
// audio, and the sample/frame arithmetic against a frame rate.
//
// Every conversion between samples and frames is exact integer arithmetic:
// a sample count that ends exactly on a frame boundary counts that frame
// (55680 samples at 48 kHz and 25 fps are 29 frames), and the per-frame
// cadence never drifts however long the clip.
#pragma once

#include "system/qovtime.h"

#include <cstdint>

class QOVAudioBase {
public:
    QOVAudioBase() = default;
    QOVAudioBase(uint32_t sampleRate, int bytesPerSample, int channels, int bigEndian, int isFloat,
                 int sampleFlag = 0);
    QOVAudioBase(const QOVAudioBase& other) = default;
    virtual ~QOVAudioBase() = default;
    QOVAudioBase& operator=(const QOVAudioBase& other) = default;

    bool operator==(const QOVAudioBase& other) const;
    bool operator!=(const QOVAudioBase& other) const { return !(*this == other); }

    void SetSampleRate(uint32_t rate) { m_sampleRate = rate; }
    uint32_t GetSampleRate() const { return m_sampleRate; }
    void SetBytesPerSample(int bytes) { m_bytesPerSample = bytes; }
    int GetBytesPerSample() const { return m_bytesPerSample; }
    void SetChannels(int channels) { m_channels = channels; }
    int GetChannels() const { return m_channels; }
    // Flags are stored as 0 or 1 whatever is passed.
    void SetBigEndian(int flag) { m_bigEndian = flag ? 1 : 0; }
    int GetBigEndian() const { return m_bigEndian; }
    void SetFloat(int flag) { m_float = flag ? 1 : 0; }
    int GetFloat() const { return m_float; }
    // The interleaved flag: 1 when the channels alternate sample by sample,
    // 0 when each channel's samples lie in a block of their own.
    void SetSampleFlag(int flag) { m_sampleFlag = flag ? 1 : 0; }
    int GetSampleFlag() const { return m_sampleFlag; }

    // Whole frames of scale/duration covered by samples: floor(samples x
    // scale / (rate x duration)); 0 when the rate or duration is 0.
    int64_t SamplesToFrames(int64_t samples, int64_t scale, int64_t duration) const;
    // Bytes of all channels for frames: floor(frames x duration x rate /
    // scale) samples; 0 when the scale is 0.
    uint64_t FramesToBytes(int64_t scale, uint64_t frames, int64_t duration) const;
    // Frames all of whose samples lie in the first samples, in the cadence
    // of GetSamplesForFrame: the largest n with floor(n x duration x rate /
    // scale) <= samples. (SamplesToFrames, the frame a sample falls in,
    // leaves out a last frame that the cadence ends a fraction of a sample
    // short of the mean frame length.) 0 when the rate, scale or duration is
    // 0 or samples is negative.
    int64_t WholeFramesOfSamples(int64_t samples, int64_t scale, int64_t duration) const;
    // Samples of frame n: floor((n + 1) x duration x rate / scale) -
    // floor(n x duration x rate / scale); at 48 kHz and 30000/1001 the
    // cadence is 1601, 1602, 1601, 1602, 1602.
    uint64_t GetSamplesForFrame(uint64_t frame, int64_t scale, int64_t duration) const;
    uint64_t GetSamplesForFrame(uint64_t frame, const QOVTimeBase& timeBase) const;
    // Row of the sample-format index (1 16-bit LE ... 8 float BE); 0 when none.
    int GetSampleFormatIndex() const;

private:
    uint32_t m_sampleRate = 48000;
    int32_t m_bytesPerSample = 2;
    int32_t m_channels = 0;
    int32_t m_bigEndian = 0;
    int32_t m_float = 0;
    int32_t m_sampleFlag = 0;
};
