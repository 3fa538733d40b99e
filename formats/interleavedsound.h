// The sound of one video frame from a file that stores interleaved samples
// in one run (the "data" chunk of a WAV file, the samples of a raw audio
// file): which samples the frame holds by the audio cadence of the time
// base, where they lie, and the read that never leaves the run.
#pragma once

#include "streams/io/streamsfile.h"
#include "system/mediaformat_audio.h"
#include "system/qovtime.h"

#include <cstdint>

// The run of samples in the file: bytes from start, whole sample frames of
// audio (bytes past the last whole one are not sound).
struct InterleavedSound {
    QOVAudioBase audio;
    QOVTimeBase timeBase;
    int64_t start = 0;
    int64_t bytes = 0;
};

// The most one frame's sound may take: 32 channels of 64-bit samples for a
// frame of 1/24 s at 384 kHz need 4 MiB. A frame that would need more has a
// time base or a format no real file has, and is answered as too large
// rather than by filling hundreds of megabytes.
constexpr int64_t kMaxFrameSoundBytes = int64_t(8) << 20;

// Reads the sound of the frame the blip asks for (its Position) into it:
// the blip is stamped, keeps its position, and gets the audio format, the
// time base and the samples of the frame in the cadence of the time base.
// Samples past the end of the run are silence. STREAMS_OK;
// pastEndResult for a negative frame or one that starts at or past the end
// of the run; STREAMS_NO_ROOM for a frame above kMaxFrameSoundBytes;
// STREAMS_FILE_ERROR when the read failed.
int ReadInterleavedSound(StreamsFile* node, StreamsData* blip, const InterleavedSound& sound, int pastEndResult);

// The first sample frame of video frame n: floor(n x duration x rate /
// scale), 0 when the scale is 0; -1 when it does not fit 62 bits.
int64_t FirstSampleOfFrame(const QOVAudioBase& audio, const QOVTimeBase& timeBase, int64_t n);
// QOVAudioBase::WholeFramesOfSamples in the time base's frames.
int64_t WholeFramesOfSamples(const QOVAudioBase& audio, const QOVTimeBase& timeBase, int64_t samples);
