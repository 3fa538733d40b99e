// The MOV writer: media data into "mdat" as it arrives, the tables that
// describe it, and "moov" when the file is finished.
#include "formats/streamsfilemov.h"

#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "system/byteorder.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Pending caption records kept while their flushes fail; beyond this a new
// record is refused rather than letting a failing capture grow without end.
constexpr size_t kMaxPendingCaptions = StreamsFileMov::kCaptionRecordsPerFlush * 16;

// The movie time scale of a file without video: sound only, or nothing
// written at all.
constexpr uint32_t kNoVideoTimeScale = 600;

// floor(count x numerator / denominator); 0 for a zero denominator. Exact,
// so a duration never comes out one unit short.
uint64_t Rescale(uint64_t count, uint64_t numerator, uint64_t denominator) {
    if (denominator == 0) return 0;
    return uint64_t(static_cast<unsigned __int128>(count) * numerator / denominator);
}

// The same rounded up: a movie length that covers every sample written. The
// edit lists span the movie length, and other readers play no sample past
// them.
uint64_t RescaleUp(uint64_t count, uint64_t numerator, uint64_t denominator) {
    if (denominator == 0) return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(count) * numerator;
    return uint64_t((product + denominator - 1) / denominator);
}

// Two audio formats that may share the sound tracks.
bool SameSamples(const QOVAudioBase& a, const QOVAudioBase& b) {
    return a.GetSampleRate() == b.GetSampleRate() && a.GetBytesPerSample() == b.GetBytesPerSample() &&
           a.GetChannels() == b.GetChannels() && a.GetBigEndian() == b.GetBigEndian() &&
           a.GetFloat() == b.GetFloat();
}

// Whole sample frames of one record.
int64_t RecordFrames(const StreamsDataBlip& record, int channels, int bytesPerSample) {
    return record.GetSamplesSize() / (int64_t(channels) * bytesPerSample);
}

// The frames of one record for sound track h into out: frameBytes bytes per
// sample frame (the track's channels), taken from an interleaved record or
// from the record's per-channel blocks.
uint8_t* FillTrack(uint8_t* out, StreamsDataBlip& record, int h, int channels, int perTrack, int bytesPerSample) {
    const int64_t frames = RecordFrames(record, channels, bytesPerSample);
    const uint8_t* in = record.GetSamples();
    if (!in || frames <= 0) return out;
    const int64_t frameBytes = int64_t(perTrack) * bytesPerSample;
    if (record.GetTypeAudioBase(StreamsDataBlip::Audio).GetSampleFlag()) {
        const int64_t stride = int64_t(channels) * bytesPerSample;
        const uint8_t* from = in + h * frameBytes;
        for (int64_t i = 0; i < frames; ++i, from += stride, out += frameBytes) {
            std::memcpy(out, from, size_t(frameBytes));
        }
        return out;
    }
    // One block per channel, in channel order.
    const int64_t block = record.GetSamplesSize() / channels;
    if (perTrack == 1) {
        std::memcpy(out, in + h * block, size_t(frames * bytesPerSample));
        return out + frames * bytesPerSample;
    }
    const uint8_t* left = in + (2 * h) * block;
    const uint8_t* right = in + (2 * h + 1) * block;
    for (int64_t i = 0; i < frames; ++i) {
        std::memcpy(out, left + i * bytesPerSample, size_t(bytesPerSample));
        std::memcpy(out + bytesPerSample, right + i * bytesPerSample, size_t(bytesPerSample));
        out += 2 * bytesPerSample;
    }
    return out;
}

}  // namespace

int StreamsFileMov::NoteResult(int result) {
    if (result != STREAMS_OK && m_firstError == STREAMS_OK) m_firstError = result;
    return result;
}

bool StreamsFileMov::WriteMedia(const void* bytes, int64_t count, int64_t* position, int64_t alignment) {
    // Zeros between chunks: every reader finds a chunk by its offset.
    alignas(kVideoChunkAlignment) static const uint8_t kZeros[kVideoChunkAlignment] = {};
    const int64_t padding = (alignment - m_mediaEnd % alignment) % alignment;
    *position = m_mediaEnd + padding;
    // The chunk tables record where this chunk lies, counted from
    // m_mediaEnd, so the file must be there; a write after a failed return
    // would land elsewhere.
    if (m_positionLost && !ReturnToMediaEnd()) return false;
    if (padding <= int64_t(sizeof kZeros) && WriteBuffer(kZeros, padding, kSwapNone, false) &&
        WriteBuffer(bytes, count, kSwapNone, false)) {
        m_mediaEnd = *position + count;
        return true;
    }
    // Part of the data may have reached the file: what follows is written
    // over it, and the file is cut behind "moov" when it is finished.
    m_tailDirty = true;
    ReturnToMediaEnd();
    return false;
}

bool StreamsFileMov::ReturnToMediaEnd() {
    m_positionLost = Seek(true, m_mediaEnd) != kSeekOk;
    return !m_positionLost;
}

int StreamsFileMov::OpenWrite() {
    ResetState();
    m_writeMode = true;
    if (!m_movie) return STREAMS_NO_ROOM;
    // Size 1: the 64-bit size follows, patched when the file is finished.
    uint8_t header[kMovMdatHeaderBytes] = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 0};
    if (Seek(true, 0) != kSeekOk || !WriteBuffer(header, sizeof header, kSwapNone, false)) return STREAMS_FILE_ERROR;
    m_mediaEnd = kMovMdatHeaderBytes;
    return STREAMS_OK;
}

int StreamsFileMov::Write(StreamsData* record) {
    const bool video = IsRecord(record, "StreamsDataVideoImage");
    const bool audio = !video && IsRecord(record, "StreamsDataBlip");
    const bool captions = !video && !audio && IsRecord(record, "StreamsDataAncillary");
    if (!video && !audio && !captions) {
        if (IsRecord(record, "StreamsDataFrame")) return StreamsLib::Write(record);
        return STREAMS_OK;
    }
    if (!m_writeMode || !m_isOpen || !m_movie) return STREAMS_NOT_OPEN;
    if (video) return WriteVideo(record);
    if (audio) return WriteAudio(record);
    return WriteCaptions(record);
}

int StreamsFileMov::WriteVideo(StreamsData* frame) {
    const QOVTimeBase timeBase = frame->GetTypeTimeBase(StreamsDataVideoImage::FrameRate);
    MovTrack* video = FindTrack(0, kMovKindVideo);
    if (!video) {
        video = AddVideoTrack(frame);
        if (!video) return NoteResult(STREAMS_NO_ROOM);
    }
    const int64_t size = frame->GetType64(StreamsDataVideoImage::Size);
    const void* data = reinterpret_cast<const void*>(frame->GetTypePointer(StreamsDataVideoImage::Picture));
    if (size < 0 || size > UINT32_MAX || (size > 0 && !data)) return STREAMS_BAD_DATA;

    int64_t position = 0;
    if (!WriteMedia(data, size, &position, kVideoChunkAlignment)) return NoteResult(STREAMS_FILE_ERROR);

    video->chunkOffsets.push_back(position);
    video->sampleSizes.sizes.push_back(uint32_t(size));
    video->written += 1;
    const uint64_t frameDuration = uint64_t(timeBase.GetFrameDuration());
    const uint64_t frameScale = uint64_t(timeBase.GetFrameTimeScale());
    video->timeToSample.assign(1, MovTimeToSample{uint32_t(video->written), uint32_t(frameDuration)});

    MovMovie& m = *m_movie;
    const uint64_t ticks = uint64_t(video->written) * frameDuration;
    m.duration = Rescale(ticks, m.timeScale, frameScale);
    m.selectionDuration = uint32_t(m.duration);
    video->tkhd.duration = m.duration;
    video->mdhd.duration = Rescale(ticks, video->mdhd.timeScale, frameScale);

    MovSampleDescription& d = video->sampleDescription;
    SetFieldOrder(d, frame->GetType64(StreamsDataVideoImage::FieldOrder));
    const StreamsRect aspect = frame->GetTypeRect(StreamsDataVideoImage::PixelAspect);
    d.paspHorizontal = uint32_t(aspect.GetWidth());
    d.paspVertical = uint32_t(aspect.GetHeight());

    if (video->written == 1) {
        // The first frame in the file, whatever its number: it names the
        // capture's start timecode and may bring the codec's description.
        m_haveStartTimecode = true;
        m_startTimecode = frame->GetType64(StreamsDataVideoImage::Timecode);
        m_startDropFrame = frame->GetType64(StreamsDataVideoImage::DropFrame) != 0;
        const int64_t descriptionSize = frame->GetType64(StreamsDataVideoImage::SideDataSize);
        const uint8_t* description =
            reinterpret_cast<const uint8_t*>(frame->GetTypePointer(StreamsDataVideoImage::SideData));
        if (descriptionSize > 0 && description) {
            video->storedImageDescription.assign(description, description + descriptionSize);
        }
    }
    const MovTrack* timecode = FindTrack(0, kMovKindTimecode);
    if (!timecode || timecode->chunkOffsets.empty()) return NoteResult(WriteTimecodeSample(frame));
    return STREAMS_OK;
}

int StreamsFileMov::WriteTimecodeSample(StreamsData* frame) {
    const QOVTimeBase timeBase = frame->GetTypeTimeBase(StreamsDataVideoImage::FrameRate);
    MovTrack* timecode = FindTrack(0, kMovKindTimecode);
    if (!timecode) {
        timecode = AddTimecodeTrack(frame);
        if (!timecode) return STREAMS_NO_ROOM;
        if (m_haveStartTimecode) {
            timecode->timecodeDescriptions[0].flags = m_startDropFrame ? 0x00000001 : 0;
        }
    }
    if (!timecode->chunkOffsets.empty()) return STREAMS_OK;

    uint8_t value[4];
    const int64_t timecodeValue =
        m_haveStartTimecode ? m_startTimecode : frame->GetType64(StreamsDataVideoImage::Timecode);
    StoreBe32(value, uint32_t(timecodeValue));
    int64_t position = 0;
    if (!WriteMedia(value, sizeof value, &position)) return STREAMS_FILE_ERROR;
    timecode->chunkOffsets.push_back(position);
    timecode->sampleSizes.sizes.assign(1, 1);
    timecode->written = 1;
    timecode->timeToSample.assign(1, MovTimeToSample{1, uint32_t(timeBase.GetFrameDuration())});
    if (const MovTrack* video = FindTrack(0, kMovKindVideo)) {
        timecode->tkhd.duration = video->tkhd.duration;
        timecode->mdhd.duration = video->mdhd.duration;
    }
    return STREAMS_OK;
}

int StreamsFileMov::WriteAudio(StreamsData* blip) {
    const QOVAudioBase audio = blip->GetTypeAudioBase(StreamsDataBlip::Audio);
    if (audio.GetChannels() <= 0 || audio.GetBytesPerSample() <= 0 || audio.GetSampleRate() == 0) {
        return STREAMS_NOT_SUPPORTED;
    }
    // The sound tracks keep the format they were made with.
    auto& pending = m_movie->pendingAudio;
    if (m_haveAudioFormat && !SameSamples(audio, m_audioFormat)) return STREAMS_NOT_SUPPORTED;
    if (!pending.empty() && !SameSamples(audio, pending[0]->GetTypeAudioBase(StreamsDataBlip::Audio))) {
        return STREAMS_NOT_SUPPORTED;
    }

    std::unique_ptr<StreamsDataBlip> copy(new (std::nothrow) StreamsDataBlip);
    if (!copy) return NoteResult(STREAMS_NO_ROOM);
    const int copied = copy->Copy(blip, copy.get());
    if (copied != STREAMS_OK) return NoteResult(copied);
    pending.push_back(std::move(copy));
    if (pending.size() >= kAudioRecordsPerFlush) return NoteResult(FlushAudio());
    return STREAMS_OK;
}

int StreamsFileMov::FlushAudio() {
    if (!m_movie || m_movie->pendingAudio.empty()) return STREAMS_OK;
    auto& pending = m_movie->pendingAudio;
    // The records go whatever happens below: a flush that failed is not
    // retried with ever more records.
    struct Dropper {
        std::vector<std::unique_ptr<StreamsDataBlip>>& records;
        ~Dropper() { records.clear(); }
    } dropper{pending};

    StreamsDataBlip& first = *pending[0];
    const QOVAudioBase audio = first.GetTypeAudioBase(StreamsDataBlip::Audio);
    const int channels = audio.GetChannels();
    const int bytesPerSample = audio.GetBytesPerSample();
    if (channels <= 0 || bytesPerSample <= 0) return STREAMS_OK;
    // Value19 set to 1 asks for one sound track per channel; an odd count
    // gets one per channel as well, pairs otherwise.
    const bool oneTrackPerChannel = m_media.GetType64(StreamsDataMedia::Value19) == 1;
    const int perTrack = (oneTrackPerChannel || channels % 2 != 0) ? 1 : 2;
    const int tracks = channels / perTrack;
    const int64_t frameBytes = int64_t(perTrack) * bytesPerSample;

    int64_t samples = 0;
    for (const auto& record : pending) samples += RecordFrames(*record, channels, bytesPerSample);
    if (samples <= 0) return STREAMS_OK;

    // Every sound track exists before anything is written.
    const int existing = CountTracks(kMovKindSound);
    if (existing < tracks && m_trackCount + (tracks - existing) > kMaxTracks) return STREAMS_NO_ROOM;
    for (int h = existing; h < tracks; ++h) {
        if (!AddSoundTrack(&first, perTrack)) return STREAMS_NO_ROOM;
    }
    const int64_t chunkBytes = samples * frameBytes;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(chunkBytes)]);
    if (!buffer) return STREAMS_NO_ROOM;

    // One chunk per track; a failure takes back the chunks of the tracks
    // before it, so the tracks stay in step.
    const int64_t start = m_mediaEnd;
    std::vector<int64_t> positions(size_t(tracks), 0);
    for (int h = 0; h < tracks; ++h) {
        uint8_t* out = buffer.get();
        for (const auto& record : pending) out = FillTrack(out, *record, h, channels, perTrack, bytesPerSample);
        if (!WriteMedia(buffer.get(), chunkBytes, &positions[size_t(h)])) {
            m_mediaEnd = start;
            ReturnToMediaEnd();
            return STREAMS_FILE_ERROR;
        }
    }

    m_haveAudioFormat = true;
    m_audioFormat = audio;
    MovMovie& m = *m_movie;
    m.audioSamplesWritten += samples;
    const uint64_t soundLength = RescaleUp(uint64_t(m.audioSamplesWritten), m.timeScale, audio.GetSampleRate());
    if (soundLength > m.duration) {
        m.duration = soundLength;
        m.selectionDuration = uint32_t(m.duration);
    }
    for (int h = 0; h < tracks; ++h) {
        MovTrack* t = FindTrack(h, kMovKindSound);
        t->timeToSample[0].count += uint32_t(samples);
        t->sampleToChunk.push_back(MovSampleToChunk{uint32_t(t->written + 1), uint32_t(samples), 1});
        t->AddFixedSamples(samples);
        t->chunkOffsets.push_back(positions[size_t(h)]);
        t->tkhd.duration = m.duration;
        t->mdhd.duration += uint64_t(samples);
        t->written += 1;
    }
    return STREAMS_OK;
}

int StreamsFileMov::WriteCaptions(StreamsData* ancillary) {
    auto& pending = m_movie->pendingCaptions;
    if (pending.size() >= kMaxPendingCaptions) return NoteResult(STREAMS_FILE_ERROR);
    std::unique_ptr<StreamsDataAncillary> copy(new (std::nothrow) StreamsDataAncillary);
    if (!copy) return NoteResult(STREAMS_NO_ROOM);
    const int copied = copy->Copy(ancillary, copy.get());
    if (copied != STREAMS_OK) return NoteResult(copied);
    pending.push_back(std::move(copy));
    if (pending.size() >= kCaptionRecordsPerFlush) return NoteResult(FlushCaptions());
    return STREAMS_OK;
}

int StreamsFileMov::FlushCaptions() {
    if (!m_movie || m_movie->pendingCaptions.empty()) return STREAMS_OK;
    auto& pending = m_movie->pendingCaptions;

    int64_t chunkBytes = 0;
    for (const auto& record : pending) chunkBytes += record->GetRawSize() > 0 ? record->GetRawSize() + 8 : 20;
    MovAtomBuffer chunk;
    std::vector<uint32_t> sizes;
    sizes.reserve(pending.size());
    for (const auto& record : pending) {
        const size_t before = chunk.Size();
        if (record->GetRawSize() > 0) {
            const size_t atom = chunk.BeginAtom(MovCode("ccdp"));
            chunk.PutBytes(record->GetRaw(), size_t(record->GetRawSize()));
            chunk.EndAtom(atom);
        } else {
            // Field 1 in bits 0-15, field 2 in bits 16-31, first byte low.
            uint8_t pairs[4];
            StoreLe32(pairs, uint32_t(record->GetType64(StreamsDataAncillary::Captions)));
            const size_t field1 = chunk.BeginAtom(MovCode("cdat"));
            chunk.PutBytes(pairs, 2);
            chunk.EndAtom(field1);
            const size_t field2 = chunk.BeginAtom(MovCode("cdt2"));
            chunk.PutBytes(pairs + 2, 2);
            chunk.EndAtom(field2);
        }
        sizes.push_back(uint32_t(chunk.Size() - before));
    }
    if (!chunk.IsGood() || int64_t(chunk.Size()) != chunkBytes) return STREAMS_NO_ROOM;

    MovTrack* captions = FindTrack(0, kMovKindCaptions);
    if (!captions) {
        captions = AddCaptionTrack(pending.back()->GetRawSize() > 0);
        if (!captions) return STREAMS_NO_ROOM;
    }
    int64_t position = 0;
    // The records stay pending for the next flush.
    if (!WriteMedia(chunk.Data(), int64_t(chunk.Size()), &position)) return STREAMS_FILE_ERROR;

    const uint32_t records = uint32_t(pending.size());
    if (captions->written == 0) captions->sampleToChunk.clear();
    captions->timeToSample[0].count += records;
    captions->sampleToChunk.push_back(MovSampleToChunk{uint32_t(captions->written + 1), records, 1});
    for (uint32_t size : sizes) captions->AddSample(size);
    captions->chunkOffsets.push_back(position);
    MovMovie& m = *m_movie;
    m.captionSamplesWritten += records;
    captions->tkhd.duration = m.duration;
    captions->mdhd.duration = Rescale(m.duration, captions->mdhd.timeScale, m.timeScale);
    captions->written += 1;
    pending.clear();
    return STREAMS_OK;
}

int StreamsFileMov::CloseWrite() {
    // Finished already (or never writing): the answer it gave then.
    if (!m_writeMode || !m_movie) return m_firstError;
    NoteResult(FlushAudio());
    NoteResult(FlushCaptions());

    const int64_t mediaEnd = m_mediaEnd;
    MovMovie& m = *m_movie;
    m.nextTrackId = uint32_t(m_trackCount + 1);
    MovSetIdentityMatrix(m.matrix);

    MovTrack* video = FindTrack(0, kMovKindVideo);
    MovTrack* captions = FindTrack(0, kMovKindCaptions);
    if (video) {
        if (MovTrack* timecode = FindTrack(0, kMovKindTimecode)) {
            timecode->tkhd.duration = video->tkhd.duration;
            timecode->mdhd.duration = video->mdhd.duration;
            timecode->timeToSample.assign(
                1, MovTimeToSample{uint32_t(timecode->GetSampleCount()), uint32_t(video->mdhd.duration)});
        }
        if (captions && !captions->timeToSample.empty()) {
            captions->tkhd.width = video->tkhd.width;
            captions->tkhd.height = video->tkhd.height;
            if (!video->timeToSample.empty()) captions->timeToSample[0].duration = video->timeToSample[0].duration;
        }
    } else if (MovTrack* sound = FindTrack(0, kMovKindSound)) {
        // The sound tracks keep their own sample rate as their time scale.
        m.creationTime = m.modificationTime = uint64_t(GetCreationTime1904());
        m.timeScale = kNoVideoTimeScale;
        m.preferredRate = 0x00010000;
        m.preferredVolume = 0x0100;
        m.duration = RescaleUp(uint64_t(m.audioSamplesWritten), kNoVideoTimeScale, sound->mdhd.timeScale);
        m.selectionDuration = uint32_t(m.duration);
        for (int h = 0; MovTrack* t = FindTrack(h, kMovKindSound); ++h) {
            t->tkhd.duration = m.duration;
            t->mdhd.duration = uint64_t(m.audioSamplesWritten);
        }
        if (captions) captions->tkhd.duration = m.duration;
    } else if (m.timeScale == 0) {
        // Closed before anything was written: no track set the header, and
        // a time scale of 0 makes the movie invalid. An empty movie instead.
        m.creationTime = m.modificationTime = uint64_t(GetCreationTime1904());
        m.timeScale = kNoVideoTimeScale;
        m.preferredRate = 0x00010000;
        m.preferredVolume = 0x0100;
    }

    int result = STREAMS_OK;
    const bool positioned = Seek(true, mediaEnd) == kSeekOk;
    if (!positioned || !WriteAtom(MovCode("moov"), 0, nullptr, 0)) result = STREAMS_FILE_ERROR;
    const int64_t fileEnd = positioned ? GetFilePosition() : 0;

    // The "mdat" size, even without "moov": the media data stay findable.
    uint8_t size[8];
    StoreBe64(size, uint64_t(mediaEnd));
    if (Seek(true, kMovMdatSizeOffset) != kSeekOk || !WriteBuffer(size, sizeof size, kSwapNone, false)) {
        result = STREAMS_FILE_ERROR;
    }
    if (result == STREAMS_OK && m_tailDirty && fileEnd > mediaEnd) {
        // A write that failed part-way left bytes behind "moov"; nothing may
        // follow it. Buffered files are cut here, unbuffered ones when they
        // close.
        if (CutFileAt(fileEnd) != STREAMS_OK) result = STREAMS_FILE_ERROR;
    }
    if (positioned && Seek(true, fileEnd) != kSeekOk) result = STREAMS_FILE_ERROR;
    m_writeMode = false;
    NoteResult(result);
    return m_firstError;
}
