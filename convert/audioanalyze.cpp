/*
 * Measures how loud audio is, channel by channel. Do puts the levels straight into the caller's
 * record, while Write keeps them in m_latest, from where Query hands them out. Both measure
 * through the static Analyze, which decodes one sample at a time to a common scale. m_lock guards
 * m_latest, the state that Write and Query share.
 */
#include "convert/audioanalyze.h"

#include "system/byteorder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "streams/records/datablip.h"

namespace {

constexpr int kBlockFrames = 64;

}  // namespace

StreamsAudioAnalyze::StreamsAudioAnalyze() {
    SetName("StreamsAudioAnalyze");
}

double StreamsAudioAnalyze::DecodeAudioSample(const uint8_t* s, int formatIndex) {
    switch (formatIndex) {
        case 1: return double(int16_t(LoadLe16(s))) / 32768.0;
        case 2: return double(int16_t(LoadBe16(s))) / 32768.0;
        // The shift up and back down copies bit 23 into the top byte, so 0xFFFFFF becomes -1. The
        // factor is 1/8388607: the largest positive value gives 1.0 and -8388608 falls just below
        // -1.0.
        case 3: return double(int32_t(LoadLe24(s) << 8) >> 8) * 1.1920930376163766e-7;
        case 4: return double(int32_t(LoadBe24(s) << 8) >> 8) * 1.1920930376163766e-7;
        case 5:
        case 6: return double(int32_t(Load32(s, formatIndex == 6))) * (1.0 / 2147483648.0);
        case 7:
        case 8: return double(LoadFloat(s, formatIndex == 8));
        default: return 0.0;
    }
}

int StreamsAudioAnalyze::Analyze(StreamsData* blip, StreamsData* analysis) {
    const QOVAudioBase format = blip->GetTypeAudioBase(StreamsDataBlip::Audio);
    const int64_t size = blip->GetType64(StreamsDataBlip::Size);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(blip->GetTypePointer(StreamsDataBlip::Samples));
    const int bytes = format.GetBytesPerSample();
    const int channels = format.GetChannels();
    const int index = format.GetSampleFormatIndex();
    if (size <= 0 || !data || bytes <= 0 || channels <= 0 || index == 0) return STREAMS_NOT_SUPPORTED;
    const int64_t frames = size / (int64_t(channels) * bytes);
    const bool interleaved = format.GetSampleFlag() != 0;
    // For stereo 16-bit samples a channel's next sample is 4 bytes on when interleaved, and 2
    // bytes on when each channel is stored as one run.
    const int64_t frameStep = interleaved ? int64_t(channels) * bytes : bytes;
    const int64_t channelStep = interleaved ? bytes : frames * bytes;

    std::vector<double> loudest(size_t(channels), 0.0);
    if (frames > kBlockFrames) {
        // A block counts only if at least one frame follows it: 65 to 128 frames give 1 block, 129
        // give 2. Frames after the last counted block are not measured.
        const int64_t blocks = (frames - (kBlockFrames + 1)) / kBlockFrames + 1;
        for (int c = 0; c < channels; ++c) {
            const uint8_t* channel = data + c * channelStep;
            for (int64_t b = 0; b < blocks; ++b) {
                double sum = 0.0;
                for (int64_t f = b * kBlockFrames; f < (b + 1) * kBlockFrames; ++f) {
                    const double v = DecodeAudioSample(channel + f * frameStep, index);
                    sum += v * v;
                }
                // A NaN sum fails this comparison, so a block holding a NaN leaves the level
                // alone.
                if (sum > loudest[size_t(c)]) loudest[size_t(c)] = sum;
            }
        }
    }
    int rc = analysis->SetType64(StreamsDataAnalyze::LevelCount, channels);
    for (int c = 0; c < channels && rc == STREAMS_OK; ++c) {
        const double sum = loudest[size_t(c)];
        // A full-scale sine has a mean square of 0.5, about -3 dB, which the added 3.0 lifts to
        // about 0. A constant full-scale signal therefore reads about +3.
        const float level = sum > 0.0 ? float(20.0 * std::log10(std::sqrt(sum / kBlockFrames)) + 3.0)
                                      : -std::numeric_limits<float>::infinity();
        rc = analysis->SetTypeFloatN(StreamsDataAnalyze::Levels, level, c);
    }
    return rc;
}

int StreamsAudioAnalyze::Do(StreamsData* blip, StreamsData* analysis) {
    if (!IsRecord(blip, "StreamsDataBlip") || !IsRecord(analysis, "StreamsDataAnalyze")) {
        return StreamsAudio::Do(blip, analysis);
    }
    return Analyze(blip, analysis);
}

int StreamsAudioAnalyze::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBlip")) return StreamsAudio::Write(record);
    StreamsDataAnalyze levels;
    const int rc = Analyze(record, &levels);
    // Measuring is done on a local record, so the lock is held only for the hand-over to m_latest.
    QOVAutoLock lock(&m_lock);
    m_latest.Set(&levels);
    return rc;
}

int StreamsAudioAnalyze::Query(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataAnalyze")) return StreamsAudio::Query(record);
    QOVAutoLock lock(&m_lock);
    return m_latest.Query(record);
}
