// The AVI writer: the first header, media chunks, audio gathering, segments
// and their indexes.
#include "formats/streamsfileavi.h"

#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/metadata.h"
#include "system/timecode.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Chunk sizes keep bit 31 clear: a standard index entry uses it as the
// not-a-key-frame flag.
constexpr uint64_t kMaxChunkData = 0x7FFFFFFF;
constexpr uint32_t kUint32Max = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kAudioQuality = 0x10000;

bool IsPositiveUint32(int64_t value) { return value > 0 && value <= int64_t(kUint32Max); }

// Needed because casting a double outside the 32-bit range is undefined. The negated test sends
// NaN to 0 along with zero and negative values; anything from 4294967295 up stays at that limit.
uint32_t ClampUint32(double value) {
    if (!(value > 0)) return 0;
    return value >= double(kUint32Max) ? kUint32Max : uint32_t(value);
}

std::string MetadataText(const StreamsMetadata& metadata, int item) {
    std::vector<char> buffer(256);
    while (!metadata.GetText(buffer.data(), buffer.size(), item) && buffer.size() < (size_t(1) << 24)) {
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

}  // namespace

// Keeps the first error for CloseWrite to report and passes the result through, so a caller can
// record and return it in one step.
int StreamsFileAvi::Fail(int result) {
    if (result != STREAMS_OK && m_firstError == STREAMS_OK) m_firstError = result;
    return result;
}

// Appends at m_position, the writer's own record of the file position; negative means unknown. A
// refusal for the position or the limit writes nothing and leaves m_position alone, while a failed
// write makes it unknown until SeekTo succeeds.
bool StreamsFileAvi::Put(const void* data, size_t length) {
    if (m_position < 0) return false;
    if (length == 0) return true;
    // The limit is an exclusive end: with 1000, 10 bytes at 990 fit and 11 do not. Negative means
    // no limit.
    if (m_writeLimit >= 0 && uint64_t(m_position) + length > uint64_t(m_writeLimit)) return false;
    if (!WriteBuffer(data, int64_t(length), kSwapNone, false)) {
        // Part of it may have gone out: the position is no longer known.
        m_position = -1;
        return false;
    }
    m_position += int64_t(length);
    return true;
}

// Skips the real seek when the file is already there, as with chunks written one after another. An
// unknown position of -1 matches no valid target, so a lost position is regained by a real seek.
bool StreamsFileAvi::SeekTo(uint64_t position) {
    if (position > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    if (m_position == int64_t(position)) return true;
    if (Seek(true, int64_t(position)) != kSeekOk) {
        m_position = -1;
        return false;
    }
    m_position = int64_t(position);
    return true;
}

// Goes back to where a failed write began, so the next one overwrites its remains. SeekTo leaves
// m_position alone when it refuses a target beyond int64_t, so it is set here as well.
void StreamsFileAvi::Restore(uint64_t position) {
    // Where the seek back fails the position is unknown, and Put refuses
    // every later write.
    if (!SeekTo(position)) m_position = -1;
}

// Checks the media before touching any state. It then builds the headers in memory and has
// WriteSegment put them at the start of the file with an empty movi list; the totals are still
// zero there and get their real values when the headers are written again at closing.
int StreamsFileAvi::OpenWrite() {
    const QOVTimeBase rate = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    const int64_t scale = rate.GetFrameTimeScale();
    const int64_t duration = rate.GetFrameDuration();
    if (!IsPositiveUint32(scale) || !IsPositiveUint32(duration)) return STREAMS_NOT_SUPPORTED;

    // PCM as the stream header declares it: little-endian integers of 2, 3
    // or 4 bytes. Anything else would be stored as noise.
    const QOVAudioBase sound = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    const int64_t channels = sound.GetChannels();
    AviWaveFormat pcm;
    if (channels != 0 && !AviWaveFormatForPcm(sound, &pcm)) return STREAMS_NOT_SUPPORTED;
    const int64_t blockAlign = pcm.blockAlign;

    for (auto& stream : m_streams) stream.reset();
    m_state = std::make_unique<AviFileState>();
    m_openDml = 0;
    // An unknown position makes the first SeekTo(0) perform a real seek.
    m_position = -1;
    m_writeLimit = -1;
    m_firstSegmentEnd = 0;
    m_segmentOpen = false;
    m_segmentEndLost = false;
    m_finalRewrite = false;
    m_orientationKnown = false;
    m_firstError = STREAMS_OK;
    AviFileState& s = *m_state;

    if (WriteSoftwareTag() != STREAMS_OK) return STREAMS_NO_ROOM;
    char text[kTimecodeTextBytes] = "";
    QOVTimeCode(uint32_t(m_media.GetType64(StreamsDataMedia::Timecode))).QueryString(text, sizeof text, rate, false);
    s.tcOText = text;
    s.tcAText = "00:00:00:00";

    const uint32_t fourcc = uint32_t(m_media.GetType64(StreamsDataMedia::VideoFormat));
    const int64_t width = m_media.GetType64(StreamsDataMedia::Width);
    const int64_t height = m_media.GetType64(StreamsDataMedia::Height);
    s.main.microSecPerFrame = uint32_t(std::min<int64_t>(rate.FramesToMicroseconds(1, false), kUint32Max));
    s.main.flags = kAviFlagHasIndex;
    s.main.width = uint32_t(width);
    s.main.height = uint32_t(height);

    auto video = std::make_unique<AviStream>();
    video->header.fccType = kAviVids;
    video->header.fccHandler = fourcc;
    // A stream's rate is rate divided by scale, so the frame duration becomes the scale: a time
    // scale of 30000 with duration 1001 gives 30000/1001, about 29.97 frames per second.
    video->header.scale = uint32_t(duration);
    video->header.rate = uint32_t(scale);
    video->video.size = AviBitmapInfo::kBytes;
    video->video.width = int32_t(width);
    video->video.height = int32_t(height);
    video->video.planes = 1;
    const int bits = StreamsFourcc(fourcc).GetBitsPerPixel();
    video->video.bitCount = uint16_t(bits > 0 ? bits : 24);
    video->video.compression = fourcc;
    m_streams[0] = std::move(video);
    s.main.streams = 1;

    if (channels != 0) {
        auto audio = std::make_unique<AviStream>();
        audio->header.fccType = kAviAuds;
        // The unit here is a block with one sample per channel. For 16-bit stereo at 48000 Hz
        // blockAlign is 4 and rate 192000, and 192000 / 4 gives back 48000.
        audio->header.scale = uint32_t(blockAlign);
        audio->header.rate = uint32_t(blockAlign * sound.GetSampleRate());
        audio->header.quality = kAudioQuality;
        audio->header.sampleSize = uint32_t(blockAlign);
        audio->audio = pcm;
        m_streams[1] = std::move(audio);
        s.main.streams = 2;
    }
    m_streamCount = int(s.main.streams);

    const int result = WriteSegment(true, false);
    // Dropping the state makes later video, audio and close calls answer STREAMS_NOT_SUPPORTED.
    if (result != STREAMS_OK) {
        for (auto& stream : m_streams) stream.reset();
        m_state.reset();
        m_streamCount = 0;
    }
    return result;
}

// Audio still waiting has to be written before the segment closes, since closing writes the
// indexes that list it. The result is the first error since the open, so an earlier failed write
// shows here even if closing succeeds.
int StreamsFileAvi::CloseWrite() {
    if (!m_state) return STREAMS_NOT_SUPPORTED;
    if (m_streams[1]) Fail(FlushAudio());
    Fail(WriteSegment(false, true));
    return m_firstError;
}

int StreamsFileAvi::Write(StreamsData* record) {
    if (IsRecord(record, "StreamsDataVideoImage")) return WriteVideo(record);
    if (IsRecord(record, "StreamsDataBlip")) return WriteAudio(record);
    return StreamsFile::Write(record);
}

// Writes a frame as one chunk, then updates headers in memory, which reach the file when the first
// segment is rewritten. The segment check comes first because it can move moviPosition, moviBytes
// and segmentStart, on which the chunk's position and index entries depend.
int StreamsFileAvi::WriteVideo(StreamsData* image) {
    AviStream* video = m_state ? m_streams[0].get() : nullptr;
    if (!video) return STREAMS_NOT_SUPPORTED;
    const int segment = WriteSegment(false, false);
    if (segment != STREAMS_OK) return Fail(segment);

    const int64_t size = image->GetType64(StreamsDataVideoImage::Size);
    const auto* data = reinterpret_cast<const uint8_t*>(image->GetTypePointer(StreamsDataVideoImage::Picture));
    if (size <= 0 || !data) return STREAMS_OK;
    if (uint64_t(size) > kMaxChunkData) return Fail(STREAMS_NO_ROOM);

    AviFileState& s = *m_state;
    const uint64_t position = s.moviPosition + s.moviBytes;
    if (!WriteMediaChunk(kAviVideoChunk, &data, &size, 1, uint64_t(size))) return Fail(STREAMS_FILE_ERROR);

    if (!m_orientationKnown) {
        // RGB rows stored top to bottom: a negative height says so.
        m_orientationKnown = true;
        if (StreamsFourcc(video->video.compression).GetColorModel() == kColorModelRgb &&
            image->GetType64(StreamsDataVideoImage::BottomUp) == 0) {
            video->video.height = -std::abs(video->video.height);
        }
    }
    // Entered once the whole chunk is in the file, so a failed write leaves no index entry. The
    // third value is the count before this frame: 0 for the first.
    s.videoChunks.push_back({position, uint32_t(size), s.main.totalFrames});
    s.main.totalFrames += 1;
    s.main.suggestedBufferSize = std::max(s.main.suggestedBufferSize, uint32_t(size));
    const double framesPerSecond = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate).GetFramesPerSecondDouble();
    s.main.maxBytesPerSec =
        std::max(s.main.maxBytesPerSec, ClampUint32(framesPerSecond * double(s.main.suggestedBufferSize)));
    video->header.length = s.main.totalFrames;
    s.dmlhTotalFrames = s.main.totalFrames;
    video->header.suggestedBufferSize = s.main.suggestedBufferSize;
    video->video.sizeImage = s.main.suggestedBufferSize;
    // The idx1 index covers the first segment, the one starting at 0. Chunks of later segments are
    // found through the index chunks that WriteMovi adds.
    if (s.segmentStart == 0) s.idx1.push_back({kAviVideoChunk, kAviFlagKeyFrame, position, uint32_t(size)});
    return STREAMS_OK;
}

// Gathers copies, since the samples must outlast this call, until kAudioRecordsPerChunk are
// waiting, and writes them as one chunk. Before that count STREAMS_OK means held in memory, not
// written; CloseWrite flushes the rest.
int StreamsFileAvi::WriteAudio(StreamsData* blip) {
    if (!m_state || !m_streams[1]) return STREAMS_NOT_SUPPORTED;
    auto copy = std::make_unique<StreamsDataBlip>();
    const int copied = copy->Copy(blip, copy.get());
    if (copied != STREAMS_OK) return Fail(copied);
    m_state->pendingAudio.push_back(std::move(copy));
    if (m_state->pendingAudio.size() < kAudioRecordsPerChunk) return STREAMS_OK;

    const int segment = WriteSegment(false, false);
    if (segment != STREAMS_OK) {
        // Kept, they would pile up with every record that follows.
        DropPendingAudio();
        return Fail(segment);
    }
    return Fail(FlushAudio());
}

void StreamsFileAvi::DropPendingAudio() {
    if (m_state) m_state->pendingAudio.clear();
}

// Joins the waiting records into one chunk without merging them in memory: pieces points into the
// records, so they must stay in pendingAudio until the write is done. With an audio stream present
// the queue ends up empty whatever the result, so the samples of a failed chunk are dropped.
int StreamsFileAvi::FlushAudio() {
    AviStream* audio = m_state ? m_streams[1].get() : nullptr;
    if (!audio) return STREAMS_NOT_SUPPORTED;
    AviFileState& s = *m_state;

    std::vector<const uint8_t*> pieces;
    std::vector<int64_t> sizes;
    uint64_t total = 0;
    for (const auto& record : s.pendingAudio) {
        const int64_t n = record->GetSamplesSize();
        if (n <= 0 || !record->GetSamples()) continue;
        pieces.push_back(record->GetSamples());
        sizes.push_back(n);
        total += uint64_t(n);
    }
    if (total == 0) {
        // Records without samples: nothing to write, nothing to keep.
        s.pendingAudio.clear();
        return STREAMS_OK;
    }
    if (total > kMaxChunkData) {
        DropPendingAudio();
        return STREAMS_NO_ROOM;
    }

    const uint64_t position = s.moviPosition + s.moviBytes;
    if (!WriteMediaChunk(kAviAudioChunk, pieces.data(), sizes.data(), int(pieces.size()), total)) {
        DropPendingAudio();
        return STREAMS_FILE_ERROR;
    }
    s.audioChunks.push_back({position, uint32_t(total), audio->header.length});
    audio->header.suggestedBufferSize = std::max(audio->header.suggestedBufferSize, uint32_t(total));
    // Audio length counts blocks, not bytes: 19200 bytes with a blockAlign of 4 add 4800. The
    // chunk's entry above takes the length before this, as its first block.
    audio->header.length += uint32_t(total / audio->audio.blockAlign);
    if (s.segmentStart == 0) s.idx1.push_back({kAviAudioChunk, 0, position, uint32_t(total)});
    s.pendingAudio.clear();
    return STREAMS_OK;
}

// The header goes out first with its final size, so total must be the sum of the sizes. moviBytes
// advances once everything is written; after a failure it still marks the start of this chunk.
bool StreamsFileAvi::WriteMediaChunk(uint32_t identifier, const uint8_t* const* pieces, const int64_t* sizes,
                                     int count, uint64_t total) {
    if (!m_segmentOpen) return false;
    AviFileState& s = *m_state;
    const uint64_t start = s.moviPosition + s.moviBytes;
    if (!SeekTo(start)) return false;
    AviBytes head;
    head.Fourcc(identifier);
    head.U32(uint32_t(total));
    bool ok = Put(head.Data(), head.Size());
    for (int i = 0; ok && i < count; ++i) ok = Put(pieces[i], size_t(sizes[i]));
    static const uint8_t pad = 0;
    if (ok && (total & 1)) ok = Put(&pad, 1);
    if (!ok) {
        // The next chunk goes where this one began; nothing indexes it.
        Restore(start);
        return false;
    }
    // Five bytes of data store 5 in the size field but advance moviBytes by 14: header, data and
    // pad byte.
    s.moviBytes += 8 + total + (total & 1);
    return true;
}

size_t StreamsFileAvi::SuperIndexEntries() const {
    size_t n = 0;
    for (const auto& stream : m_streams) {
        if (stream) n = std::max(n, stream->index.superEntries.size());
    }
    return n;
}

// Writes an empty AVIX segment at segmentStart. moviBytes has to be 0 beforehand, or WriteMovi
// would step over media this segment does not have. After a failure m_segmentOpen is false and
// segmentStart is kept, so the next WriteSegment can try again.
bool StreamsFileAvi::StartSegment() {
    if (m_segmentEndLost) return false;
    AviFileState& s = *m_state;
    s.moviBytes = 0;
    m_segmentOpen = SeekTo(s.segmentStart) && WriteChunk(kAviRiff, kAviTypeAvix, nullptr);
    return m_segmentOpen;
}

// Has three uses: first writes the opening headers, a plain call makes sure a segment is open for
// the next chunk, and finish closes the file. A segment is closed by writing its lists again from
// its start, with real sizes and indexes, stepping over the media already there. If m_openDml was
// set, finish then rewrites the first segment with the super indexes.
int StreamsFileAvi::WriteSegment(bool first, bool finish) {
    if (!m_state) return STREAMS_NOT_SUPPORTED;
    AviFileState& s = *m_state;

    if (first) {
        s.moviPosition = 0;
        s.moviBytes = 0;
        s.segmentStart = 0;
        m_openDml = 0;
        m_segmentOpen = SeekTo(0) && WriteChunk(kAviRiff, kAviTypeAvi, nullptr) && SeekTo(s.moviPosition);
        return m_segmentOpen ? STREAMS_OK : STREAMS_FILE_ERROR;
    }

    // Checked before a chunk goes out, so a segment can pass m_segmentBytes by what followed the
    // last check.
    if (m_segmentOpen && s.moviPosition + s.moviBytes - s.segmentStart > m_segmentBytes) {
        // Closing this segment takes one more super-index entry, and the
        // next one would need another at its own close.
        if (!finish && SuperIndexEntries() + 2 > kMaxSuperIndexEntries) return STREAMS_NO_ROOM;
        // Must be set before the lists below are written: it makes WriteMovi add index chunks and
        // puts the odml list in place of its JUNK chunk.
        m_openDml = 1;
    } else if (!finish) {
        // A segment that could not be started is tried again first.
        return m_segmentOpen || StartSegment() ? STREAMS_OK : STREAMS_FILE_ERROR;
    }

    int result = STREAMS_OK;
    if (m_segmentOpen) {
        const bool firstSegment = s.segmentStart == 0;
        // moviBytes is cleared below, and the final rewrite needs this size to step over the first
        // segment's media.
        if (firstSegment) s.firstMoviBytes = s.moviBytes;
        bool ok = SeekTo(s.segmentStart) &&
                  WriteChunk(kAviRiff, firstSegment ? kAviTypeAvi : kAviTypeAvix, nullptr);
        m_segmentOpen = false;
        s.moviBytes = 0;
        if (m_position >= 0) {
            s.segmentStart = uint64_t(m_position);
            if (firstSegment) m_firstSegmentEnd = uint64_t(m_position);
        } else {
            // Where the segment ended is not known: nothing may follow it.
            m_segmentEndLost = true;
            ok = false;
        }
        if (!ok) {
            result = STREAMS_FILE_ERROR;
        } else if (!finish && !StartSegment()) {
            result = STREAMS_FILE_ERROR;
        }
    }
    if (!finish || !m_openDml) return result;

    for (int slot = 0; slot < 2; ++slot) {
        AviStream* stream = m_streams[slot].get();
        if (!stream) continue;
        AviIndex& index = stream->index;
        // Counted in 32-bit words: an 8-byte offset, a 4-byte size and a 4-byte duration make 16
        // bytes, so 4.
        index.longsPerEntry = 4;
        index.indexSubType = 0;
        index.indexType = AviIndex::kIndexOfIndexes;
        index.chunkId = slot == 0 ? kAviVideoChunk : kAviAudioChunk;
        index.entriesInUse = uint32_t(index.superEntries.size());
    }
    // The first segment again, now with the super indexes; its index chunks
    // and "idx1" come out as before, and never past where its first closing
    // ended it (the next segment starts there).
    s.moviBytes = s.firstMoviBytes;
    // PutIndexChunk lists chunks from segmentStart on, so it has to be 0 to list the first
    // segment's again.
    s.segmentStart = 0;
    // Keeps WriteMovi from entering the first segment's index chunks in superEntries a second
    // time.
    m_finalRewrite = true;
    m_writeLimit = m_firstSegmentEnd > 0 ? int64_t(m_firstSegmentEnd) : -1;
    const bool ok = SeekTo(0) && WriteChunk(kAviRiff, kAviTypeAvi, nullptr);
    m_finalRewrite = false;
    m_writeLimit = -1;
    if (!ok && result == STREAMS_OK) result = STREAMS_FILE_ERROR;
    if (m_position >= 0) s.segmentStart = uint64_t(m_position);
    return result;
}

// Collects the tags in memory; the INFO list writes them later. PutLeafData finds a text by its
// code, so a code should be entered once.
int StreamsFileAvi::WriteSoftwareTag() {
    if (!m_state) return STREAMS_NO_ROOM;
    auto& tags = m_state->infoTags;
    tags.clear();
    tags.push_back({kAviIsft, kSoftwareName});
    const StreamsMetadata metadata = m_media.GetTypeMetadata(StreamsDataMedia::Metadata);
    if (metadata.HasText(2)) tags.push_back({kAviIcop, MetadataText(metadata, 2)});
    if (metadata.HasText(1)) tags.push_back({kAviIart, MetadataText(metadata, 1)});
    return STREAMS_OK;
}

// Writes one chunk at m_position and ends behind it. For RIFF and LIST it calls WriteListMembers,
// which calls back here for the members, so one call on a RIFF writes a whole segment. There
// second is the list type; for JUNK it is the number of zero bytes, and other leaves ignore it.
bool StreamsFileAvi::WriteChunk(uint32_t identifier, uint32_t second, AviStream* stream) {
    if (!m_state || m_position < 0) return false;
    const uint64_t start = uint64_t(m_position);
    const uint64_t dataStart = start + 8;

    if (identifier != kAviRiff && identifier != kAviList) {
        // A leaf goes out whole, in one piece, or not at all.
        AviBytes bytes;
        bytes.Fourcc(identifier);
        bytes.U32(0);
        if (!PutLeafData(bytes, identifier, second, stream, dataStart)) return false;
        const size_t size = bytes.Size() - 8;
        if (size > kUint32Max) return false;
        bytes.SetU32At(4, uint32_t(size));
        if (size & 1) bytes.U8(0);
        if (!Put(bytes.Data(), bytes.Size())) {
            Restore(start);
            return false;
        }
        return true;
    }

    AviBytes head;
    head.Fourcc(identifier);
    head.U32(0);
    head.Fourcc(second);
    if (!Put(head.Data(), head.Size())) {
        Restore(start);
        return false;
    }
    // A member that fails is left out and the list ends before it.
    const bool ok = WriteListMembers(second, dataStart, stream);
    if (m_position < 0) return false;
    // Members are padded to even sizes, so a list never needs a pad byte.
    const uint64_t end = uint64_t(m_position);
    if (end - dataStart > kUint32Max) return false;
    AviBytes size;
    size.U32(uint32_t(end - dataStart));
    // Fills in the size field, 4 bytes into the chunk, then returns to the end so the next chunk
    // follows on. This happens even when a member failed, and the size then covers what came
    // before it.
    if (!SeekTo(start + 4) || !Put(size.Data(), size.Size()) || !SeekTo(end)) return false;
    return ok;
}

// Writes members in file order and stops at the first failure. What comes before the media must
// keep its length from one pass to the next, because the media already lies behind it; the JUNK
// chunks hold room for later additions.
bool StreamsFileAvi::WriteListMembers(uint32_t listType, uint64_t dataStart, AviStream* stream) {
    AviFileState& s = *m_state;
    switch (listType) {
    case kAviTypeAvi:
        // idx1 has to follow movi, since its offsets are based on the moviPosition that WriteMovi
        // sets. It needs no reserve because it ends the segment.
        return WriteChunk(kAviList, kAviHdrl, nullptr) &&
               (s.infoTags.empty() || WriteChunk(kAviList, kAviInfo, nullptr)) &&
               WriteChunk(kAviList, kAviTdat, nullptr) && WriteChunk(kAviList, kAviMovi, nullptr) &&
               (s.moviBytes == 0 || WriteChunk(kAviIdx1, 0, nullptr));
    case kAviTypeAvix:
        return WriteChunk(kAviList, kAviMovi, nullptr);
    case kAviHdrl:
        // JUNK and odml take turns in the same place, so kOdmlBytes has to match the size of the
        // odml list.
        return WriteChunk(kAviAvih, 0, nullptr) &&
               (!m_streams[0] || WriteChunk(kAviList, kAviStrl, m_streams[0].get())) &&
               (!m_streams[1] || WriteChunk(kAviList, kAviStrl, m_streams[1].get())) &&
               (m_openDml ? WriteChunk(kAviList, kAviOdml, nullptr)
                          : WriteChunk(kAviJunk, uint32_t(kOdmlBytes), nullptr));
    case kAviStrl: {
        if (!stream || !WriteChunk(kAviStrh, 0, stream) || !WriteChunk(kAviStrf, 0, stream)) return false;
        const int64_t reserveStart = m_position;
        if (m_openDml && stream->index.entriesInUse != 0 && !WriteChunk(kAviIndx, 0, stream)) return false;
        // "indx" and "JUNK" always take the reserve and its 8-byte header.
        const uint64_t used = uint64_t(m_position - reserveStart);
        // Stops the subtraction below from wrapping around. With 3 entries indx takes 8 + 24 + 48
        // = 80 bytes, so the JUNK data is 80 bytes shorter than the reserve.
        if (used > kIndexReserveBytes) return false;
        return WriteChunk(kAviJunk, uint32_t(kIndexReserveBytes - used), nullptr);
    }
    case kAviOdml:
        return WriteChunk(kAviDmlh, 0, nullptr);
    case kAviTdat:
        return WriteChunk(kAviTcO, 0, nullptr) && WriteChunk(kAviTcA, 0, nullptr);
    case kAviInfo:
        for (const AviInfoTag& tag : s.infoTags) {
            if (!WriteChunk(tag.fourcc, 0, nullptr)) return false;
        }
        return true;
    case kAviMovi:
        return WriteMovi(dataStart);
    default:
        return true;
    }
}

// Sets moviPosition just behind the list type, steps over the media and, with m_openDml set, adds
// one index chunk per stream. WriteChunk measures the list to where this ends, so media and index
// chunks count in its size.
bool StreamsFileAvi::WriteMovi(uint64_t dataStart) {
    AviFileState& s = *m_state;
    s.moviPosition = dataStart + 4;
    // The media chunks are already there.
    if (!SeekTo(s.moviPosition + s.moviBytes)) return false;
    if (!m_openDml || s.moviBytes == 0) return true;
    for (int slot = 0; slot < 2; ++slot) {
        AviStream* stream = m_streams[slot].get();
        if (!stream) continue;
        const uint64_t position = uint64_t(m_position);
        if (!WriteChunk(slot == 0 ? kAviVideoIndex : kAviAudioIndex, 0, stream)) return false;
        if (!m_finalRewrite) {
            // The entry points at the index chunk's header, and its size includes that header and
            // any padding.
            stream->index.superEntries.push_back({position, uint32_t(uint64_t(m_position) - position), 0});
        }
    }
    return true;
}

void StreamsFileAvi::PutIndexChunk(AviBytes& out, const AviStream& stream, uint64_t dataStart) {
    const AviFileState& s = *m_state;
    const bool video = stream.header.fccType == kAviVids;
    const auto& chunks = video ? s.videoChunks : s.audioChunks;
    const auto before = [](const AviChunkRef& c, uint64_t position) { return c.offset < position; };
    // Chunks are recorded in file order, so a binary search by offset works. The upper end, this
    // index chunk itself, matters on the final rewrite, when the chunks of later segments are in
    // the list too.
    const auto first = std::lower_bound(chunks.begin(), chunks.end(), s.segmentStart, before);
    const auto last = std::lower_bound(first, chunks.end(), dataStart, before);
    out.Reserve(8 + AviIndex::kStandardHeaderBytes + AviIndex::kStandardEntryBytes * size_t(last - first));
    out.U16(2);
    out.U8(0);
    out.U8(AviIndex::kIndexOfChunks);
    out.U32(uint32_t(last - first));
    // The identifier of the chunks listed: readers that index by it (FFmpeg
    // among them) ignore an index whose identifier names no stream.
    out.Fourcc(video ? kAviVideoChunk : kAviAudioChunk);
    out.U64(s.segmentStart);
    out.U32(0);
    for (auto c = first; c != last; ++c) {
        // Points at the data, 8 bytes past the chunk's start, counted from the segment start: in a
        // segment at 1000000, a chunk at 1002048 gives 2056. The 32-bit field bounds how long a
        // segment may be.
        out.U32(uint32_t(c->offset + 8 - s.segmentStart));
        out.U32(c->size & 0x7FFFFFFF);
    }
}

// Appends the data behind the 8-byte header already in the buffer. Nothing has reached the file
// yet, so returning false leaves the chunk out entirely.
bool StreamsFileAvi::PutLeafData(AviBytes& out, uint32_t identifier, uint32_t second, AviStream* stream,
                                 uint64_t dataStart) {
    const AviFileState& s = *m_state;
    switch (identifier) {
    case kAviAvih:
        AviPutMainHeader(out, s.main);
        return true;
    case kAviStrh:
        if (!stream) return false;
        AviPutStreamHeader(out, stream->header);
        return true;
    case kAviStrf:
        if (!stream) return false;
        if (stream->header.fccType == kAviVids) {
            AviPutBitmapInfo(out, stream->video);
        } else {
            AviPutWaveFormat(out, stream->audio);
        }
        return true;
    case kAviIndx: {
        if (!stream) return false;
        const AviIndex& index = stream->index;
        const size_t n = std::min<size_t>(index.entriesInUse, index.superEntries.size());
        out.U16(index.longsPerEntry);
        out.U8(index.indexSubType);
        out.U8(index.indexType);
        out.U32(uint32_t(n));
        out.Fourcc(index.chunkId);
        out.Zeros(12);
        for (size_t i = 0; i < n; ++i) {
            out.U64(index.superEntries[i].offset);
            out.U32(index.superEntries[i].size);
            out.U32(index.superEntries[i].duration);
        }
        return true;
    }
    case kAviVideoIndex:
    case kAviAudioIndex:
        if (!stream) return false;
        PutIndexChunk(out, *stream, dataStart);
        return true;
    case kAviIdx1: {
        // idx1 offsets count from the list type, 4 bytes before the first chunk, and point at
        // chunk headers, so that chunk has offset 4.
        const uint64_t base = s.moviPosition - 4;
        out.Reserve(8 + 16 * s.idx1.size());
        for (const AviIdx1Entry& e : s.idx1) {
            out.Fourcc(e.ckid);
            out.U32(e.flags);
            out.U32(uint32_t(e.offset - base));
            out.U32(e.size);
        }
        return true;
    }
    case kAviDmlh:
        out.U32(s.dmlhTotalFrames);
        out.Zeros(kDmlhBytes - 4);
        return true;
    case kAviTcO:
        out.FixedText(s.tcOText, kTimecodeTextBytes);
        return true;
    case kAviTcA:
        out.FixedText(s.tcAText, kTimecodeTextBytes);
        return true;
    case kAviJunk:
        out.Zeros(second);
        return true;
    // A code without a matching tag gives an empty chunk, not a failure.
    default:
        // An info tag: the text of the first tag of that code.
        for (const AviInfoTag& tag : s.infoTags) {
            if (tag.fourcc == identifier) {
                out.Text(tag.text);
                break;
            }
        }
        return true;
    }
}
