/*
 * Converts audio blocks between formats by removing one difference at a time. Do checks the two
 * records, sizes the target and hands the raw samples to ConvertSamples. That function calls
 * itself: each pass fixes the channel count, the interleaving or the float/integer kind in a
 * temporary block, then starts again from the new format. What remains at the end is a difference
 * in sample size or byte order, settled by a plain copy or by the byte table. The order matters,
 * because the later steps treat the block as a flat run of samples and rely on equal channel
 * counts and layout.
 */
#include "convert/audioconv.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "streams/records/datablip.h"
#include "system/byteorder.h"

namespace {

// Which source byte fills each target byte (-1 none), by source bytes and
// byte order to target bytes and byte order. One-byte samples count as
// little-endian.
struct SampleMapRow {
    int8_t sourceBytes, sourceBig, targetBytes, targetBig;
    int8_t from[4];
};

// Example: the 16-bit little-endian sample 0x1234 is stored as 34 12. The row {2, 0, 3, 0} picks
// bytes 0, 0, 1 and gives 34 34 12, which is 0x123434. No row applies an offset, so 8-bit samples
// are taken as signed like the rest.
const SampleMapRow kSampleMap[] = {
    {1, 0, 1, 0, {0, -1, -1, -1}}, {1, 0, 2, 0, {0, 0, -1, -1}},  {1, 0, 2, 1, {0, 0, -1, -1}},
    {1, 0, 3, 0, {0, 0, 0, -1}},   {1, 0, 3, 1, {0, 0, 0, -1}},   {1, 0, 4, 0, {0, 0, 0, 0}},
    {1, 0, 4, 1, {0, 0, 0, 0}},    {2, 0, 1, 0, {1, -1, -1, -1}}, {2, 1, 1, 0, {0, -1, -1, -1}},
    {2, 0, 2, 1, {1, 0, -1, -1}},  {2, 1, 2, 0, {1, 0, -1, -1}},  {2, 0, 3, 0, {0, 0, 1, -1}},
    {2, 1, 3, 0, {1, 1, 0, -1}},   {2, 0, 3, 1, {1, 0, 0, -1}},   {2, 1, 3, 1, {0, 1, 1, -1}},
    {2, 0, 4, 0, {0, 0, 0, 1}},    {2, 0, 4, 1, {1, 0, 0, 0}},    {2, 1, 4, 0, {1, 1, 1, 0}},
    {2, 1, 4, 1, {0, 1, 1, 1}},    {3, 0, 1, 0, {2, -1, -1, -1}}, {3, 1, 1, 0, {0, -1, -1, -1}},
    {3, 0, 2, 0, {1, 2, -1, -1}},  {3, 1, 2, 0, {1, 0, -1, -1}},  {3, 0, 2, 1, {2, 1, -1, -1}},
    {3, 1, 2, 1, {0, 1, -1, -1}},  {3, 0, 3, 1, {2, 1, 0, -1}},   {3, 1, 3, 0, {2, 1, 0, -1}},
    {3, 0, 4, 0, {0, 0, 1, 2}},    {3, 1, 4, 0, {2, 2, 1, 0}},    {3, 0, 4, 1, {2, 1, 0, 0}},
    {3, 1, 4, 1, {0, 1, 2, 2}},    {4, 0, 1, 0, {3, -1, -1, -1}}, {4, 1, 1, 0, {0, -1, -1, -1}},
    {4, 0, 2, 0, {2, 3, -1, -1}},  {4, 1, 2, 0, {1, 0, -1, -1}},  {4, 0, 2, 1, {3, 2, -1, -1}},
    {4, 1, 2, 1, {0, 1, -1, -1}},  {4, 0, 3, 0, {1, 2, 3, -1}},   {4, 0, 3, 1, {3, 2, 1, -1}},
    {4, 1, 3, 0, {2, 1, 0, -1}},   {4, 1, 3, 1, {0, 1, 2, -1}},   {4, 0, 4, 1, {3, 2, 1, 0}},
    {4, 1, 4, 0, {3, 2, 1, 0}},
};

const SampleMapRow* FindRow(int sourceBytes, int sourceBig, int targetBytes, int targetBig) {
    if (sourceBytes == 1) sourceBig = 0;
    if (targetBytes == 1) targetBig = 0;
    for (const SampleMapRow& row : kSampleMap) {
        if (row.sourceBytes == sourceBytes && row.sourceBig == sourceBig && row.targetBytes == targetBytes &&
            row.targetBig == targetBig) {
            return &row;
        }
    }
    // Samples of 2 to 4 bytes with equal size and order on both sides have no row, so a caller has
    // to copy those itself, as ConvertSamples does before looking here.
    return nullptr;
}

int64_t BlockBytes(const QOVAudioBase& f, int64_t frames) {
    return frames * f.GetChannels() * f.GetBytesPerSample();
}

// The byte of sample s of channel c.
int64_t SampleAt(const QOVAudioBase& f, int64_t frames, int64_t frame, int channel) {
    const int64_t bytes = f.GetBytesPerSample();
    // Stereo 16-bit, 100 frames, frame 3, channel 1: interleaved gives (3 * 2 + 1) * 2 = 14,
    // separate channels give (1 * 100 + 3) * 2 = 206. The block's frame count matters only in the
    // second case.
    return f.GetSampleFlag() ? (frame * f.GetChannels() + channel) * bytes : (channel * frames + frame) * bytes;
}

// Channels are kept by index and never mixed. The target is cleared first, so channels the source
// lacks are silent: mono to stereo fills channel 0 only. Both formats must have the same sample
// size, since the source's size is used for every copy.
void RemapChannels(const uint8_t* source, const QOVAudioBase& from, uint8_t* target, const QOVAudioBase& to,
                   int64_t frames) {
    const int bytes = from.GetBytesPerSample();
    const int keep = from.GetChannels() < to.GetChannels() ? from.GetChannels() : to.GetChannels();
    std::memset(target, 0, size_t(BlockBytes(to, frames)));
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < keep; ++c) {
            std::memcpy(target + SampleAt(to, frames, f, c), source + SampleAt(from, frames, f, c), size_t(bytes));
        }
    }
}

// Needs equal channel counts and sample sizes. Each target sample is then written exactly once, so
// no clearing is needed.
void ChangeInterleave(const uint8_t* source, const QOVAudioBase& from, uint8_t* target, const QOVAudioBase& to,
                      int64_t frames) {
    const int bytes = from.GetBytesPerSample();
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < from.GetChannels(); ++c) {
            std::memcpy(target + SampleAt(to, frames, f, c), source + SampleAt(from, frames, f, c), size_t(bytes));
        }
    }
}

// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined. 1.0 scales to 2147483648, one too many, and becomes INT32_MAX; 0.5 becomes
// 1073741824. Fractions are cut off toward zero.
int32_t FloatToInt32(float f) {
    const double v = double(f) * 2147483648.0;
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// Takes the format by value, so fields not listed here, such as the sample rate, carry over from
// the caller's format.
QOVAudioBase With(QOVAudioBase f, int channels, int interleaved, int isFloat, int bytes, int bigEndian) {
    f.SetChannels(channels);
    f.SetSampleFlag(interleaved);
    f.SetFloat(isFloat);
    f.SetBytesPerSample(bytes);
    f.SetBigEndian(bigEndian);
    return f;
}

}  // namespace

StreamsAudioConv::StreamsAudioConv() {
    SetName("StreamsAudioConv");
}

bool StreamsAudioConv::IsConvertible(const QOVAudioBase& f) {
    const int bytes = f.GetBytesPerSample();
    if (f.GetFloat()) return bytes == 4;
    return bytes >= 1 && bytes <= 4;
}

// The target must not overlap the source, as samples are copied with memcpy. Each recursive call
// passes a format with one difference fewer, which is what ends the recursion.
int StreamsAudioConv::ConvertSamples(const uint8_t* source, const QOVAudioBase& from, uint8_t* target,
                                     const QOVAudioBase& to, int64_t frames) {
    if (!IsConvertible(from) || !IsConvertible(to) || from.GetChannels() < 0 || to.GetChannels() < 0) {
        return STREAMS_NOT_SUPPORTED;
    }
    if (frames <= 0) return STREAMS_OK;
    if (from.GetChannels() != to.GetChannels()) {
        const QOVAudioBase step = With(from, to.GetChannels(), from.GetSampleFlag(), from.GetFloat(),
                                       from.GetBytesPerSample(), from.GetBigEndian());
        std::vector<uint8_t> block(size_t(BlockBytes(step, frames)));
        RemapChannels(source, from, block.data(), step, frames);
        return ConvertSamples(block.data(), step, target, to, frames);
    }
    // With a single channel both layouts are the same bytes, so mono skips this pass even when the
    // flags differ.
    if (from.GetSampleFlag() != to.GetSampleFlag() && from.GetChannels() > 1) {
        const QOVAudioBase step = With(from, from.GetChannels(), to.GetSampleFlag(), from.GetFloat(),
                                       from.GetBytesPerSample(), from.GetBigEndian());
        std::vector<uint8_t> block(size_t(BlockBytes(step, frames)));
        ChangeInterleave(source, from, block.data(), step, frames);
        return ConvertSamples(block.data(), step, target, to, frames);
    }
    const int64_t samples = frames * from.GetChannels();
    // Only a change between float and integer goes through 32-bit integers. Float to float falls
    // through to the copy or byte swap below, so values beyond 1.0 survive there.
    if (from.GetFloat() && !to.GetFloat()) {
        const QOVAudioBase step = With(from, from.GetChannels(), from.GetSampleFlag(), 0, 4, 0);
        std::vector<uint8_t> block(size_t(samples * 4));
        for (int64_t i = 0; i < samples; ++i) {
            const float f = LoadFloat(source + 4 * i, from.GetBigEndian() != 0);
            StoreLe32(block.data() + 4 * i, uint32_t(FloatToInt32(f)));
        }
        return ConvertSamples(block.data(), step, target, to, frames);
    }
    if (!from.GetFloat() && to.GetFloat()) {
        const QOVAudioBase step = With(from, from.GetChannels(), from.GetSampleFlag(), 0, 4, 0);
        std::vector<uint8_t> block(size_t(samples * 4));
        // Channels and layout already agree, so this call only widens the samples. The 16-bit
        // value 32767 becomes 0x7FFFFFFF, which rounds to 1.0f after scaling; -32768 becomes
        // exactly -1.0f.
        const int rc = ConvertSamples(source, from, block.data(), step, frames);
        if (rc != STREAMS_OK) return rc;
        for (int64_t i = 0; i < samples; ++i) {
            float f = float(double(int32_t(LoadLe32(block.data() + 4 * i))) * (1.0 / 2147483648.0));
            if (f < -1.0f) f = -1.0f;
            if (f > 1.0f) f = 1.0f;
            StoreFloat(target + 4 * i, f, to.GetBigEndian() != 0);
        }
        return STREAMS_OK;
    }
    const int sb = from.GetBytesPerSample(), tb = to.GetBytesPerSample();
    // A one-byte source has no byte order, so one byte to one byte is a plain copy whatever the
    // flags say.
    const bool sameOrder = from.GetBigEndian() == to.GetBigEndian() || sb == 1;
    if (sb == tb && sameOrder) {
        std::memcpy(target, source, size_t(samples * sb));
        return STREAMS_OK;
    }
    const SampleMapRow* row = FindRow(sb, from.GetBigEndian(), tb, to.GetBigEndian());
    if (!row) return STREAMS_NOT_SUPPORTED;
    for (int64_t i = 0; i < samples; ++i) {
        const uint8_t* s = source + i * sb;
        uint8_t* t = target + i * tb;
        for (int k = 0; k < tb; ++k) t[k] = row->from[k] >= 0 ? s[row->from[k]] : 0;
    }
    return STREAMS_OK;
}

int StreamsAudioConv::Do(StreamsData* source, StreamsData* target) {
    if (!IsRecord(source, "StreamsDataBlip") || !IsRecord(target, "StreamsDataBlip")) {
        return StreamsAudio::Do(source, target);
    }
    const QOVAudioBase from = source->GetTypeAudioBase(StreamsDataBlip::Audio);
    const QOVAudioBase to = target->GetTypeAudioBase(StreamsDataBlip::Audio);
    if (from.GetSampleRate() != to.GetSampleRate()) return STREAMS_NOT_SUPPORTED;
    // ConvertSamples makes the same test, but testing here refuses a bad format before the
    // target's Size is changed.
    if (!IsConvertible(from) || !IsConvertible(to) || from.GetChannels() < 0 || to.GetChannels() < 0) {
        return STREAMS_NOT_SUPPORTED;
    }
    const int64_t frameBytes = int64_t(from.GetChannels()) * from.GetBytesPerSample();
    // Zero channels would make this a division by zero, so they count as no frames. An incomplete
    // frame at the end of the source is dropped.
    const int64_t frames = frameBytes > 0 ? source->GetType64(StreamsDataBlip::Size) / frameBytes : 0;
    // Size is set before the sample pointer is fetched, so nothing is written unless the target
    // has accepted the byte count.
    const int sized = target->SetType64(StreamsDataBlip::Size, frames * to.GetChannels() * to.GetBytesPerSample());
    if (sized != STREAMS_OK) return sized;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(source->GetTypePointer(StreamsDataBlip::Samples));
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(StreamsDataBlip::Samples));
    if (!in || !out) return STREAMS_NOT_SUPPORTED;
    const int rc = ConvertSamples(in, from, out, to, frames);
    if (rc != STREAMS_OK) return rc;
    // Position and time base follow only after a successful conversion; on failure the target
    // keeps its own.
    target->SetType64(StreamsDataBlip::Position, source->GetType64(StreamsDataBlip::Position));
    target->SetTypeTimeBase(StreamsDataBlip::TimeBase, source->GetTypeTimeBase(StreamsDataBlip::TimeBase));
    return STREAMS_OK;
}
