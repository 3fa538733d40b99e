// The QuickTime layer's movie side, on libavformat: a movie read is FFmpeg's
// demuxing of the file (sample sizes, offsets and times from its index, or
// from one pass over the packets where the index does not cover a track, as
// in a fragmented file), its samples read straight from the file; a movie
// written goes through FFmpeg's MOV muxer. Only the local file named is
// opened. Video tracks are the first video stream; sound tracks are the
// linear PCM streams; the movie's timecode is its start timecode.
#include "codeclibs/qt/qtlayer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/timecode.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// One stored chunk of a track as GetMediaSample looks it up: where its bytes lie in the file, when
// it starts, and how much it holds. A sound entry usually covers many sample frames, while a video
// entry is one picture.
struct Sample {
    // Absolute byte offset in the file, since ReadAt hands it straight to pread.
    int64_t position;
    int64_t size;
    int64_t time;   // decode time in the track's time scale
    int64_t count;  // sample frames it holds (sound), 1 for video
};

// One track the layer offers. When reading, OpenForReading fills samples and description; when
// writing, both stay empty and only nextTime advances.
struct Track {
    // Index into the format's streams. It can differ from the track number callers use, because
    // streams that are neither the first video nor linear PCM get no Track.
    int stream;
    uint32_t mediaType;
    int32_t timeScale;
    // In units of timeScale. It stays 0 for a movie being written.
    int64_t duration;
    // Bytes of one sample frame over all channels, such as 4 for 16-bit stereo. It stays 0 for
    // video, so code must check mediaType before dividing by it.
    int64_t bytesPerFrame;  // sound
    std::vector<Sample> samples;
    std::vector<uint8_t> description;
    int32_t width;
    int32_t height;
    // Writing: the next sample's time.
    int64_t nextTime;
};

// FFmpeg keeps a tag's first character in the lowest byte, while these codes keep it in the
// highest. "avc1" is 0x31637661 as a tag and 0x61766331 here. The swap is its own inverse, and
// AddVideoTrack uses it in the other direction.
uint32_t CodeOfTag(uint32_t tag) { return __builtin_bswap32(tag); }

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The field detail FFmpeg writes for each order, read back the same way.
int FieldDetail(AVFieldOrder order) {
    // Progressive and unknown orders both fall to 0, which BuildVideoDescription then describes as
    // a single field.
    switch (order) {
    case AV_FIELD_TT: return 9;
    case AV_FIELD_BB: return 14;
    case AV_FIELD_TB: return 6;
    case AV_FIELD_BT: return 1;
    default: return 0;
    }
}

struct PcmCodec {
    AVCodecID id;
    int bytes;
    bool isFloat;
    bool bigEndian;
};
// Searched in both directions: by id when reading, and by width, float and byte order in
// AddSoundTrack. No two rows may share those three values, or the second search would become
// ambiguous.
const PcmCodec kPcm[] = {
    {AV_CODEC_ID_PCM_S16LE, 2, false, false}, {AV_CODEC_ID_PCM_S16BE, 2, false, true},
    {AV_CODEC_ID_PCM_S24LE, 3, false, false}, {AV_CODEC_ID_PCM_S24BE, 3, false, true},
    {AV_CODEC_ID_PCM_S32LE, 4, false, false}, {AV_CODEC_ID_PCM_S32BE, 4, false, true},
    {AV_CODEC_ID_PCM_F32LE, 4, true, false},  {AV_CODEC_ID_PCM_F32BE, 4, true, true},
    {AV_CODEC_ID_PCM_F64LE, 8, true, false},  {AV_CODEC_ID_PCM_F64BE, 8, true, true},
};

// Null means the codec is not in the table, and OpenForReading then leaves the stream out. The
// pointer refers to the static table, so nobody frees it.
const PcmCodec* PcmOf(AVCodecID id) {
    for (const PcmCodec& p : kPcm) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Uncompressed codes the muxer takes as raw video.
const uint32_t kRawCodes[] = {QtCodeOf("2vuy"), QtCodeOf("raw "), QtCodeOf("v210"), QtCodeOf("yuv2"),
                              QtCodeOf("b64a"), QtCodeOf("r210")};

}  // namespace

// The state behind a movie handle, for either reading or writing. Reading uses format for the
// index and fd for the sample bytes; writing uses format alone, and fd stays -1.
struct QtMovieRecord {
    AVFormatContext* format = nullptr;
    bool writing = false;
    // Set once by WriteHeader. From then on, adding tracks and setting the timecode are refused,
    // because the header has already fixed them.
    bool headerWritten = false;
    int fd = -1;
    std::string url;
    std::vector<Track> tracks;
    // Start timecode as a frame number; -1 means the movie has none.
    int64_t timecodeFrame = -1;
    int32_t timecodeDrop = 0;

    // The two modes need different teardown. A muxing context does not close its own output, so pb
    // is closed first, while avformat_close_input releases the demuxer and its input together.
    // Every member may still be unset, because a failed open or create also ends here.
    ~QtMovieRecord() {
        if (format) {
            if (writing) {
                if (format->pb) avio_closep(&format->pb);
                avformat_free_context(format);
            } else {
                avformat_close_input(&format);
            }
        }
        if (fd >= 0) close(fd);
    }
};

namespace {

// Only the file named: "file:" and the path, no other protocol, no other
// resource a demuxer asks for.
int GuardedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    // The demuxer's main file also comes through this callback, so opaque and url must both be set
    // before avformat_open_input is called. The comparison is on the exact string, including the
    // "file:" prefix.
    const QtMovieRecord* movie = static_cast<const QtMovieRecord*>(s->opaque);
    if (!movie || !url || movie->url != url) return AVERROR(EPERM);
    AVDictionary* whitelist = nullptr;
    av_dict_set(&whitelist, "protocol_whitelist", "file", 0);
    // The options are copied because avio_open2 removes the entries it uses from the dictionary it
    // is given. The demuxer's own dictionary stays as it was.
    if (options && *options) av_dict_copy(&whitelist, *options, 0);
    const int result = avio_open2(pb, url, flags, &s->interrupt_callback, &whitelist);
    av_dict_free(&whitelist);
    return result;
}

// Builds the fixed description followed by its extensions in one byte block. The fixed part is
// copied in the machine's byte order, whereas the extensions are written big-endian.
void BuildVideoDescription(Track& t, const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    // The demuxer keeps a "pasp" on the stream.
    const AVRational aspect = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    QtImageDescription d;
    std::memset(&d, 0, sizeof d);
    d.codecType = CodeOfTag(par->codec_tag);
    d.vendor = QtCodeOf("FFMP");
    d.temporalQuality = kQtNormalQuality;
    d.spatialQuality = kQtNormalQuality;
    d.width = int16_t(par->width);
    d.height = int16_t(par->height);
    d.horizontalResolution = kQtDescriptionResolution;
    d.verticalResolution = kQtDescriptionResolution;
    d.frameCount = 1;
    d.depth = 24;
    d.colorTableId = -1;
    std::vector<uint8_t> extensions;
    const int detail = FieldDetail(par->field_order);
    // Each extension starts with its total length, which includes the 8 bytes of length and type.
    // The field extension has 2 bytes of payload, hence 10; the pixel aspect has two 32-bit
    // numbers, hence 16.
    PutBe32(extensions, 10);
    PutBe32(extensions, kQtFieldsExtension);
    extensions.push_back(detail ? 2 : 1);
    extensions.push_back(uint8_t(detail));
    if (aspect.num > 0 && aspect.den > 0) {
        PutBe32(extensions, 16);
        PutBe32(extensions, kQtPixelAspectExtension);
        PutBe32(extensions, uint32_t(aspect.num));
        PutBe32(extensions, uint32_t(aspect.den));
    }
    // The size covers the extensions too, so it can be set only after they are built. With both
    // present it is the fixed part plus 26 bytes.
    d.size = int32_t(sizeof d + extensions.size());
    t.description.resize(sizeof d);
    std::memcpy(t.description.data(), &d, sizeof d);
    t.description.insert(t.description.end(), extensions.begin(), extensions.end());
}

void BuildSoundDescription(Track& t, const AVCodecParameters* par, const PcmCodec& pcm) {
    QtSoundDescription d;
    std::memset(&d, 0, sizeof d);
    d.size = int32_t(sizeof d);
    d.format = kQtLinearPcm;
    d.version = 2;
    d.channels = par->ch_layout.nb_channels;
    d.sampleRate = par->sample_rate;
    d.bitsPerChannel = pcm.bytes * 8;
    d.formatFlags = kQtPcmPacked | (pcm.isFloat ? kQtPcmFloat : kQtPcmSignedInteger) |
                    (pcm.bigEndian ? kQtPcmBigEndian : 0);
    d.bytesPerFrame = pcm.bytes * d.channels;
    d.framesPerPacket = 1;
    t.description.resize(sizeof d);
    std::memcpy(t.description.data(), &d, sizeof d);
}

// Time in the stream's base to the track's scale.
int64_t ToScale(int64_t value, const AVStream* st, int32_t scale) {
    return av_rescale_q(value, st->time_base, AVRational{1, scale});
}

// Drops entries with no bytes or no known file position, since they could not be read back. For
// sound the frame count comes from the size: 4096 bytes of 16-bit stereo are 1024 frames. The
// track's mediaType, timeScale and bytesPerFrame must be set beforehand.
void AddSample(Track& t, const AVStream* st, int64_t position, int64_t size, int64_t timestamp) {
    if (size <= 0 || position < 0) return;
    const int64_t count = t.mediaType == kQtSoundMedia ? size / t.bytesPerFrame : 1;
    t.samples.push_back(Sample{position, size, ToScale(timestamp, st, t.timeScale), count});
}

// The samples FFmpeg's index knows.
void IndexFromEntries(Track& t, AVStream* st) {
    const int n = avformat_index_get_entries_count(st);
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        // Entries flagged for discard are not meant to be presented, so they become no sample
        // here.
        if (e && !(e->flags & AVINDEX_DISCARD_FRAME)) AddSample(t, st, e->pos, e->size, e->timestamp);
    }
}

// The span from the first sample's start to the last one's end. A video sample has no stored
// length, so the last borrows the gap before it: times 0, 1001 and 2002 give 3003. A single video
// sample gives 0. For sound, the frame count can be added directly because the time scale is the
// sample rate.
int64_t CoveredTime(const Track& t) {
    if (t.samples.empty()) return 0;
    const Sample& last = t.samples.back();
    const int64_t lastDuration = t.mediaType == kQtSoundMedia
                                     ? last.count
                                     : (t.samples.size() > 1 ? last.time - t.samples[t.samples.size() - 2].time : 0);
    return last.time + lastDuration - t.samples.front().time;
}

// Opens the demuxer, lists the usable tracks, completes their samples and then looks for a
// timecode. An error return leaves whatever was opened in the record, and the caller must delete
// it.
int OpenForReading(QtMovieRecord* movie, const char* path) {
    movie->url = std::string("file:") + path;
    movie->format = avformat_alloc_context();
    if (!movie->format) return kQtNoMemory;
    movie->format->opaque = movie;
    movie->format->io_open = GuardedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure this call frees the context and sets the pointer to null, so the record's
    // destructor does not free it a second time.
    const int opened = avformat_open_input(&movie->format, movie->url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 || avformat_find_stream_info(movie->format, nullptr) < 0) return kQtMovieError;
    // A descriptor of the layer's own, so that fetching samples never moves the demuxer's read
    // position.
    movie->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (movie->fd < 0) return kQtMovieError;

    bool haveVideo = false;
    bool scan = false;
    for (unsigned i = 0; i < movie->format->nb_streams; ++i) {
        AVStream* st = movie->format->streams[i];
        const AVCodecParameters* par = st->codecpar;
        Track t{};
        t.stream = int(i);
        // Attached pictures, such as cover art, are stored as video streams; without this test one
        // could be taken for the movie's video track.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !haveVideo && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            haveVideo = true;
            t.mediaType = kQtVideoMedia;
            // A base of 1/30000 gives the scale 30000. A base whose numerator is not 1 has no
            // whole-number scale of that form, so times are converted to 90000 units a second.
            t.timeScale = st->time_base.num == 1 ? st->time_base.den : 90000;
            t.width = par->width;
            t.height = par->height;
            BuildVideoDescription(t, st);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && PcmOf(par->codec_id) && par->sample_rate > 0 &&
                   par->ch_layout.nb_channels > 0) {
            const PcmCodec& pcm = *PcmOf(par->codec_id);
            t.mediaType = kQtSoundMedia;
            t.timeScale = par->sample_rate;
            t.bytesPerFrame = int64_t(pcm.bytes) * par->ch_layout.nb_channels;
            BuildSoundDescription(t, par, pcm);
        } else {
            continue;
        }
        IndexFromEntries(t, st);
        // A duration the demuxer does not know is negative, so it becomes 0 here and is filled in
        // from the samples further down.
        t.duration = st->duration > 0 ? ToScale(st->duration, st, t.timeScale) : 0;
        // A fragmented file's index covers only what has been read so far.
        if (t.samples.empty() || (t.duration > 0 && CoveredTime(t) < t.duration - t.duration / 100)) scan = true;
        movie->tracks.push_back(std::move(t));
    }
    // One track with no samples, or with less than about 99% of its duration covered, sends all
    // tracks through the packet pass. For a duration of 30000, the limit is 29700.
    if (scan) {
        // The pass adds packets for every track, so entries already taken from the index would
        // otherwise appear twice.
        for (Track& t : movie->tracks) t.samples.clear();
        avformat_seek_file(movie->format, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE);
        AVPacket* packet = av_packet_alloc();
        if (!packet) return kQtNoMemory;
        while (av_read_frame(movie->format, packet) >= 0) {
            for (Track& t : movie->tracks) {
                if (t.stream == packet->stream_index) {
                    AddSample(t, movie->format->streams[t.stream], packet->pos, packet->size, packet->dts);
                }
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    for (Track& t : movie->tracks) {
        // GetMediaSample searches by time with a binary search, which needs this order. Samples
        // with equal times keep the order in which they were found.
        std::stable_sort(t.samples.begin(), t.samples.end(),
                         [](const Sample& a, const Sample& b) { return a.time < b.time; });
        // A video track's samples last alike, the last as long as the one
        // before it, so its duration is the samples' own span.
        const int64_t covered = CoveredTime(t);
        // Sound keeps the file's duration when there is one. Video takes the sample span unless
        // that is 0, as it is with a single sample.
        if (t.duration <= 0 || (t.mediaType == kQtVideoMedia && covered > 0)) t.duration = covered;
    }
    // The start timecode, as FFmpeg hands it from the timecode track.
    const AVDictionaryEntry* tc = av_dict_get(movie->format->metadata, "timecode", nullptr, 0);
    // The container's own metadata is preferred; only without an entry there does the first stream
    // that has one supply it.
    for (unsigned i = 0; !tc && i < movie->format->nb_streams; ++i) {
        tc = av_dict_get(movie->format->streams[i]->metadata, "timecode", nullptr, 0);
    }
    const Track* video = nullptr;
    for (const Track& t : movie->tracks) {
        if (t.mediaType == kQtVideoMedia) video = &t;
    }
    if (tc && video) {
        const AVStream* st = movie->format->streams[video->stream];
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        AVTimecode timecode;
        // Turns the text into a frame number at the video's rate: "01:00:00:00" at 25 frames a
        // second is 90000. Text that cannot be parsed leaves the movie without a timecode but does
        // not fail the open.
        if (rate.num > 0 && av_timecode_init_from_string(&timecode, rate, tc->value, nullptr) == 0) {
            movie->timecodeFrame = timecode.start;
            movie->timecodeDrop = (timecode.flags & AV_TIMECODE_FLAG_DROPFRAME) ? 1 : 0;
        }
    }
    return kQtOk;
}

// Null for a null movie or a number out of range; the sign is tested before the cast to size_t.
// The pointer leads into the tracks vector, so adding a track can invalidate it.
Track* TrackOf(QtMovie movie, int32_t track) {
    if (!movie || track < 0 || size_t(track) >= movie->tracks.size()) return nullptr;
    return &movie->tracks[size_t(track)];
}

// Loops because pread may return fewer bytes than asked. Reaching the end of the file early counts
// as failure, so true means the buffer was filled completely.
bool ReadAt(int fd, int64_t position, void* buffer, int64_t size) {
    uint8_t* to = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, to, size_t(size), off_t(position));
        if (got <= 0) return false;
        to += got;
        position += got;
        size -= got;
    }
    return true;
}

// Creates the output file and writes its header on the first call, then does nothing on later
// ones. The first added sample or FinishMovie triggers it, so all tracks and the timecode must be
// set before then.
int WriteHeader(QtMovie movie) {
    if (movie->headerWritten) return kQtOk;
    // The timecode must be in the video stream's metadata before avformat_write_header, because
    // the muxer sets up its timecode track there. If the rate or flags do not suit a timecode, the
    // movie is written without one.
    if (movie->timecodeFrame >= 0) {
        for (Track& t : movie->tracks) {
            if (t.mediaType != kQtVideoMedia) continue;
            AVStream* st = movie->format->streams[t.stream];
            AVTimecode tc;
            char text[AV_TIMECODE_STR_SIZE];
            if (av_timecode_init(&tc, st->avg_frame_rate, movie->timecodeDrop ? AV_TIMECODE_FLAG_DROPFRAME : 0,
                                 int(movie->timecodeFrame), nullptr) == 0) {
                av_dict_set(&st->metadata, "timecode", av_timecode_make_string(&tc, text, 0), 0);
            }
        }
    }
    if (avio_open(&movie->format->pb, movie->url.c_str(), AVIO_FLAG_WRITE) < 0) return kQtMovieError;
    if (avformat_write_header(movie->format, nullptr) < 0) return kQtMovieError;
    movie->headerWritten = true;
    return kQtOk;
}

}  // namespace

// The handle is set to null before anything else can fail, so the caller gets a movie only
// together with kQtOk. The path must be absolute.
CODECLIB_EXPORT int32_t StreamsQtOpenMovie(const char* path, QtMovie* out) {
    if (!out) return kQtBadParam;
    *out = nullptr;
    if (!path || path[0] != '/') return kQtBadParam;
    QtMovie movie = new (std::nothrow) QtMovieRecord;
    if (!movie) return kQtNoMemory;
    const int32_t result = OpenForReading(movie, path);
    if (result != kQtOk) {
        delete movie;
        return result;
    }
    *out = movie;
    return kQtOk;
}

// Prepares only the muxer. The file itself is opened in WriteHeader, so a path that cannot be
// written shows up at the first sample or at FinishMovie, not here.
CODECLIB_EXPORT int32_t StreamsQtCreateMovie(const char* path, QtMovie* out) {
    if (!out) return kQtBadParam;
    *out = nullptr;
    if (!path || path[0] != '/') return kQtBadParam;
    QtMovie movie = new (std::nothrow) QtMovieRecord;
    if (!movie) return kQtNoMemory;
    movie->writing = true;
    movie->url = std::string("file:") + path;
    if (avformat_alloc_output_context2(&movie->format, nullptr, "mov", movie->url.c_str()) < 0 || !movie->format) {
        delete movie;
        return kQtMovieError;
    }
    *out = movie;
    return kQtOk;
}

// Releases everything but does not write the index, so a movie being written needs FinishMovie
// first. Null is allowed.
CODECLIB_EXPORT void StreamsQtDisposeMovie(QtMovie movie) { delete movie; }

CODECLIB_EXPORT int32_t StreamsQtCountTracks(QtMovie movie) { return movie ? int32_t(movie->tracks.size()) : 0; }

CODECLIB_EXPORT int32_t StreamsQtGetTrackInfo(QtMovie movie, int32_t track, QtTrackInfo* out) {
    const Track* t = TrackOf(movie, track);
    if (!t || !out) return kQtBadTrack;
    out->mediaType = t->mediaType;
    out->timeScale = t->timeScale;
    out->duration = t->duration;
    int64_t count = 0;
    // Counts sample frames for sound and pictures for video. A movie being written records no
    // samples, so it answers 0.
    for (const Sample& s : t->samples) count += s.count;
    out->sampleCount = count;
    out->width = t->width;
    out->height = t->height;
    return kQtOk;
}

// The track's first sample description into the handle.
CODECLIB_EXPORT int32_t StreamsQtGetTrackDescription(QtMovie movie, int32_t track, QtHandle description) {
    const Track* t = TrackOf(movie, track);
    if (!t || !description) return kQtBadTrack;
    try {
        // Replaces the handle's content and size with its own copy, so a bytes pointer taken from
        // the handle earlier may no longer be valid.
        description->bytes = t->description;
    } catch (const std::bad_alloc&) {
        return kQtNoMemory;
    }
    return kQtOk;
}

// Video: the sample at that decode time, one of them. Sound: up to *count
// sample frames from that one. Without a buffer only *size is answered.
CODECLIB_EXPORT int32_t StreamsQtGetMediaSample(QtMovie movie, int32_t track, int64_t time, void* buffer,
                                                int64_t room, int64_t* size, int64_t* count) {
    const Track* t = TrackOf(movie, track);
    // Movies being written are refused because they have neither a sample list nor a read
    // descriptor.
    if (!t || !size || movie->writing) return kQtBadTrack;
    *size = 0;
    if (t->samples.empty()) return kQtEndOfMedia;
    // Media time 0 is the first sample, wherever the file's time stamps
    // begin.
    time += t->samples.front().time;
    // Finds the first sample that starts after the time; the one before it is the sample wanted.
    // With samples at 0, 1001 and 2002, time 1500 stops at 2002 and steps back to 1001. If even
    // the first sample starts later, as for a negative time, there is nothing to step back to.
    auto after = std::upper_bound(t->samples.begin(), t->samples.end(), time,
                                  [](int64_t v, const Sample& s) { return v < s.time; });
    if (after == t->samples.begin()) return kQtEndOfMedia;
    auto at = after - 1;
    if (t->mediaType == kQtVideoMedia) {
        if (count) *count = 1;
        *size = at->size;
        if (!buffer) return kQtOk;
        if (room < at->size) return kQtBadParam;
        return ReadAt(movie->fd, at->position, buffer, at->size) ? kQtOk : kQtMovieError;
    }
    // Without a count nothing is wanted, so the loop does not run and the size answered is 0.
    const int64_t wanted = count ? *count : 0;
    // The sample found may end before the time asked, either past the end of the track or in a gap
    // between samples.
    if (time >= at->time + at->count) return kQtEndOfMedia;
    int64_t got = 0;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    for (auto s = at; s != t->samples.end() && got < wanted; ++s) {
        // Skips the frames of this entry that lie before the point reached. With entries of 1024
        // frames at 0 and 1024, asking for 100 frames from 1000 skips 1000 and takes 24, then
        // skips none and takes 76.
        const int64_t skip = std::max<int64_t>(0, time + got - s->time);
        const int64_t take = std::min(s->count - skip, wanted - got);
        if (take <= 0) continue;
        const int64_t bytes = take * t->bytesPerFrame;
        if (buffer) {
            // Checked before each piece is read, so nothing is written beyond room. On this error
            // *size is still 0 and *count is unchanged, though earlier pieces may already be in
            // the buffer.
            if ((got * t->bytesPerFrame) + bytes > room) return kQtBadParam;
            if (!ReadAt(movie->fd, s->position + skip * t->bytesPerFrame, to + got * t->bytesPerFrame, bytes)) {
                return kQtMovieError;
            }
        }
        got += take;
    }
    *size = got * t->bytesPerFrame;
    // Fewer than asked when the track ends first.
    if (count) *count = got;
    return kQtOk;
}

// Works for movies being read and written alike. A movie without a timecode answers kQtBadTrack
// and leaves *frame untouched.
CODECLIB_EXPORT int32_t StreamsQtGetMovieTimecode(QtMovie movie, int64_t* frame, int32_t* dropFrame) {
    if (!movie || !frame || movie->timecodeFrame < 0) return kQtBadTrack;
    *frame = movie->timecodeFrame;
    if (dropFrame) *dropFrame = movie->timecodeDrop;
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtAddVideoTrack(QtMovie movie, uint32_t codecType, int32_t width, int32_t height,
                                               int32_t timeScale, int32_t frameDuration, int32_t* track) {
    if (!movie || !movie->writing || movie->headerWritten || !track || width <= 0 || height <= 0 ||
        timeScale <= 0 || frameDuration <= 0) {
        return kQtBadParam;
    }
    AVCodecID id = AV_CODEC_ID_NONE;
    // The raw codes are tried first, so these formats need no installed component.
    for (uint32_t raw : kRawCodes) {
        if (raw == codecType) id = AV_CODEC_ID_RAWVIDEO;
    }
    qtlayer::Component c;
    if (id == AV_CODEC_ID_NONE && qtlayer::ComponentOf(qtlayer::FindComponent(kQtDecompressorType, codecType, 0), &c)) {
        // Only components backed by a libavcodec coder have a codec id to pass on. The others are
        // stored as raw video, and the tag set below keeps the caller's code.
        id = c.work == qtlayer::Work::Codec ? c.id : AV_CODEC_ID_RAWVIDEO;
    }
    if (id == AV_CODEC_ID_NONE) return kQtNoComponent;
    AVStream* st = avformat_new_stream(movie->format, nullptr);
    if (!st) return kQtNoMemory;
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = id;
    st->codecpar->codec_tag = __builtin_bswap32(codecType);
    st->codecpar->width = width;
    st->codecpar->height = height;
    st->time_base = AVRational{1, timeScale};
    // Frames a second as a fraction, such as 30000/1001. WriteHeader uses this rate to turn the
    // start frame into timecode text.
    st->avg_frame_rate = AVRational{timeScale, frameDuration};
    Track t{};
    t.stream = st->index;
    t.mediaType = kQtVideoMedia;
    t.timeScale = timeScale;
    t.width = width;
    t.height = height;
    movie->tracks.push_back(t);
    *track = int32_t(movie->tracks.size() - 1);
    return kQtOk;
}

CODECLIB_EXPORT int32_t StreamsQtAddSoundTrack(QtMovie movie, const QtSoundDescription* d, int32_t* track) {
    if (!movie || !movie->writing || movie->headerWritten || !d || !track || d->channels <= 0 ||
        d->sampleRate <= 0 || d->format != kQtLinearPcm) {
        return kQtBadParam;
    }
    const PcmCodec* pcm = nullptr;
    // Width, float and byte order must all match a row: 24-bit big-endian integers give
    // AV_CODEC_ID_PCM_S24BE. Other format flags are not looked at, and a layout outside the table
    // is refused.
    for (const PcmCodec& p : kPcm) {
        if (p.bytes * 8 == d->bitsPerChannel && p.isFloat == bool(d->formatFlags & kQtPcmFloat) &&
            p.bigEndian == bool(d->formatFlags & kQtPcmBigEndian)) {
            pcm = &p;
        }
    }
    if (!pcm) return kQtBadParam;
    AVStream* st = avformat_new_stream(movie->format, nullptr);
    if (!st) return kQtNoMemory;
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = pcm->id;
    st->codecpar->sample_rate = int(d->sampleRate);
    av_channel_layout_default(&st->codecpar->ch_layout, d->channels);
    st->codecpar->bits_per_coded_sample = pcm->bytes * 8;
    st->codecpar->block_align = pcm->bytes * d->channels;
    // One tick is one sample frame, so a sound track's times and frame counts can be used
    // interchangeably.
    st->time_base = AVRational{1, int(d->sampleRate)};
    Track t{};
    t.stream = st->index;
    t.mediaType = kQtSoundMedia;
    t.timeScale = int32_t(d->sampleRate);
    t.bytesPerFrame = int64_t(pcm->bytes) * d->channels;
    movie->tracks.push_back(t);
    *track = int32_t(movie->tracks.size() - 1);
    return kQtOk;
}

// The movie's start timecode, kept in a timecode track beside the video.
CODECLIB_EXPORT int32_t StreamsQtSetMovieTimecode(QtMovie movie, int64_t frame, int32_t dropFrame) {
    // The upper limit is there because WriteHeader passes the frame number to FFmpeg as an int.
    if (!movie || !movie->writing || movie->headerWritten || frame < 0 || frame > INT32_MAX) return kQtBadParam;
    movie->timecodeFrame = frame;
    movie->timecodeDrop = dropFrame ? 1 : 0;
    return kQtOk;
}

// Appends the data directly after the track's previous sample; callers give durations, never
// times. For sound, one call can carry many frames: 1024 of duration 1 advance the track by 1024.
CODECLIB_EXPORT int32_t StreamsQtAddMediaSample(QtMovie movie, int32_t track, const void* data, int64_t size,
                                                int64_t durationPerSample, int64_t sampleCount, uint32_t) {
    Track* t = TrackOf(movie, track);
    if (!t || !movie->writing || !data || size <= 0 || size > INT32_MAX || sampleCount <= 0 ||
        durationPerSample <= 0) {
        return kQtBadParam;
    }
    // Must come before the rescaling below, because writing the header may replace the stream's
    // time base with one the muxer chose.
    const int32_t header = WriteHeader(movie);
    if (header != kQtOk) return header;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return kQtNoMemory;
    AVStream* st = movie->format->streams[t->stream];
    packet->data = static_cast<uint8_t*>(const_cast<void*>(data));
    packet->size = int(size);
    packet->stream_index = t->stream;
    const int64_t duration = durationPerSample * sampleCount;
    // Decode and presentation time are the same, so samples are stored without any reordering
    // between them.
    packet->pts = packet->dts = av_rescale_q(t->nextTime, AVRational{1, t->timeScale}, st->time_base);
    packet->duration = av_rescale_q(duration, AVRational{1, t->timeScale}, st->time_base);
    packet->flags = AV_PKT_FLAG_KEY;
    const int written = av_write_frame(movie->format, packet);
    // The packet only borrowed the caller's bytes, so they are detached before it is freed.
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    if (written < 0) return kQtMovieError;
    // Advanced only after a successful write, so a failed sample leaves no gap in the track's
    // times.
    t->nextTime += duration;
    return kQtOk;
}

// Writes the movie's index and closes the file: the movie is complete only
// when this answers kQtOk.
CODECLIB_EXPORT int32_t StreamsQtFinishMovie(QtMovie movie) {
    if (!movie || !movie->writing) return kQtBadParam;
    // Covers a movie that got no samples, whose header has not been written yet.
    int32_t result = WriteHeader(movie);
    if (result == kQtOk && av_write_trailer(movie->format) < 0) result = kQtMovieError;
    // Closed even after an earlier error, and a failure while flushing the last bytes is reported
    // too. The pointer becomes null, so the destructor does not close it again.
    if (movie->format->pb && avio_closep(&movie->format->pb) < 0) result = kQtMovieError;
    return result;
}
