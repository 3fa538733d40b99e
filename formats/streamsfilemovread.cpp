// The read side of the MOV node: the atom walk that fills the tracks, the
// media description made from them, and the reads of one frame's picture,
// audio and captions.
//
// Every size and offset taken from the file is checked against the atom it
// lies in and against the file's size before it is used: an atom's contents
// are read whole and parsed from memory, the walk never leaves the atom it
// is inside, never goes backwards and descends at most kMaxDepth levels,
// and every table is bounded by the bytes of its atom.
#include "formats/streamsfilemov.h"

#include "formats/movreadparse.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/deinterleave.h"
#include "streams/values/metadata.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kAtomMdat = MovCode("mdat");
constexpr uint32_t kAtomMoov = MovCode("moov");
constexpr uint32_t kAtomMoof = MovCode("moof");
constexpr uint32_t kAtomMvex = MovCode("mvex");
constexpr uint32_t kAtomMeta = MovCode("meta");
constexpr uint32_t kAtomTrak = MovCode("trak");
constexpr uint32_t kAtomUdta = MovCode("udta");
constexpr uint32_t kAtomCdat = MovCode("cdat");
constexpr uint32_t kAtomCdt2 = MovCode("cdt2");

// Containers deeper than this are stepped over: no file nests that far,
// and a crafted one must not exhaust the stack.
constexpr int kMaxDepth = 16;
constexpr int kMaxSoundTracks = 16;
// A caption sample is a few byte pairs; anything larger is not one.
constexpr int64_t kMaxCaptionSample = 1 << 20;
// The sound of one frame: 32 channels of 64-bit samples for a frame of
// 1/24 s at 384 kHz need 4 MiB. A frame that would need more than this has
// a time base or a channel count no real file has (a crafted frame lasting
// hours), and is answered as too large rather than by filling hundreds of
// megabytes with silence.
constexpr int64_t kMaxFrameSoundBytes = int64_t(8) << 20;
// Sound tracks hold one or two channels, surround tracks a few more.
constexpr int kMaxTrackChannels = 64;
// Only the first timecode sample is used; a track of more chunks than this
// is not read further.
constexpr size_t kMaxTimecodeChunks = 4096;
constexpr uint32_t kNoCaption = 0x80808080u;
constexpr uint32_t kNoPair = 0x8080u;

using Wide = __int128;

// Rasters whose stored "pasp" of 15:10 or 4:3 means square pixels.
struct SquareRow {
    int width;
    int height;
    double ratio;
};
constexpr SquareRow kSquareRows[] = {{1920, 1080, 15.0 / 10.0}, {1920, 1080, 4.0 / 3.0}, {1280, 720, 4.0 / 3.0}};

std::string FourccText(uint32_t code) {
    char text[16] = "";
    FourccToText(code, text, sizeof text);
    return text;
}

}  // namespace

bool StreamsFileMov::ReadMovAtomHeader(MovAtomHeader* header) {
    uint32_t words[2];
    if (!ReadBuffer(words, sizeof words, kSwap32)) return false;
    header->size = words[0];
    header->type = words[1];
    header->extendedSize = 0;
    if (header->size == 1 && !ReadBuffer(&header->extendedSize, sizeof header->extendedSize, kSwap64)) return false;
    return true;
}

bool StreamsFileMov::ReadAtoms(int depth, MovTrack* track, uint32_t parentType) {
    const int64_t start = m_walkPosition;
    const int64_t limit = m_walkLimit;
    if (limit - start < 8 || Seek(true, start) != kSeekOk) return false;
    MovAtomHeader header;
    if (!ReadMovAtomHeader(&header)) return false;
    const int64_t headerBytes = header.HeaderBytes();
    if (headerBytes > limit - start) return false;

    // An atom whose size is smaller than its header (0 for anything but
    // "mdat") ends the walk here: it cannot be stepped over.
    const uint64_t declared = header.AtomBytes();
    bool truncated = false;
    int64_t end = limit;
    if (declared == 0 && header.type == kAtomMdat) {
        // An unfinished capture: the media data run to the end of the file.
    } else if (declared < uint64_t(headerBytes)) {
        return false;
    } else if (declared > uint64_t(limit - start)) {
        truncated = true;
    } else {
        end = start + int64_t(declared);
    }
    const int64_t body = start + headerBytes;
    if ((header.type == kAtomMoof && depth == 0) || (header.type == kAtomMvex && parentType == kAtomMoov)) {
        m_fragmented = true;
    }

    bool ok = true;
    const MovAtomRow* row = MovFindAtom(header.type, parentType);
    if (row && row->container && depth < kMaxDepth) {
        MovTrack* inner = track;
        bool enter = true;
        if (header.type == kAtomTrak) {
            inner = m_trackCount < kMaxTracks ? NewTrack(0) : nullptr;
            if (!inner) {
                Log("MOV: a track beyond the first %d not read\n", kMaxTracks);
                enter = false;
            }
        }
        int64_t first = body;
        if (header.type == kAtomMeta && end - body >= 4) {
            // A "meta" of the ISO form starts with a version/flags word; a
            // child atom would have a size there.
            uint32_t word = 0;
            if (ReadBuffer(&word, 4, kSwap32) && word == 0) first += 4;
        }
        if (enter) {
            m_walkLimit = end;
            m_walkPosition = first;
            while (m_walkPosition < end) {
                if (!ReadAtoms(depth + 1, inner, header.type)) {
                    // User data may end in a zero word or hold what some
                    // writer left: what cannot be read there is stepped
                    // over with it, as before it was read at all.
                    if (header.type != kAtomUdta) ok = false;
                    break;
                }
            }
            m_walkLimit = limit;
        }
    } else if (row && MovAtomIsParsed(*row, track)) {
        // Contents beyond the file or the enclosing atom cannot be read
        // completely.
        if (truncated) {
            ok = false;
        } else {
            const int64_t bytes = end - body;
            std::unique_ptr<uint8_t[]> contents(new (std::nothrow) uint8_t[size_t(std::max<int64_t>(bytes, 1))]);
            ok = contents && ReadBuffer(contents.get(), bytes, kSwapNone) &&
                 MovParseAtom(*row, parentType, contents.get(), size_t(bytes), track, m_movie.get());
        }
    }
    m_walkPosition = end;
    return ok;
}

int StreamsFileMov::OpenRead() {
    m_readMode = true;
    m_readSoundTracks.clear();
    m_soundSpans.clear();
    m_frameMap.Identity(0);
    m_captionTimeline.Clear();
    int result = STREAMS_OK;
    try {
        m_readFileSize = std::max<int64_t>(GetFileSize(), 0);
        m_walkPosition = 0;
        m_walkLimit = m_readFileSize;
        m_fragmented = false;
        while (m_walkPosition < m_walkLimit && ReadAtoms(0, nullptr, 0)) {
        }
        if (m_fragmented) {
            // Read as it stands, such a file would open as its first few
            // samples only.
            Log("MOV: a fragmented movie; its fragments are not read\n");
            result = STREAMS_BAD_DATA;
        } else {
            result = DescribeTracks();
        }
    } catch (const std::bad_alloc&) {
        Log("MOV: out of memory reading the movie's tables\n");
        result = STREAMS_NO_ROOM;
    }
    if (result != STREAMS_OK) {
        m_readMode = false;
        m_readSoundTracks.clear();
        m_soundSpans.clear();
        m_frameMap.Identity(0);
    }
    return result;
}

int StreamsFileMov::DescribeTracks() {
    MovTrack* video = FindTrack(0, kMovKindVideo);
    MovTrack* captions = FindTrack(0, kMovKindCaptions);
    if (video) MovSplitChunksIntoSamples(*video, m_readFileSize);
    if (captions) {
        MovSplitChunksIntoSamples(*captions, m_readFileSize);
        m_captionTimeline.Build(captions->timeToSample);
    }
    if (video) DescribeVideo(video);
    DescribeSound();
    if (MovTrack* timecode = FindTrack(0, kMovKindTimecode)) DescribeTimecode(timecode);
    DescribeMetadata();
    if (captions && !captions->chunkOffsets.empty()) m_media.SetType64(StreamsDataMedia::Captions, 1);

    const bool haveVideo = video && m_frameMap.Frames() > 0;
    if (!haveVideo && m_readSoundTracks.empty()) {
        Log("MOV: no movie with a video or sound track this reader can use (%d tracks)\n", m_trackCount);
        return STREAMS_BAD_DATA;
    }
    return STREAMS_OK;
}

void StreamsFileMov::DescribeVideo(MovTrack* video) {
    const MovSampleDescription& d = video->sampleDescription;
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, GetTrackTimeBase(video));
    // Frames whose sample cannot be located are not counted.
    m_frameMap.Build(*video, EditWindowOf(video),
                     std::min<int64_t>(GetTrackSampleCount(video), int64_t(video->chunkOffsets.size())));
    m_media.SetType64(StreamsDataMedia::Frames, m_frameMap.Frames());
    m_media.SetType64(StreamsDataMedia::Width, d.width);
    m_media.SetType64(StreamsDataMedia::Height, d.height);
    m_media.SetType64(StreamsDataMedia::VideoFormat, d.dataFormat);

    int horizontal = 1;
    int vertical = 1;
    if (!GetRasterPixelAspect(d.width, d.height, &horizontal, &vertical, 0)) horizontal = vertical = 1;
    if (d.paspHorizontal != 0 && d.paspVertical != 0 && d.paspHorizontal <= 0x7FFFFFFF &&
        d.paspVertical <= 0x7FFFFFFF) {
        horizontal = d.paspHorizontal == d.paspVertical ? 1 : int(d.paspHorizontal);
        vertical = d.paspHorizontal == d.paspVertical ? 1 : int(d.paspVertical);
    }
    const double ratio = double(horizontal) / double(vertical);
    for (const SquareRow& row : kSquareRows) {
        if (d.width == row.width && d.height == row.height && std::fabs(ratio - row.ratio) < 0.0001) {
            horizontal = vertical = 1;
        }
    }
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, horizontal, vertical));

    // "fiel" ordering 1 and 9 put the upper field first, 6 and 14 the lower.
    // Other programs read 9 as lower first and 14 as upper first; files this
    // system wrote before it wrote 1 and 6 carry 9 and 14 in this sense.
    int mode = kScanProgressive;
    if (!GetRasterScanMode(d.dataFormat, d.width, d.height, &mode)) mode = kScanProgressive;
    if (d.fieldCount == 1) mode = kScanProgressive;
    if (d.fieldCount == 2) {
        mode = d.fieldOrdering == 1 || d.fieldOrdering == 9 ? kScanUpperFieldFirst : kScanLowerFieldFirst;
    }
    m_media.SetType64(StreamsDataMedia::FieldOrder, mode);
}

void StreamsFileMov::DescribeSound() {
    const MovTrack* first = nullptr;
    int channels = 0;
    for (int i = 0; i < m_trackCount; ++i) {
        MovTrack* t = m_tracks[i].get();
        if (!t || t->kind != kMovKindSound) continue;
        const MovSampleDescription& d = t->sampleDescription;
        const StreamsFourcc code(d.dataFormat);
        const int bytesPerSample = code.IsAudio() ? code.GetBitsPerPixel() / 8 : 0;
        if (bytesPerSample == 0 || d.channels == 0 || d.channels > kMaxTrackChannels || t->mdhd.timeScale == 0 ||
            t->chunkOffsets.empty()) {
            Log("MOV: sound track %d not read: \"%s\", %d channels at %u Hz in %d chunks is no sound this reader "
                "knows\n",
                i + 1, FourccText(d.dataFormat).c_str(), int(d.channels), unsigned(t->mdhd.timeScale),
                int(std::min<size_t>(t->chunkOffsets.size(), 0x7FFFFFFF)));
            continue;
        }
        if (first && (d.dataFormat != first->sampleDescription.dataFormat ||
                      t->mdhd.timeScale != first->mdhd.timeScale)) {
            Log("MOV: sound track %d not read: \"%s\" at %u Hz differs from the first sound track's \"%s\" at %u Hz\n",
                i + 1, FourccText(d.dataFormat).c_str(), unsigned(t->mdhd.timeScale),
                FourccText(first->sampleDescription.dataFormat).c_str(), unsigned(first->mdhd.timeScale));
            continue;
        }
        if (int(m_readSoundTracks.size()) == kMaxSoundTracks) {
            Log("MOV: sound track %d not read: at most %d sound tracks\n", i + 1, kMaxSoundTracks);
            continue;
        }
        if (!first) first = t;
        const int64_t bytes = MovBuildSoundChunkTable(*t, bytesPerSample);
        const MovSoundSpan span = MovSoundSpan::Of(EditWindowOf(t), bytes / (int64_t(d.channels) * bytesPerSample));
        channels += d.channels;
        m_readSoundTracks.push_back(t);
        m_soundSpans.push_back(span);
        m_media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(t->mdhd.timeScale, bytesPerSample, channels,
                                                 code.IsBigEndian() ? 1 : 0, code.IsFloat() ? 1 : 0, 0));
        m_media.SetType64(StreamsDataMedia::AudioFormat, d.dataFormat);
        m_media.SetType64(StreamsDataMedia::AudioSamples, span.Samples());
    }
}

void StreamsFileMov::DescribeTimecode(MovTrack* timecode) {
    timecode->chunkTable.clear();
    // Every later read positions itself, so the position is not put back.
    for (int64_t offset : timecode->chunkOffsets) {
        if (timecode->chunkTable.size() == kMaxTimecodeChunks) break;
        uint32_t value = 0;
        if (offset > m_readFileSize - 4 || Seek(true, offset) != kSeekOk || !ReadBuffer(&value, 4, kSwap32)) break;
        timecode->chunkTable.push_back(MovChunkEntry{value, offset});
    }
    m_media.SetType64(StreamsDataMedia::Timecode, timecode->chunkTable.empty() ? 0 : timecode->chunkTable[0].count);
    const bool dropFrame =
        !timecode->timecodeDescriptions.empty() && (timecode->timecodeDescriptions[0].flags & 1) != 0;
    m_media.SetType64(StreamsDataMedia::DropFrame, dropFrame ? 1 : 0);
}

void StreamsFileMov::DescribeMetadata() {
    static const struct {
        const char* key;
        int slot;
    } kKeys[] = {{"com.apple.quicktime.author", 1},
                 {"com.apple.quicktime.copyright", 2},
                 {"com.apple.quicktime.comment", 3}};
    StreamsMetadata metadata;
    bool found = false;
    for (const MovMetadataKey& key : m_movie->metadataKeys) {
        for (const auto& known : kKeys) {
            if (key.name != known.key) continue;
            metadata.SetText(key.value.c_str(), known.slot);
            found = true;
        }
    }
    if (found) m_media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
}

MovEditWindow StreamsFileMov::EditWindowOf(const MovTrack* track) {
    int slot = 0;
    while (slot < m_trackCount && m_tracks[slot].get() != track) ++slot;
    const MovEditWindow window = MovTrackEditWindow(*track, m_movie->timeScale);
    if (window.refusal) {
        Log("MOV: track %d: its edit list is not applied (%s); the track plays from its first sample\n", slot + 1,
            window.refusal);
    } else if (window.ignoredEdits > 0) {
        Log("MOV: track %d: the first media edit of its edit list plays; %lld more are ignored\n", slot + 1,
            static_cast<long long>(window.ignoredEdits));
    }
    return window;
}

QOVTimeBase StreamsFileMov::GetTrackTimeBase(MovTrack* track) const { return MovTrackTimeBase(track); }

int64_t StreamsFileMov::GetTrackSampleCount(MovTrack* track) const {
    return track ? MovTimeSampleCount(*track) : 0;
}

int64_t StreamsFileMov::GetSampleSize(MovTrack* track, int64_t n) const {
    return track ? MovSampleSize(*track, n) : 0;
}

namespace {

// Sample n of a track whose offsets are one per sample: bytes at its offset
// when they lie inside the file.
bool ReadSampleOf(StreamsFileMov* node, const MovTrack* track, int64_t n, void* buffer, int64_t bytes,
                  int64_t fileSize) {
    if (!track || !buffer || n < 0 || n >= (int64_t(1) << 32) || uint64_t(n) >= track->chunkOffsets.size() ||
        bytes <= 0) {
        return false;
    }
    const int64_t offset = track->chunkOffsets[size_t(n)];
    if (offset < 0 || offset > fileSize || bytes > fileSize - offset) return false;
    return node->Seek(true, offset) == StreamsFile::kSeekOk && node->ReadBuffer(buffer, bytes, kSwapNone);
}

}  // namespace

bool StreamsFileMov::ReadVideoSample(int64_t n, void* buffer, int64_t bytes) {
    return m_readMode && ReadSampleOf(this, FindTrack(0, kMovKindVideo), n, buffer, bytes, m_readFileSize);
}

bool StreamsFileMov::ReadCaptionSample(int64_t n, void* buffer, int64_t bytes) {
    return m_readMode && ReadSampleOf(this, FindTrack(0, kMovKindCaptions), n, buffer, bytes, m_readFileSize);
}

int StreamsFileMov::ReadAudioRange(MovTrack* track, int64_t offset, int64_t bytes, void* buffer) {
    if (bytes <= 0) return STREAMS_OK;
    if (!buffer || offset < 0) return STREAMS_NOT_SUPPORTED;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, size_t(bytes));
    if (!track || track->chunkTable.empty() || track->chunkTable.size() > track->chunkOffsets.size()) {
        return STREAMS_NOT_SUPPORTED;
    }
    const std::vector<MovChunkEntry>& table = track->chunkTable;
    const int64_t end = offset > INT64_MAX - bytes ? INT64_MAX : offset + bytes;
    // The chunks lie in stream order: start at the last one that begins at
    // or before the range.
    auto it = std::upper_bound(table.begin(), table.end(), offset,
                               [](int64_t at, const MovChunkEntry& c) { return at < c.offset; });
    size_t l = it == table.begin() ? 0 : size_t(it - table.begin()) - 1;
    for (; l < table.size() && table[l].offset < end; ++l) {
        const int64_t from = std::max(offset, table[l].offset);
        const int64_t to = std::min(end, table[l].offset + table[l].count);
        if (from >= to) continue;
        const int64_t within = from - table[l].offset;
        const int64_t chunk = track->chunkOffsets[l];
        if (chunk < 0 || chunk > m_readFileSize || within > m_readFileSize - chunk ||
            to - from > m_readFileSize - chunk - within || Seek(true, chunk + within) != kSeekOk ||
            !ReadBuffer(out + (from - offset), to - from, kSwapNone)) {
            return STREAMS_FILE_ERROR;
        }
    }
    return STREAMS_OK;
}

int StreamsFileMov::ReadPresentedSound(MovTrack* track, const MovSoundSpan& span, int64_t first, int64_t samples,
                                       int64_t frameBytes, uint8_t* out) {
    std::memset(out, 0, size_t(samples * frameBytes));
    const int64_t from = std::max(first, span.lead);
    const int64_t to = std::min(first + samples, span.lead + span.count);
    if (from >= to) return STREAMS_OK;
    return ReadAudioRange(track, (span.first + (from - span.lead)) * frameBytes, (to - from) * frameBytes,
                          out + (from - first) * frameBytes);
}

int StreamsFileMov::Read(StreamsData* record) {
    const bool image = IsRecord(record, "StreamsDataVideoImage");
    const bool audio = IsRecord(record, "StreamsDataBlip");
    const bool captions = IsRecord(record, "StreamsDataAncillary");
    if (!image && !audio && !captions) return StreamsFile::Read(record);
    try {
        if (image) return ReadVideoFrame(record);
        if (audio) return ReadAudioFrame(record);
        return ReadCaptionFrame(record);
    } catch (const std::bad_alloc&) {
        return STREAMS_NO_ROOM;
    }
}

int StreamsFileMov::ReadVideoFrame(StreamsData* image) {
    const int64_t n = image->GetType64(StreamsDataVideoImage::Frame);
    image->Stamp();
    image->SetType64(StreamsDataVideoImage::Frame, n);
    MovTrack* video = m_readMode ? FindTrack(0, kMovKindVideo) : nullptr;
    if (!video) return STREAMS_NOT_SUPPORTED;
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    image->SetType64(StreamsDataVideoImage::DropFrame, m_media.GetType64(StreamsDataMedia::DropFrame) != 0 ? 1 : 0);

    // Frames of a leading empty edit have no picture: answered as missing.
    const int64_t sample = m_frameMap.Sample(n);
    if (sample < 0) return STREAMS_NOT_SUPPORTED;

    const MovSampleDescription& d = video->sampleDescription;
    const int64_t rowBytes = StreamsFourcc(d.dataFormat).GetRowBytes(d.width);
    const int64_t sampleBytes = GetSampleSize(video, sample);
    const int64_t size = std::max(rowBytes * d.height, sampleBytes);
    if (size <= 0) return STREAMS_NOT_SUPPORTED;
    if (image->SetType64(StreamsDataVideoImage::Size, size) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* picture = reinterpret_cast<uint8_t*>(image->GetTypePointer(StreamsDataVideoImage::Picture));
    // Only the sample's own bytes are read; a picture larger than its
    // sample is completed with zeros rather than with the next sample.
    const int64_t bytes = sampleBytes > 0 ? sampleBytes : size;
    if (!ReadVideoSample(sample, picture, bytes)) return STREAMS_NOT_SUPPORTED;
    if (bytes < size) std::memset(picture + bytes, 0, size_t(size - bytes));

    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, m_media.GetTypeRect(StreamsDataMedia::PixelAspect));
    image->SetType64(StreamsDataVideoImage::Width, d.width);
    image->SetType64(StreamsDataVideoImage::Height, d.height);
    image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image->SetType64(StreamsDataVideoImage::PixelFormat, d.dataFormat);
    image->SetType64(StreamsDataVideoImage::FieldOrder, m_media.GetType64(StreamsDataMedia::FieldOrder));
    image->SetType64(StreamsDataVideoImage::BottomUp, 0);
    image->SetType64(StreamsDataVideoImage::Timecode, m_media.GetType64(StreamsDataMedia::Timecode) + n);
    const std::vector<uint8_t>& description = video->storedImageDescription;
    image->SetType64(StreamsDataVideoImage::SideDataSize, int64_t(description.size()));
    if (!description.empty()) {
        void* side = reinterpret_cast<void*>(image->GetTypePointer(StreamsDataVideoImage::SideData));
        if (side) std::memcpy(side, description.data(), description.size());
    }
    return STREAMS_OK;
}

int StreamsFileMov::ReadAudioFrame(StreamsData* blip) {
    const int64_t frame = blip->GetType64(StreamsDataBlip::Position);
    blip->Stamp();
    blip->SetType64(StreamsDataBlip::Position, frame);
    const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    blip->SetTypeAudioBase(StreamsDataBlip::Audio, audio);
    blip->SetTypeTimeBase(StreamsDataBlip::TimeBase, timeBase);
    if (!m_readMode || m_readSoundTracks.empty() || frame < 0) return STREAMS_NOT_SUPPORTED;

    const int bytesPerSample = audio.GetBytesPerSample();
    const int channels = audio.GetChannels();
    const uint64_t samples = audio.GetSamplesForFrame(uint64_t(frame), timeBase);
    const Wide total = Wide(samples) * channels * bytesPerSample;
    if (total > kMaxFrameSoundBytes) return STREAMS_NO_ROOM;
    if (blip->SetType64(StreamsDataBlip::Size, int64_t(total)) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* out = reinterpret_cast<uint8_t*>(blip->GetTypePointer(StreamsDataBlip::Samples));
    if (total == 0 || !out) return STREAMS_OK;

    const int64_t scale = timeBase.GetFrameTimeScale();
    const Wide first = scale > 0 ? Wide(frame) * timeBase.GetFrameDuration() * audio.GetSampleRate() / scale : 0;
    const int64_t block = int64_t(samples) * bytesPerSample;
    // Far beyond any track: silence.
    if (first < 0 || first > (Wide(1) << 48)) {
        std::memset(out, 0, size_t(total));
        return STREAMS_OK;
    }
    int filled = 0;
    for (size_t t = 0; t < m_readSoundTracks.size(); ++t) {
        MovTrack* track = m_readSoundTracks[t];
        const int c = track->sampleDescription.channels;
        if (filled + c > channels) break;
        uint8_t* target = out + int64_t(filled) * block;
        int rc = STREAMS_OK;
        if (c == 1) {
            rc = ReadPresentedSound(track, m_soundSpans[t], int64_t(first), int64_t(samples), bytesPerSample, target);
        } else {
            // Filled whole, silence included.
            std::unique_ptr<uint8_t[]> interleaved(new uint8_t[size_t(block) * size_t(c)]);
            rc = ReadPresentedSound(track, m_soundSpans[t], int64_t(first), int64_t(samples),
                                    int64_t(bytesPerSample) * c, interleaved.get());
            std::vector<void*> blocks(static_cast<size_t>(c));
            for (int k = 0; k < c; ++k) blocks[size_t(k)] = target + int64_t(k) * block;
            StreamsDeinterleave(interleaved.get(), bytesPerSample, blocks.data(), int64_t(samples), c);
        }
        if (rc != STREAMS_OK) return rc;
        filled += c;
        if (filled >= channels) return STREAMS_OK;
    }
    return STREAMS_OK;
}

int StreamsFileMov::ReadCaptionFrame(StreamsData* ancillary) {
    const int64_t frame = ancillary->GetType64(StreamsDataAncillary::Frame);
    MovTrack* captions = m_readMode ? FindTrack(0, kMovKindCaptions) : nullptr;
    if (!captions) return STREAMS_NOT_SUPPORTED;
    ancillary->SetType64(StreamsDataAncillary::Captions, kNoCaption);

    // The frame's time picks the sample; a sample that spans several frames
    // holds one byte pair per frame in each atom.
    int64_t sample = frame;
    int64_t pair = 0;
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    switch (m_captionTimeline.Locate(frame, timeBase.GetFrameTimeScale(), timeBase.GetFrameDuration(),
                                     captions->mdhd.timeScale, &sample, &pair)) {
    case MovSampleTimeline::kFound: break;
    case MovSampleTimeline::kNoTimeline: break;  // samples follow frames one to one
    case MovSampleTimeline::kOutside: return STREAMS_NOT_SUPPORTED;
    }
    const int64_t size = GetSampleSize(captions, sample);
    if (size < 10 || size > kMaxCaptionSample) return STREAMS_NOT_SUPPORTED;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!ReadCaptionSample(sample, bytes.data(), size)) return STREAMS_NOT_SUPPORTED;

    uint32_t value = kNoCaption;
    for (int64_t at = 0; size - at >= 10;) {
        const uint32_t atomBytes = LoadBe32(&bytes[size_t(at)]);
        const uint32_t type = LoadBe32(&bytes[size_t(at) + 4]);
        if (atomBytes < 8 || atomBytes > size - at) return STREAMS_NOT_SUPPORTED;
        const int64_t pairs = (atomBytes - 8) / 2;
        if (type == kAtomCdat || type == kAtomCdt2) {
            uint32_t bits = kNoPair;
            if (pair >= 0 && pair < pairs) {
                const uint8_t* p = &bytes[size_t(at + 8 + 2 * pair)];
                bits = LoadLe16(p);
            }
            value = type == kAtomCdat ? (value & 0xFFFF0000u) | bits : (value & 0x0000FFFFu) | bits << 16;
        }
        at += atomBytes;
    }
    ancillary->SetType64(StreamsDataAncillary::Captions, value);
    return STREAMS_OK;
}
