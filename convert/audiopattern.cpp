/*
 * Generates audio, silence or a sine tone, one record at a time. Set stores the wave and media
 * settings, and Open puts a default audio format into the media. Read works from local records
 * filled through Query, turns the requested Position into a sample position, sizes the record and
 * fills it. Tones and float silence then pass through the connected AudioProcessor and
 * AudioMonitor, where present. m_lock guards the two settings records and the open flag.
 */
#include "convert/audiopattern.h"

#include <cmath>
#include <cstring>

#include "streams/records/datablip.h"

StreamsAudioPattern::StreamsAudioPattern() {
    SetName("StreamsAudioPattern");
}

int StreamsAudioPattern::Query(StreamsData* record) {
    QOVAutoLock lock(&m_lock);
    if (IsRecord(record, "StreamsDataWave")) return m_wave.Query(record);
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Query(record);
    return StreamsAudio::Query(record);
}

int StreamsAudioPattern::Set(StreamsData* record) {
    QOVAutoLock lock(&m_lock);
    if (IsRecord(record, "StreamsDataWave")) return m_wave.Set(record);
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Set(record);
    return StreamsAudio::Set(record);
}

int StreamsAudioPattern::Open() {
    QOVAutoLock lock(&m_lock);
    // This replaces the audio format in m_media, so a format set before Open is lost; set it
    // afterwards to have it used.
    m_media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 4, 2, 0, 0, 1));
    m_media.SetType64(StreamsDataMedia::Flag16, 1);
    m_open = true;
    return STREAMS_OK;
}

// Only the flag changes. The wave and media settings outlast a Close.
int StreamsAudioPattern::Close() {
    QOVAutoLock lock(&m_lock);
    m_open = false;
    return STREAMS_OK;
}

bool StreamsAudioPattern::IsOpen() const {
    QOVAutoLock lock(&m_lock);
    return m_open;
}

// The phase counts whole cycles, not radians: 0.25 is the positive peak. An amplitude above 1
// flattens the peaks at the limits instead of exceeding them.
float StreamsAudioPattern::SineSample(double phase, float amplitude) const {
    float v = float(std::sin(2.0 * M_PI * phase) * amplitude);
    if (v < -1.0f) v = -1.0f;
    if (v > 1.0f) v = 1.0f;
    return v;
}

int StreamsAudioPattern::FillTonePacked(float* samples, int64_t count, int channels, int64_t start, int64_t period,
                                        float amplitude) const {
    return FillTone(samples, count, channels, start, period, amplitude);
}

int StreamsAudioPattern::FillTone(float* samples, int64_t count, int channels, int64_t start, int64_t period,
                                  float amplitude) const {
    if (!samples || period <= 0 || channels < 0) return STREAMS_NOT_SUPPORTED;
    // Starting from the absolute sample position keeps the sine continuous from one record to the
    // next. With period 48 and start 100, e begins at 4, a phase of 4/48.
    int64_t e = start % period;
    for (int64_t i = 0; i < count; ++i) {
        const float v = SineSample(double(e) / double(period), amplitude);
        for (int c = 0; c < channels; ++c) samples[i * channels + c] = v;
        if (++e == period) e = 0;
    }
    return STREAMS_OK;
}

int StreamsAudioPattern::FillSilence(float* samples, int64_t count, int channels) const {
    if (!samples) return STREAMS_NOT_SUPPORTED;
    if (count > 0 && channels > 0) std::memset(samples, 0, size_t(count * channels) * sizeof(float));
    return STREAMS_OK;
}

int StreamsAudioPattern::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBlip")) return StreamsAudio::Read(record);
    StreamsDataWave wave;
    StreamsDataMedia media;
    // Query takes the lock itself for each call, so Read does not hold it while generating or
    // while calling the connections.
    Query(&wave);
    Query(&media);
    const int64_t kind = wave.GetType64(StreamsDataWave::Generator);
    const QOVAudioBase format = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    const bool tone = kind == kPackedTone || kind == kTone;
    // Tones are written as 4-byte floats: any other layout would be
    // misread, or overrun a block sized for smaller samples.
    if (tone &&
        (!format.GetFloat() || format.GetBigEndian() || !format.GetSampleFlag() || format.GetBytesPerSample() != 4)) {
        return STREAMS_NOT_SUPPORTED;
    }
    if (kind < kSilence || kind > kTone) return STREAMS_NOT_SUPPORTED;
    const QOVTimeBase timeBase = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    const int64_t n = record->GetType64(StreamsDataBlip::Position);
    const int64_t scale = timeBase.GetFrameTimeScale();
    // The position of the record's first sample, rounded down. At 48000 Hz with duration 1001 and
    // scale 30000, record 2 starts at 3203 (3203.2). The 128-bit product keeps large positions
    // from overflowing.
    const int64_t start =
        scale != 0 ? int64_t(__int128(n) * format.GetSampleRate() * timeBase.GetFrameDuration() / scale) : 0;
    const int64_t count = n >= 0 ? int64_t(format.GetSamplesForFrame(uint64_t(n), timeBase)) : 0;
    const int channels = format.GetChannels() > 0 ? format.GetChannels() : 0;
    const int64_t size = count * channels * format.GetBytesPerSample();
    int result = record->SetType64(StreamsDataBlip::Size, size);
    if (result != STREAMS_OK) return result;
    record->SetTypeAudioBase(StreamsDataBlip::Audio, format);
    record->SetTypeTimeBase(StreamsDataBlip::TimeBase, timeBase);
    auto* data = reinterpret_cast<uint8_t*>(record->GetTypePointer(StreamsDataBlip::Samples));
    // Integer silence is finished here and returns without going to the processor or monitor.
    if (kind == kSilence && !format.GetFloat()) {
        if (data) std::memset(data, 0, size_t(size));
        return STREAMS_OK;
    }
    if (!data) return STREAMS_NOT_SUPPORTED;
    auto* samples = reinterpret_cast<float*>(data);
    if (kind == kSilence) {
        // FillSilence counts in 4-byte floats, so other sizes are cleared by their byte size
        // instead.
        if (format.GetBytesPerSample() == 4) {
            result = FillSilence(samples, count, channels);
        } else {
            std::memset(data, 0, size_t(size));  // silence of any other float size
        }
    } else {
        // Amplitude is fixed point with 65536 as 1.0, so 32768 gives 0.5.
        const float amplitude = float(wave.GetType64(StreamsDataWave::Amplitude)) / 65536.0f;
        int64_t period = wave.GetType64(StreamsDataWave::Period);
        if (period < 2) period = 2;
        if (kind == kPackedTone) {
            // The packed tone keeps its period in the bits above the low 16: 48 * 65536 gives 48,
            // while a plain 48 gives 0 and falls back to 2.
            int64_t packed = period >> 16;
            if (packed == 0) packed = 2;
            result = FillTonePacked(samples, count, channels, start, packed, amplitude);
        } else {
            // Capping the amplitude here keeps the sine's shape. The packed tone passes its
            // amplitude uncapped, so above 1.0 its peaks are clipped in SineSample.
            result = FillTone(samples, count, channels, start, period, amplitude > 1.0f ? 1.0f : amplitude);
        }
    }
    if (result != STREAMS_OK) return result;
    if (StreamsLib* converter = GetConnection(Connection::AudioProcessor)) {
        StreamsDataBlip converted;
        result = converter->Do(record, &converted);
        // A block that could not take the converted samples keeps the old
        // ones, which is not the block asked for.
        if (result == STREAMS_OK) result = record->Set(&converted);
    }
    // The monitor comes after the processor, so after a successful conversion it receives the
    // converted samples.
    if (StreamsLib* sink = GetConnection(Connection::AudioMonitor)) result = sink->Write(record);
    return result;
}
