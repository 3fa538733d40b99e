/*
 * Reads and writes MOV files by passing every container operation to the DynlibQt layer and
 * translating between its tracks and samples and the node's media, image and blip records. Opening
 * for reading scans the tracks once into m_media, m_videoTrack and the sound track lists, and Read
 * then turns a frame number into a media time against that state. Opening for writing creates the
 * tracks from m_media; Write appends images at once but queues blips, which FlushAudio rearranges
 * into one interleaved run per track. Close must run CloseWrite before Release, because Release
 * throws away queued audio and disposes of the movie without finishing it.
 */
#include "formats/streamsfileqt.h"

#include "streams/dynlib/dynlibqt.h"
#include "streams/dynlib/toolkitavailability.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"
#include "system/widetext.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Each code stands beside its byte-reversed spelling, so both byte orders of a sample format are
// listed.
const uint32_t kAudioFormats[] = {
    StreamsFourccCode("sowt"), StreamsFourccCode("twos"), StreamsFourccCode("42ni"), StreamsFourccCode("in24"),
    StreamsFourccCode("23ni"), StreamsFourccCode("in32"), StreamsFourccCode("23lf"), StreamsFourccCode("fl32"),
    StreamsFourccCode("46lf"), StreamsFourccCode("fl64"),
};

// The fixed part of a video description; ParseExtensions starts walking at this offset, and
// shorter descriptions are not accepted as video.
constexpr size_t kImageDescriptionBytes = sizeof(QtImageDescription);
// A 4-byte size followed by a 4-byte type. The size counts these 8 bytes too.
constexpr size_t kExtensionHeaderBytes = 8;

// A handle of the layer's, given back however the call went.
class LayerHandle {
public:
    // The handle may come back null, so callers test Get() before passing it on or calling
    // Bytes().
    explicit LayerHandle(DynlibQt* qt) : m_qt(qt), m_handle(qt->NewHandle(0)) {}
    ~LayerHandle() {
        if (m_handle) m_qt->DisposeHandle(m_handle);
    }
    // A copy would dispose of the same handle a second time.
    LayerHandle(const LayerHandle&) = delete;
    LayerHandle& operator=(const LayerHandle&) = delete;
    QtHandle Get() const { return m_handle; }
    // Copies the contents out, so the result outlives the handle. A null pointer or a size of zero
    // or less gives an empty vector, which then fails the callers' minimum-size tests.
    std::vector<uint8_t> Bytes() const {
        const int32_t size = m_qt->GetHandleSize(m_handle);
        const uint8_t* bytes = static_cast<const uint8_t*>(m_qt->HandleBytes(m_handle));
        return bytes && size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }

private:
    // Borrowed: the layer has to outlive this object, since the destructor calls into it.
    DynlibQt* m_qt;
    QtHandle m_handle;
};

}  // namespace

StreamsFileQt::StreamsFileQt() { SetName("StreamsFileQt"); }

// Registers nothing without the layer, using the same test as Open, so the type is not offered
// where opening would be refused.
void StreamsFileQt::AddCapabilities() {
    if (!IsAvailable()) return;
    AppendFileType("mov", "MOV File", kFileTypeFlags, nullptr);
    AppendToolkit("QuickTime MOV File Parser");
    AppendFormat(true, "mov", StreamsFourccCode("CONT"));
    AppendFormats(false, "mov", kAudioFormats, int(sizeof kAudioFormats / sizeof kAudioFormats[0]));
    m_features.SetTypePathN(StreamsDataMediaFeatures::Info, StreamsPath("QuickTime library found"), 0);
}

// Closing has to happen here: once the base destructor runs, virtual calls no longer reach this
// class and its members are gone. The extra Release covers a movie held while m_isOpen is false,
// and does no harm after Close because m_movie is null by then.
StreamsFileQt::~StreamsFileQt() {
    if (m_isOpen) Close();
    Release();
}

bool StreamsFileQt::IsAvailable() {
    DynlibQt* qt = StreamsQtInitForFiles().Layer();
    return qt && qt->HasMovieCalls();
}

// A relative path is resolved against the working directory at the time of the call: "a.mov" in
// /tmp becomes "/tmp/a.mov". The result is empty when no path is set or getcwd fails, and both
// OpenRead and OpenWrite treat that as a failure.
std::string StreamsFileQt::AbsolutePath() {
    const std::string path = QOVUtf8FromWide(m_file.GetTypePath(StreamsDataFile::Path).GetWide());
    if (path.empty() || path[0] == '/') return path;
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return std::string();
    return std::string(folder) + "/" + path;
}

// Returns the per-movie state to "nothing open" and can be called repeatedly. It does not finish a
// movie or write queued blips; CloseWrite has to come first for that. m_monoTracks and
// m_frameDuration keep their old values and mean nothing until an open sets them again.
void StreamsFileQt::Release() {
    if (m_qt && m_movie) m_qt->DisposeMovie(m_movie);
    m_movie = nullptr;
    m_writing = false;
    m_videoTrack = -1;
    m_soundTracks.clear();
    m_trackChannels.clear();
    m_videoDescription.clear();
    m_pendingAudio.clear();
}

int StreamsFileQt::Open() {
    if (m_isOpen) return STREAMS_ALREADY;
    if (!IsAvailable()) return STREAMS_NOT_SUPPORTED;
    m_qt = StreamsQtInitForFiles().Layer();
    const int result = OpenSequence(false);
    // A failed open can leave a movie, some tracks and m_writing set, so all of it is undone
    // before the result goes back.
    if (result != STREAMS_OK) Release();
    return result;
}

int StreamsFileQt::Close() {
    if (!m_isOpen) return STREAMS_WAS_NOT_OPEN;
    // CloseWrite still needs the movie, the track lists and the queued blips, all of which Release
    // drops.
    const int finished = m_writing ? CloseWrite() : STREAMS_OK;
    Release();
    const int result = StreamsFile::Close();
    m_isOpen = false;
    // A failure to complete the movie outranks the base class's result, since it tells the caller
    // that the file is not usable.
    return finished != STREAMS_OK ? finished : result;
}

// ---- reading ----

int StreamsFileQt::OpenRead() {
    const std::string path = AbsolutePath();
    if (path.empty() || m_qt->OpenMovie(path.c_str(), &m_movie) != kQtOk) {
        Log("QuickTime: the movie cannot be read\n");
        return STREAMS_BAD_DATA;
    }
    QOVAudioBase audio;
    uint32_t audioFourcc = 0;
    int channels = 0;
    const int32_t tracks = m_qt->CountTracks(m_movie);
    // A track that cannot be queried or does not fit is passed over rather than failing the open;
    // only a movie with no usable track at all is an error.
    for (int32_t t = 0; t < tracks; ++t) {
        QtTrackInfo info;
        if (m_qt->GetTrackInfo(m_movie, t, &info) != kQtOk) continue;
        LayerHandle description(m_qt);
        if (!description.Get() || m_qt->GetTrackDescription(m_movie, t, description.Get()) != kQtOk) continue;
        const std::vector<uint8_t> bytes = description.Bytes();
        // The m_videoTrack test keeps the first match only. Positive counts make the division
        // below valid, and the size test keeps the memcpy inside the description.
        if (info.mediaType == kQtVideoMedia && m_videoTrack < 0 && info.sampleCount > 0 && info.timeScale > 0 &&
            info.duration > 0 && bytes.size() >= kImageDescriptionBytes) {
            QtImageDescription d;
            std::memcpy(&d, bytes.data(), sizeof d);
            m_videoTrack = t;
            m_videoDescription = bytes;
            // The mean sample duration, used for every frame: 100100 units over 100 samples give
            // 1001. The floor of 1 keeps it from becoming zero when there are more samples than
            // time units.
            m_frameDuration = std::max<int64_t>(1, info.duration / info.sampleCount);
            m_media.SetType64(StreamsDataMedia::Frames, info.sampleCount);
            m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(info.timeScale, m_frameDuration));
            m_media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, d.width, d.height));
            m_media.SetType64(StreamsDataMedia::VideoFormat, d.codecType);
            m_media.SetType64(StreamsDataMedia::RowBytes, StreamsFourcc(d.codecType).GetRowBytes(d.width));
            // Square pixels and field order 0 are defaults and must be set before ParseExtensions,
            // which overrides them only if the description carries the matching extension.
            m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 1, 1));
            m_media.SetType64(StreamsDataMedia::FieldOrder, 0);
            ParseExtensions();
        } else if (info.mediaType == kQtSoundMedia && int(m_soundTracks.size()) < kMaxSoundTracks &&
                   bytes.size() >= sizeof(QtSoundDescription)) {
            QtSoundDescription d;
            std::memcpy(&d, bytes.data(), sizeof d);
            // Samples are moved as whole bytes, so 24 bits pass as 3 bytes while 20 bits are left
            // out.
            if (d.format != kQtLinearPcm || d.channels <= 0 || d.bitsPerChannel % 8 != 0 || d.sampleRate <= 0) continue;
            const int bytesPerSample = d.bitsPerChannel / 8;
            const bool bigEndian = (d.formatFlags & kQtPcmBigEndian) != 0;
            const bool isFloat = (d.formatFlags & kQtPcmFloat) != 0;
            // The first accepted track fixes the format for the whole movie. Its channel count
            // stays 0 here and is filled in after the loop, when the sum over all tracks is known.
            if (m_soundTracks.empty()) {
                audio = QOVAudioBase(uint32_t(d.sampleRate), bytesPerSample, 0, bigEndian, isFloat, 0);
                StreamsFourcc code;
                audioFourcc = code.SetAudio(bytesPerSample, bigEndian, isFloat);
            } else if (audio.GetBytesPerSample() != bytesPerSample || audio.GetBigEndian() != int(bigEndian) ||
                       audio.GetFloat() != int(isFloat) || audio.GetSampleRate() != uint32_t(d.sampleRate)) {
                // One audio format serves every channel: a track of another
                // is left out.
                continue;
            }
            // The two lists run in parallel: entry t of one belongs to entry t of the other. Their
            // order is also the channel order ReadSound produces, so a stereo track followed by a
            // mono one gives channels 0 and 1, then 2.
            m_soundTracks.push_back(t);
            m_trackChannels.push_back(d.channels);
            channels += d.channels;
        }
    }
    if (m_videoTrack < 0 && m_soundTracks.empty()) {
        Log("QuickTime: the movie holds no track that can be read\n");
        return STREAMS_BAD_DATA;
    }
    if (channels > 0) {
        audio.SetChannels(channels);
        m_media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
        m_media.SetType64(StreamsDataMedia::AudioFormat, audioFourcc);
    }
    int64_t timecode = 0;
    int32_t dropFrame = 0;
    if (m_qt->GetMovieTimecode(m_movie, &timecode, &dropFrame) == kQtOk) {
        m_media.SetType64(StreamsDataMedia::Timecode, timecode);
        m_media.SetType64(StreamsDataMedia::DropFrame, dropFrame);
    }
    return STREAMS_OK;
}

// Walks the size-and-type records behind the fixed description and takes field order and pixel
// aspect from them. Sizes, types and spacings are big-endian, unlike the fixed part, which
// OpenRead copies as it stands.
void StreamsFileQt::ParseExtensions() {
    size_t at = kImageDescriptionBytes;
    const std::vector<uint8_t>& d = m_videoDescription;
    while (at + kExtensionHeaderBytes <= d.size()) {
        const uint32_t size = LoadBe32(&d[at]);
        const uint32_t type = LoadBe32(&d[at + 4]);
        // A size below 8 would stall the walk or make length wrap around, and one beyond the
        // remaining bytes would read outside the vector. Either ends the walk and keeps what was
        // found so far.
        if (size < kExtensionHeaderBytes || size > d.size() - at) break;
        const uint8_t* payload = &d[at + kExtensionHeaderBytes];
        const size_t length = size - kExtensionHeaderBytes;
        if (type == kQtFieldsExtension && length >= 2) {
            const int detail = payload[1];
            // Anything but two fields gives 0. With two fields, detail 6 or 9 gives 2 and every
            // other detail gives 1.
            const int64_t order = payload[0] != 2 ? 0 : (detail == 6 || detail == 9 ? 2 : 1);
            m_media.SetType64(StreamsDataMedia::FieldOrder, order);
            if (GetVerbose()) Log("Image Description Extension : fiel Fields: %d Detail: %d\n", payload[0], detail);
        } else if (type == kQtPixelAspectExtension && length >= 8) {
            const uint32_t h = LoadBe32(payload);
            const uint32_t v = LoadBe32(payload + 4);
            // Both values are unsigned in the file but go into an int rectangle, so zero and
            // anything above INT_MAX leave the square default in place.
            if (h > 0 && v > 0 && h <= INT_MAX && v <= INT_MAX) {
                m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, int(h), int(v)));
            }
            if (GetVerbose()) Log("Image Description Extension : pasp H Spacing: %u V Spacing: %u\n", h, v);
        }
        at += size;
    }
}

int StreamsFileQt::Read(StreamsData* record) {
    // A movie being written cannot be read back through the same node.
    if (!m_movie || m_writing) return STREAMS_NOT_SUPPORTED;
    if (IsRecord(record, "StreamsDataVideoImage")) return ReadVideo(static_cast<StreamsDataVideoImage*>(record));
    if (IsRecord(record, "StreamsDataBlip")) return ReadSound(static_cast<StreamsDataBlip*>(record));
    return STREAMS_NOT_SUPPORTED;
}

int StreamsFileQt::ReadVideo(StreamsDataVideoImage* image) {
    // The frame number is the caller's request, so it is held across Stamp and put back
    // afterwards.
    const int64_t n = image->GetType64(StreamsDataVideoImage::Frame);
    image->Stamp();
    image->SetType64(StreamsDataVideoImage::Frame, n);
    if (m_videoTrack < 0) return STREAMS_NOT_SUPPORTED;
    if (n < 0 || n >= m_media.GetType64(StreamsDataMedia::Frames)) return STREAMS_OUT_OF_RANGE;
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    image->SetType64(StreamsDataVideoImage::Width, m_media.GetType64(StreamsDataMedia::Width));
    image->SetType64(StreamsDataVideoImage::Height, m_media.GetType64(StreamsDataMedia::Height));
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, m_media.GetTypeRect(StreamsDataMedia::PixelAspect));
    image->SetType64(StreamsDataVideoImage::FieldOrder, m_media.GetType64(StreamsDataMedia::FieldOrder));
    image->SetType64(StreamsDataVideoImage::PixelFormat, m_media.GetType64(StreamsDataMedia::VideoFormat));
    image->SetType64(StreamsDataVideoImage::RowBytes, m_media.GetType64(StreamsDataMedia::RowBytes));
    image->SetType64(StreamsDataVideoImage::BottomUp, 0);
    image->SetType64(StreamsDataVideoImage::Timecode, m_media.GetType64(StreamsDataMedia::Timecode) + n);
    image->SetType64(StreamsDataVideoImage::DropFrame, m_media.GetType64(StreamsDataMedia::DropFrame) != 0 ? 1 : 0);

    // Media time in the track's own units: frame 10 at a duration of 1001 lies at 10010.
    const int64_t time = n * m_frameDuration;
    int64_t size = 0;
    // The first call passes no buffer and only asks for the size; the second fetches the bytes
    // once the record has room for them.
    if (m_qt->GetMediaSample(m_movie, m_videoTrack, time, nullptr, 0, &size, nullptr) != kQtOk) {
        return STREAMS_FILE_ERROR;
    }
    // An empty sample is not an error: the record goes back with its format fields set and no
    // picture fetched.
    if (size <= 0) return STREAMS_OK;
    if (image->SetType64(StreamsDataVideoImage::Size, size) != STREAMS_OK || !image->GetPicture()) {
        return STREAMS_NO_ROOM;
    }
    if (m_qt->GetMediaSample(m_movie, m_videoTrack, time, image->GetPicture(), size, &size, nullptr) != kQtOk) {
        return STREAMS_FILE_ERROR;
    }
    // The description goes with the sample, so a codec can decode it.
    const int64_t descriptionSize = int64_t(m_videoDescription.size());
    // If the record refuses the side data, the picture is still delivered and the read succeeds.
    if (image->SetType64(StreamsDataVideoImage::SideDataSize, descriptionSize) == STREAMS_OK && descriptionSize > 0) {
        std::memcpy(reinterpret_cast<void*>(image->GetTypePointer(StreamsDataVideoImage::SideData)),
                    m_videoDescription.data(), m_videoDescription.size());
    }
    return STREAMS_OK;
}

// Works out which samples belong to the frame, reads that span from each sound track into
// m_scratch as interleaved samples, and spreads them into consecutive per-channel blocks.
int StreamsFileQt::ReadSound(StreamsDataBlip* blip) {
    const int64_t frame = blip->GetType64(StreamsDataBlip::Position);
    blip->Stamp();
    blip->SetType64(StreamsDataBlip::Position, frame);
    const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    blip->SetTypeAudioBase(StreamsDataBlip::Audio, audio);
    blip->SetTypeTimeBase(StreamsDataBlip::TimeBase, timeBase);
    if (m_soundTracks.empty() || frame < 0) return STREAMS_NOT_SUPPORTED;
    const int bytesPerSample = audio.GetBytesPerSample();
    const int64_t samples = int64_t(audio.GetSamplesForFrame(uint64_t(frame), timeBase));
    // Bytes of one channel. With 1600 samples of 3 bytes and 2 channels, a block is 4800 bytes,
    // the total is 9600 and channel 1 starts at byte 4800.
    const int64_t block = samples * bytesPerSample;
    const int64_t total = block * audio.GetChannels();
    if (blip->SetType64(StreamsDataBlip::Size, total) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* out = blip->GetSamples();
    if (total == 0 || !out) return STREAMS_OK;
    // Whatever the tracks do not fill stays zero, which is how a short or ended track turns
    // silent.
    std::memset(out, 0, size_t(total));
    const int64_t scale = timeBase.GetFrameTimeScale();
    if (scale <= 0) return STREAMS_OK;
    // Start of the frame in samples, rounded down: frame 1 at 1001/30000 and 48000 Hz gives
    // 1601.6, so 1601. The product is formed in 128 bits because frame, duration and rate together
    // could overflow 64.
    const int64_t first = int64_t(__int128(frame) * timeBase.GetFrameDuration() * audio.GetSampleRate() / scale);

    int filled = 0;
    for (size_t t = 0; t < m_soundTracks.size(); ++t) {
        const int c = m_trackChannels[t];
        const int64_t frameBytes = int64_t(c) * bytesPerSample;
        try {
            m_scratch.assign(size_t(samples * frameBytes), 0);
        } catch (const std::bad_alloc&) {
            return STREAMS_NO_ROOM;
        }
        // Goes in as the number of samples wanted and is used afterwards as the number to copy.
        int64_t got = samples;
        int64_t size = 0;
        const int32_t read = m_qt->GetMediaSample(m_movie, m_soundTracks[t], first, m_scratch.data(),
                                                  int64_t(m_scratch.size()), &size, &got);
        // Past a track's end it is silent.
        if (read != kQtOk && read != kQtEndOfMedia) return STREAMS_FILE_ERROR;
        // At the end of the media no sample is taken from scratch, whatever count the call left
        // behind.
        if (read != kQtOk) got = 0;
        // One block per channel, in channel order.
        for (int ch = 0; ch < c; ++ch) {
            // filled counts the channels of the tracks already done, so a mono track after a
            // stereo one writes at 2 * block.
            uint8_t* target = out + int64_t(filled + ch) * block;
            for (int64_t s = 0; s < got; ++s) {
                std::memcpy(target + s * bytesPerSample, m_scratch.data() + s * frameBytes + ch * bytesPerSample,
                            size_t(bytesPerSample));
            }
        }
        filled += c;
    }
    return STREAMS_OK;
}

// ---- writing ----

int StreamsFileQt::OpenWrite() {
    // Set before anything can fail; Open's Release clears it again on an error.
    m_writing = true;
    const std::string path = AbsolutePath();
    const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    const int channels = audio.GetChannels();
    // 5 channels become five mono tracks, 6 become three stereo pairs and 0 gives no sound track.
    // The limit is therefore 32 channels for even counts, while 17 is already too many.
    m_monoTracks = channels % 2 == 1;
    const int trackCount = m_monoTracks ? channels : channels / 2;
    // Tested before CreateMovie, so a refusal for too many channels creates no file.
    if (trackCount > kMaxSoundTracks) {
        Log("QuickTime: %d sound channels need more than %d tracks\n", channels, kMaxSoundTracks);
        return STREAMS_NOT_SUPPORTED;
    }
    if (path.empty() || m_qt->CreateMovie(path.c_str(), &m_movie) != kQtOk) return STREAMS_FILE_ERROR;
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    // Write gives this duration to each image, in the time scale the video track is created with
    // just below.
    m_frameDuration = timeBase.GetFrameDuration();
    if (m_qt->AddVideoTrack(m_movie, uint32_t(m_media.GetType64(StreamsDataMedia::VideoFormat)),
                            int32_t(m_media.GetType64(StreamsDataMedia::Width)),
                            int32_t(m_media.GetType64(StreamsDataMedia::Height)),
                            int32_t(timeBase.GetFrameTimeScale()), int32_t(m_frameDuration), &m_videoTrack) != kQtOk) {
        return STREAMS_REFUSED;
    }
    for (int t = 0; t < trackCount; ++t) {
        QtSoundDescription d;
        std::memset(&d, 0, sizeof d);
        d.size = int32_t(sizeof d);
        d.format = kQtLinearPcm;
        d.version = 2;
        d.channels = m_monoTracks ? 1 : 2;
        d.sampleRate = double(audio.GetSampleRate());
        d.bitsPerChannel = audio.GetBytesPerSample() * 8;
        d.formatFlags = kQtPcmPacked | (audio.GetFloat() ? kQtPcmFloat : kQtPcmSignedInteger) |
                        (audio.GetBigEndian() ? kQtPcmBigEndian : 0);
        // One sample of every channel in the track: 24-bit stereo gives 6.
        d.bytesPerFrame = audio.GetBytesPerSample() * d.channels;
        d.framesPerPacket = 1;
        int32_t track = -1;
        if (m_qt->AddSoundTrack(m_movie, &d, &track) != kQtOk) return STREAMS_REFUSED;
        // Tracks are kept in channel order, because FlushAudio derives the channel numbers from
        // the index in this list.
        m_soundTracks.push_back(track);
        m_trackChannels.push_back(d.channels);
    }
    const int64_t timecode = m_media.GetType64(StreamsDataMedia::Timecode);
    // A start timecode of 0 adds nothing to the movie.
    if (timecode != 0 &&
        m_qt->SetMovieTimecode(m_movie, timecode, m_media.GetType64(StreamsDataMedia::DropFrame) != 0) != kQtOk) {
        return STREAMS_REFUSED;
    }
    return STREAMS_OK;
}

int StreamsFileQt::Write(StreamsData* record) {
    if (!m_movie || !m_writing) return STREAMS_NOT_SUPPORTED;
    if (IsRecord(record, "StreamsDataVideoImage")) {
        auto* image = static_cast<StreamsDataVideoImage*>(record);
        const int64_t size = image->GetType64(StreamsDataVideoImage::Size);
        if (!image->GetPicture() || size <= 0 ||
            image->GetType64(StreamsDataVideoImage::PixelFormat) != m_media.GetType64(StreamsDataMedia::VideoFormat)) {
            return STREAMS_NOT_SUPPORTED;
        }
        // Appends one sample of one frame's duration. The image's own frame number is not
        // consulted, so pictures land in the order they are written.
        return m_qt->AddMediaSample(m_movie, m_videoTrack, image->GetPicture(), size, m_frameDuration, 1, 0) == kQtOk
                   ? STREAMS_OK
                   : STREAMS_NOT_SUPPORTED;
    }
    if (IsRecord(record, "StreamsDataBlip")) {
        // The blip is needed after this call returns, so the queue owns its own record instead of
        // keeping the caller's pointer.
        std::unique_ptr<StreamsDataBlip> copy(new (std::nothrow)
                                                  StreamsDataBlip(*static_cast<StreamsDataBlip*>(record)));
        if (!copy) return STREAMS_NO_ROOM;
        m_pendingAudio.push_back(std::move(copy));
        // With 40 blips, the 16th and 32nd calls write and CloseWrite handles the last 8. An error
        // returned here therefore concerns the whole batch, not just this blip.
        return m_pendingAudio.size() >= kPendingBlips ? FlushAudio() : STREAMS_OK;
    }
    return STREAMS_NOT_SUPPORTED;
}

// Goes through the queued blips once per track, gathering that track's channels into m_scratch as
// interleaved samples and adding them in a single call. The queue is emptied whatever the result,
// so a refused batch is not tried again.
int StreamsFileQt::FlushAudio() {
    if (m_pendingAudio.empty() || m_soundTracks.empty()) {
        m_pendingAudio.clear();
        return STREAMS_OK;
    }
    const int perTrack = m_monoTracks ? 1 : 2;
    const QOVAudioBase media = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    const int bytesPerSample = media.GetBytesPerSample();
    int result = STREAMS_OK;
    for (size_t t = 0; t < m_soundTracks.size() && result == STREAMS_OK; ++t) {
        m_scratch.clear();
        int64_t samples = 0;
        for (const auto& blip : m_pendingAudio) {
            const QOVAudioBase audio = blip->GetTypeAudioBase(StreamsDataBlip::Audio);
            const int channels = audio.GetChannels();
            const int64_t frameBytes = int64_t(channels) * bytesPerSample;
            // The copy below assumes the media's sample width, so a blip of another width adds
            // nothing to the run.
            if (channels <= 0 || audio.GetBytesPerSample() != bytesPerSample || frameBytes <= 0) continue;
            // Whole frames only; trailing bytes that do not make up a full frame are ignored.
            const int64_t count = blip->GetSamplesSize() / frameBytes;
            const uint8_t* in = blip->GetSamples();
            if (!in || count <= 0) continue;
            const bool interleaved = blip->GetType64(StreamsDataBlip::Interleaved) != 0;
            const size_t start = m_scratch.size();
            // The new part is zeroed, so a channel the blip lacks becomes silence of the same
            // length. A 2-channel blip in a 4-channel movie still advances the second pair, which
            // keeps the tracks in step.
            m_scratch.resize(start + size_t(count * perTrack * bytesPerSample), 0);
            uint8_t* out = m_scratch.data() + start;
            for (int k = 0; k < perTrack; ++k) {
                // Track 1 of a stereo layout takes channels 2 and 3; in a mono layout it takes
                // channel 1.
                const int channel = int(t) * perTrack + k;
                if (channel >= channels) continue;
                for (int64_t s = 0; s < count; ++s) {
                    // For sample 5 of channel 1, with 2 channels, 2-byte samples and a count of
                    // 100, interleaved input is read at byte 5 * 4 + 2 = 22 and block input at
                    // (100 + 5) * 2 = 210.
                    const uint8_t* from = interleaved ? in + s * frameBytes + channel * bytesPerSample
                                                      : in + (channel * count + s) * bytesPerSample;
                    std::memcpy(out + (s * perTrack + k) * bytesPerSample, from, size_t(bytesPerSample));
                }
            }
            samples += count;
        }
        // Each sample lasts one unit because a sound track's time scale is its sample rate; the
        // run is passed as that many samples of duration 1.
        if (samples > 0 && m_qt->AddMediaSample(m_movie, m_soundTracks[t], m_scratch.data(),
                                                int64_t(m_scratch.size()), 1, samples, 0) != kQtOk) {
            result = STREAMS_REFUSED;
        }
    }
    m_pendingAudio.clear();
    return result;
}

int StreamsFileQt::CloseWrite() {
    // Makes a repeated call harmless, since the first one clears m_movie.
    if (!m_movie || !m_writing) return STREAMS_OK;
    const int flushed = FlushAudio();
    // Finishing is attempted even after a failed flush, so what was already added can still become
    // a complete movie. If both steps fail, the finishing error is the one reported.
    const int32_t finished = m_qt->FinishMovie(m_movie);
    m_qt->DisposeMovie(m_movie);
    // Cleared so that the Release that follows does not dispose of the movie twice.
    m_movie = nullptr;
    if (finished != kQtOk) {
        Log("QuickTime: the movie could not be finished\n");
        return STREAMS_FILE_ERROR;
    }
    return flushed;
}
