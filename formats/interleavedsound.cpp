/*
 * Finds which samples belong to a video frame and reads them from interleaved sound into a blip.
 * ReadInterleavedSound checks the position and size first, then sets the blip's size, and only
 * then touches the file.
 */
#include "formats/interleavedsound.h"

#include "streams/records/datablip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using Wide = __int128;

constexpr Wide kMaxSampleIndex = Wide(1) << 62;

}  // namespace

int64_t FirstSampleOfFrame(const QOVAudioBase& audio, const QOVTimeBase& timeBase, int64_t n) {
    const int64_t scale = timeBase.GetFrameTimeScale();
    const int64_t duration = timeBase.GetFrameDuration();
    if (scale <= 0 || duration < 0) return 0;
    // Multiplies before dividing, in 128 bits, so rounding does not build up from frame to frame:
    // at 48000 Hz and 30000/1001, frame 1 starts at 1601 (from 1601.6) and frame 5 at exactly
    // 8008.
    const Wide first = Wide(n) * duration * audio.GetSampleRate() / scale;
    return first < 0 || first > kMaxSampleIndex ? -1 : int64_t(first);
}

int64_t WholeFramesOfSamples(const QOVAudioBase& audio, const QOVTimeBase& timeBase, int64_t samples) {
    return audio.WholeFramesOfSamples(samples, timeBase.GetFrameTimeScale(), timeBase.GetFrameDuration());
}

int ReadInterleavedSound(StreamsFile* node, StreamsData* blip, const InterleavedSound& sound, int pastEndResult) {
    // Taken before Stamp and written back after it, so the requested position survives whatever
    // Stamp does to the record.
    const int64_t frame = blip->GetType64(StreamsDataBlip::Position);
    blip->Stamp();
    blip->SetType64(StreamsDataBlip::Position, frame);
    blip->SetTypeAudioBase(StreamsDataBlip::Audio, sound.audio);
    blip->SetTypeTimeBase(StreamsDataBlip::TimeBase, sound.timeBase);

    const int64_t block = int64_t(sound.audio.GetChannels()) * sound.audio.GetBytesPerSample();
    // block is the bytes of one sample over all channels; it divides below, so zero must leave
    // here.
    if (frame < 0 || block <= 0) return pastEndResult;
    const int64_t first = FirstSampleOfFrame(sound.audio, sound.timeBase, frame);
    // Integer division leaves out an incomplete sample at the end.
    const int64_t stored = sound.bytes / block;
    if (first < 0 || first >= stored) return pastEndResult;

    const Wide total = Wide(sound.audio.GetSamplesForFrame(uint64_t(frame), sound.timeBase)) * block;
    if (total > kMaxFrameSoundBytes) return STREAMS_NO_ROOM;
    if (blip->SetType64(StreamsDataBlip::Size, int64_t(total)) != STREAMS_OK) return STREAMS_NO_ROOM;
    auto* out = reinterpret_cast<uint8_t*>(blip->GetTypePointer(StreamsDataBlip::Samples));
    if (total == 0 || !out) return STREAMS_OK;

    // The frame may run past the last stored sample: the rest is silence.
    const int64_t there = std::min<int64_t>(int64_t(total), (stored - first) * block);
    if (node->Seek(true, sound.start + first * block) != StreamsFile::kSeekOk ||
        !node->ReadBuffer(out, there, kSwapNone)) {
        return STREAMS_FILE_ERROR;
    }
    // With 2000 samples stored, a frame of 1602 starting at 1601 and a block of 4, 399 * 4 = 1596
    // bytes are read and the other 4812 are zeroed.
    if (there < total) std::memset(out + there, 0, size_t(int64_t(total) - there));
    return STREAMS_OK;
}
