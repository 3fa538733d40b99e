// The MOV node's registration, open and close, and track creation.
#include "formats/streamsfilemov.h"

#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "system/mediaformat.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kMovFileTypeFlags = 0x2F;  // write, read, movie, audio, captions
// The sample formats the container carries, little-endian ones as the
// byte-reversed names of the format table.
const uint32_t kAudioFormats[] = {MovCode("sowt"), MovCode("twos"), MovCode("42ni"), MovCode("in24"),
                                  MovCode("23ni"), MovCode("in32"), MovCode("23lf"), MovCode("fl32"),
                                  MovCode("46lf"), MovCode("fl64")};

// Fills the fields that all track kinds share; just the subtype, the flags and the name differ
// between callers.
void SetHandler(MovHandlerRecord& h, uint32_t subtype, uint32_t flags, const char* name) {
    h.versionFlags = 0;
    h.componentType = MovCode("mhlr");
    h.componentSubtype = subtype;
    h.manufacturer = MovCode("appl");
    h.flags = flags;
    h.flagsMask[0] = 0;
    h.flagsMask[1] = 1;
    h.flagsMask[2] = 0;
    h.flagsMask[3] = 0;
    h.name = name;
}

// The general media header of timecode and caption tracks.
void SetGeneralHeader(MovTrack& t) {
    t.gmin.versionFlags = 0;
    t.gmin.graphicsMode = 0x0024;
    for (uint16_t& c : t.gmin.opColor) c = 0xFFFF;
    t.gmin.balance = 0;
}

}  // namespace

void StreamsFileMov::SetFieldOrder(MovSampleDescription& d, int64_t fieldOrder) {
    const bool lower = fieldOrder == kScanLowerFieldFirst;
    const bool upper = fieldOrder == kScanUpperFieldFirst;
    // The condition covers both tests, as || binds tighter than the ?: operator: either field
    // order gives two fields, anything else one.
    d.fieldCount = lower || upper ? 2 : 1;
    d.fieldOrdering = lower ? 6 : upper ? 1 : 0;
}

StreamsFileMov::StreamsFileMov() : m_movie(new MovMovie) { SetName("StreamsFileMov"); }

void StreamsFileMov::AddCapabilities() {
    AppendFileType("mov", "MOV File", kMovFileTypeFlags, nullptr);
    AppendToolkit("QOV MOV File Parser");
    // The container stores whatever the codec produced.
    AppendFormat(true, "mov", MovCode("CONT"));
    AppendFormats(false, "mov", kAudioFormats, int(sizeof kAudioFormats / sizeof kAudioFormats[0]));
}

// The qualified call names this class's Close explicitly. The answer is dropped here, so a caller
// who must know whether the capture was finished has to call Close itself.
StreamsFileMov::~StreamsFileMov() { StreamsFileMov::Close(); }

int StreamsFileMov::Open() { return OpenSequence(false); }

// The order matters: CloseWrite needs the tracks and the first error, and ResetState wipes both,
// so the result is taken before it.
int StreamsFileMov::Close() {
    if (!m_isOpen) return STREAMS_WAS_NOT_OPEN;
    int result = STREAMS_OK;
    if (!m_readMode) {
        // A file whose "moov" could not be written is not a finished capture.
        result = CloseWrite();
    } else {
        CloseRead();
    }
    ResetState();
    m_isOpen = false;
    m_isReady = false;
    StreamsLib::Close();
    return result;
}

int StreamsFileMov::CloseRead() { return STREAMS_OK; }

// Destroys the tracks and the movie record, so pointers handed out earlier by GetTrack, FindTrack,
// GetMovie or the Add methods are dead afterwards. A fresh, empty movie record takes the old one's
// place for the next open.
void StreamsFileMov::ResetState() {
    for (std::unique_ptr<MovTrack>& t : m_tracks) t.reset();
    m_trackCount = 0;
    m_movie.reset(new (std::nothrow) MovMovie);
    m_readMode = false;
    m_writeMode = false;
    m_mediaEnd = 0;
    m_firstError = STREAMS_OK;
    m_tailDirty = false;
    m_positionLost = false;
    m_haveStartTimecode = false;
    m_startTimecode = 0;
    m_startDropFrame = false;
    m_haveAudioFormat = false;
    m_audioFormat = QOVAudioBase();
}

MovTrack* StreamsFileMov::GetTrack(int i) const {
    // Slots at or past m_trackCount are refused as well as negative ones.
    return i >= 0 && i < m_trackCount ? m_tracks[i].get() : nullptr;
}

MovTrack* StreamsFileMov::FindTrack(int n, uint32_t kind) const {
    for (int i = 0; i < m_trackCount; ++i) {
        // The countdown runs just on tracks of the wanted kind, because && stops before it
        // otherwise. With video, timecode, sound, sound in the slots, n = 1 for sound drops to 0
        // at slot 2 and returns slot 3.
        if (m_tracks[i] && m_tracks[i]->kind == kind && n-- == 0) return m_tracks[i].get();
    }
    return nullptr;
}

int StreamsFileMov::CountTracks(uint32_t kind) const {
    int count = 0;
    for (int i = 0; i < m_trackCount; ++i) count += m_tracks[i] && m_tracks[i]->kind == kind ? 1 : 0;
    return count;
}

// Takes a slot only once the track has been allocated, so a null answer leaves the table
// unchanged. The track is registered on return, and a FindTrack made while its caller is still
// filling it already sees it.
MovTrack* StreamsFileMov::NewTrack(uint32_t kind) {
    if (m_trackCount >= kMaxTracks) return nullptr;
    std::unique_ptr<MovTrack> track(new (std::nothrow) MovTrack);
    if (!track) return nullptr;
    MovTrack& t = *track;
    t.kind = kind;
    t.tkhd.versionFlags = 0x0000000F;
    // Ids start at 1, as QuickTime reserves 0, so the id is the slot number plus one.
    t.tkhd.trackId = uint32_t(m_trackCount + 1);
    t.tkhd.creationTime = t.tkhd.modificationTime = uint64_t(GetCreationTime1904());
    t.mdhd.creationTime = t.mdhd.modificationTime = uint64_t(GetCreationTime1904());
    MovSetIdentityMatrix(t.tkhd.matrix);
    // Ownership moves into the slot but the object stays where it is, so the reference t is still
    // good for the return.
    m_tracks[m_trackCount++] = std::move(track);
    return &t;
}

void StreamsFileMov::SetMovieHeader(const QOVTimeBase& timeBase) {
    MovMovie& m = *m_movie;
    m.creationTime = m.modificationTime = uint64_t(GetCreationTime1904());
    // The movie durations already counted are in the video's time scale: a
    // later track of another rate must not change their unit.
    if (m.timeScale == 0 || !FindTrack(0, kMovKindVideo)) m.timeScale = uint32_t(timeBase.GetFrameTimeScale());
    // Fixed-point values of 1.0: the rate has 16 fraction bits, the volume 8.
    m.preferredRate = 0x00010000;
    m.preferredVolume = 0x0100;
}

MovTrack* StreamsFileMov::AddVideoTrack(StreamsData* frame) {
    MovTrack* t = NewTrack(kMovKindVideo);
    if (!t) return nullptr;
    const QOVTimeBase timeBase = frame->GetTypeTimeBase(StreamsDataVideoImage::FrameRate);
    const uint32_t width = uint32_t(frame->GetType64(StreamsDataVideoImage::Width));
    const uint32_t height = uint32_t(frame->GetType64(StreamsDataVideoImage::Height));
    t->tkhd.layer = 1;
    // Track sizes are 16.16 fixed point: 1920 becomes 0x07800000.
    t->tkhd.width = width << 16;
    t->tkhd.height = height << 16;
    t->mdhd.timeScale = uint32_t(timeBase.GetFrameTimeScale());
    SetHandler(t->handler, kMovKindVideo, 0, "Apple Video Media Handler");
    t->vmhd.versionFlags = 0x00000001;
    t->vmhd.graphicsMode = 0x0040;
    for (uint16_t& c : t->vmhd.opColor) c = 0x8000;

    MovSampleDescription& d = t->sampleDescription;
    const uint32_t format = uint32_t(frame->GetType64(StreamsDataVideoImage::PixelFormat));
    // This one format is recorded under a number instead of its character code; every other keeps
    // its own code.
    d.dataFormat = format == MovCode("rgb ") ? 0x00000018 : format;
    d.dataReferenceIndex = 1;
    d.vendor = MovCode("QOVv");
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.horizontalResolution = d.verticalResolution = 0x00480000;
    d.frameCount = 1;
    // Looked up by the frame's own code, not by the dataFormat stored above, which may have been
    // replaced.
    const StreamsFourcc row(format);
    char name[64] = "";
    // The name is stored as a length byte followed by its characters, so at most 31 fit in 32
    // bytes. A longer name is left out, not cut.
    if (row.IsKnown() && row.GetDescription(name, sizeof name) && std::strlen(name) < 32) {
        d.compressorName[0] = uint8_t(std::strlen(name));
        std::memcpy(d.compressorName + 1, name, std::strlen(name));
    }
    // A format without a known bit depth is described as 24 bits.
    d.depth = uint16_t(row.GetBitsPerPixel() != 0 ? row.GetBitsPerPixel() : 24);
    d.colorTableId = 0xFFFF;
    SetFieldOrder(d, m_media.GetType64(StreamsDataMedia::FieldOrder));
    const StreamsRect aspect = m_media.GetTypeRect(StreamsDataMedia::PixelAspect);
    // The aspect travels as a rectangle whose width and height are the two terms of the ratio, so
    // square pixels are 1 and 1.
    d.paspHorizontal = uint32_t(aspect.GetWidth());
    d.paspVertical = uint32_t(aspect.GetHeight());

    // The table begins with one entry that counts no samples and has no duration yet.
    t->timeToSample.assign(1, MovTimeToSample{0, 0});
    t->sampleToChunk.assign(1, MovSampleToChunk{1, 1, 1});
    SetMovieHeader(timeBase);
    // NewTrack has already registered this track, so SetMovieHeader finds a video track and keeps
    // a time scale set earlier, for instance by captions. The video's own scale therefore has to
    // be put in here.
    m_movie->timeScale = t->mdhd.timeScale;
    return t;
}

MovTrack* StreamsFileMov::AddTimecodeTrack(StreamsData* frame) {
    MovTrack* t = NewTrack(kMovKindTimecode);
    if (!t) return nullptr;
    const QOVTimeBase timeBase = frame->GetTypeTimeBase(StreamsDataVideoImage::FrameRate);
    t->tkhd.width = uint32_t(frame->GetType64(StreamsDataVideoImage::Width)) << 16;
    t->tkhd.height = uint32_t(frame->GetType64(StreamsDataVideoImage::Height)) << 16;
    t->mdhd.timeScale = uint32_t(timeBase.GetFrameTimeScale());
    SetHandler(t->handler, kMovKindTimecode, 0x00000001, "Time Code Media Handler");
    SetGeneralHeader(*t);
    t->tcmi.textSize = 12;
    for (uint16_t& c : t->tcmi.textColor) c = 0xFFFF;
    t->tcmi.fontName = "System";

    MovTimecodeDescription tc;
    tc.flags = frame->GetType64(StreamsDataVideoImage::DropFrame) != 0 ? 0x00000001 : 0;
    tc.timeScale = uint32_t(timeBase.GetFrameTimeScale());
    tc.frameDuration = uint32_t(timeBase.GetFrameDuration());
    // Rounds the rate to the nearest whole frame count: 30000 / 1001 gives (30000 + 500) / 1001 =
    // 30, where plain division would give 29. The 64-bit sum cannot overflow, and a zero duration
    // gives 0 instead of a division by zero.
    tc.numberOfFrames =
        tc.frameDuration == 0 ? 0 : uint8_t((uint64_t(tc.timeScale) + tc.frameDuration / 2) / tc.frameDuration);
    tc.name = "Untitled";
    t->timecodeDescriptions.push_back(tc);
    t->sampleDescription.dataFormat = kMovKindTimecode;
    t->sampleDescription.dataReferenceIndex = 1;

    // A QuickTime timecode sample is one 32-bit frame number, hence four bytes for the track's
    // single sample.
    t->sampleSizes.fixedSize = 4;
    t->sampleSizes.sizes.assign(1, 0);
    t->timeToSample.assign(1, MovTimeToSample{0, 0});
    t->sampleToChunk.assign(1, MovSampleToChunk{1, 1, 1});
    t->singleSample = true;
    SetMovieHeader(timeBase);
    return t;
}

MovTrack* StreamsFileMov::AddSoundTrack(StreamsData* firstAudio, int channels) {
    MovTrack* t = NewTrack(kMovKindSound);
    if (!t) return nullptr;
    const QOVAudioBase audio = firstAudio->GetTypeAudioBase(StreamsDataBlip::Audio);
    const int bytes = audio.GetBytesPerSample();
    t->tkhd.volume = 0x0100;
    // One tick is one sample period, so times and durations in this track are plain sample counts.
    t->mdhd.timeScale = audio.GetSampleRate();
    SetHandler(t->handler, kMovKindSound, 0, "Apple Sound Media Handler");

    MovSampleDescription& d = t->sampleDescription;
    StreamsFourcc row;
    row.SetAudio(bytes, audio.GetBigEndian(), audio.GetFloat());
    // Little-endian samples other than 16-bit carry the big-endian code,
    // flagged little-endian by "enda".
    uint32_t format = row.GetFourcc();
    // For 24-bit little-endian samples the lookup gives "42ni" and this replaces it with "in24";
    // 16-bit ones keep "sowt".
    if (!audio.GetBigEndian() && bytes != 2) {
        StreamsFourcc bigEndian;
        bigEndian.SetAudio(bytes, 1, audio.GetFloat());
        format = bigEndian.GetFourcc();
    }
    d.dataFormat = format;
    d.frmaFormat = format;
    d.byteOrder = audio.GetBigEndian() ? 1 : 2;
    d.dataReferenceIndex = 1;
    d.version = 1;
    d.channels = uint16_t(channels);
    // Stays 16 at every sample width; the real width is given by bytesPerSample, among the fields
    // that version 1 adds.
    d.sampleSize = 16;
    d.compressionId = 0xFFFF;
    // 16.16 fixed point, shifted in 64 bits before narrowing: 48000 becomes 0xBB800000.
    d.sampleRate = uint32_t(uint64_t(audio.GetSampleRate()) << 16);
    d.samplesPerPacket = 1;
    d.bytesPerPacket = uint32_t(bytes);
    // A frame covers all channels while a packet covers one: 24-bit stereo has 3 bytes per packet
    // and 6 per frame.
    d.bytesPerFrame = uint32_t(channels * bytes);
    d.bytesPerSample = uint32_t(bytes);

    // The size table records a nominal 1 per sample; the true byte counts are those of the
    // description above.
    t->sampleSizes.fixedSize = 1;
    t->sampleSizes.sizes.assign(1, 0);
    // No samples yet, each to last one tick, which matches the time scale taken from the sample
    // rate.
    t->timeToSample.assign(1, MovTimeToSample{0, 1});
    return t;
}

MovTrack* StreamsFileMov::AddCaptionTrack(bool cea708) {
    MovTrack* t = NewTrack(kMovKindCaptions);
    if (!t) return nullptr;
    // The caption samples last one video frame each: with a video track they
    // count in its time scale, else in the media description's.
    const MovTrack* video = FindTrack(0, kMovKindVideo);
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    // The caption area is a fixed 640 x 480 in 16.16 form, whatever the size of the video.
    t->tkhd.width = 640u << 16;
    t->tkhd.height = 480u << 16;
    // The scale is copied when the track is made, so a video track created later does not change
    // it.
    t->mdhd.timeScale = video ? video->mdhd.timeScale : uint32_t(timeBase.GetFrameTimeScale());
    SetHandler(t->handler, kMovKindCaptions, 0x10000001, "Apple Closed Caption Media Handler");
    SetGeneralHeader(*t);
    t->cea708 = cea708;
    t->sampleDescription.dataFormat = cea708 ? MovCode("c708") : MovCode("c608");
    t->sampleDescription.dataReferenceIndex = 1;
    t->timeToSample.assign(1, MovTimeToSample{0, 0});
    // A placeholder that the first chunk's entry replaces.
    t->sampleToChunk.assign(1, MovSampleToChunk{1, 1, 1});
    // With a video track present and the movie's scale set, this leaves that scale alone; without
    // one the movie takes the media description's rate, the same as this track.
    SetMovieHeader(timeBase);
    return t;
}
