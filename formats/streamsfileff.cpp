/*
 * Reads the first video stream of a media file through FFmpeg libraries loaded at run time. Open
 * loads the libraries and resolves the calls; OpenRead then opens the file, decodes the first
 * picture and describes the media from it. Each Read brings the wanted picture into m_frame
 * through Position, by decoding on or by seeking, and Deliver copies or converts it into the
 * record. The members share one decoder position: m_held is the index reached, while m_draining,
 * m_ended and m_failed tell how decoding stopped. Release frees everything in an order that keeps
 * the libraries loaded until last.
 */
#include "formats/streamsfileff.h"

#include "streams/values/fourcc.h"
#include "system/widetext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Pictures handed out as FFmpeg decodes them: only where the system's
// format is exactly FFmpeg's.
struct Direct {
    // The format FFmpeg reports on the decoded frame; DirectOf looks entries up by it.
    AVPixelFormat format;
    uint32_t fourcc;
    // Used for the row size. Packed 4:2:2 stores two pixels in four bytes, hence 2.
    int bytesPerPixel;
};
const Direct kDirect[] = {
    {AV_PIX_FMT_UYVY422, StreamsFourccCode("2vuy"), 2}, {AV_PIX_FMT_YUYV422, StreamsFourccCode("YUY2"), 2},
    {AV_PIX_FMT_RGB24, StreamsFourccCode("rgb "), 3},   {AV_PIX_FMT_BGR24, StreamsFourccCode("24BG"), 3},
    {AV_PIX_FMT_ARGB, StreamsFourccCode("ARGB"), 4},    {AV_PIX_FMT_RGBA, StreamsFourccCode("RGBA"), 4},
    {AV_PIX_FMT_ABGR, StreamsFourccCode("ABGR"), 4},    {AV_PIX_FMT_BGRA, StreamsFourccCode("BGRA"), 4},
};
// The format that pictures outside the table are converted to. OpenRead announces it and Deliver
// produces it, so the two must agree.
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
constexpr int kConvertedBytesPerPixel = 4;
// Pictures up to this many lines are BT.601, taller ones BT.709.
constexpr int kStandardDefinitionLines = 576;

// A null result is no error: it tells the callers that the picture has to be converted to BGRA.
const Direct* DirectOf(int format) {
    for (const Direct& d : kDirect) {
        if (d.format == format) return &d;
    }
    return nullptr;
}

bool IsFullRange(const AVFrame* frame) {
    // The YUVJ formats imply full range by themselves, whatever color_range says; the other
    // formats go by that field.
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

// value x mul / div, rounded to nearest, without overflow.
int64_t Scale(int64_t value, __int128 mul, __int128 div) {
    // A zero divisor gives 0 instead of a crash.
    if (div == 0) return 0;
    __int128 product = __int128(value) * mul;
    const __int128 half = div / 2;
    // Half the divisor is added away from zero, so both signs round alike: 3 x 1 / 2 gives 2, and
    // -3 x 1 / 2 gives -2. Plain division would cut toward zero and could place a time stamp one
    // picture too early.
    return int64_t(product >= 0 ? (product + half) / div : (product - half) / div);
}

// Demuxers that open further files of their own choosing, past the guard
// on avformat's opener: lists of other files.
const char* const kRefusedDemuxers[] = {"concat", "hls", "dash", "webm_dash_manifest"};

bool IsRefusedDemuxer(const char* name) {
    for (const char* refused : kRefusedDemuxers) {
        // A demuxer without a name is not refused.
        if (name && std::strcmp(name, refused) == 0) return true;
    }
    return false;
}

// How far before a wanted picture a seek aims, one try after another: a
// key frame placed after its own time stamp (leading pictures) makes the
// first picture decoded a later one, and the next try aims earlier. The
// last try starts from the first picture.
constexpr int64_t kSeekBackoff[] = {0, 16, 128, INT64_MAX};

}  // namespace

// FFmpeg's calls, resolved once from the four libraries.
struct StreamsFileFF::Calls {
    // The pointer types are taken from FFmpeg's own declarations, so a call with wrong arguments
    // does not compile. The pointers hold nothing usable until Resolve has run.
    decltype(&avformat_alloc_context) allocContext;
    decltype(&avformat_open_input) openInput;
    decltype(&avformat_find_stream_info) findStreamInfo;
    decltype(&av_read_frame) readFrame;
    decltype(&av_seek_frame) seekFrame;
    decltype(&avformat_close_input) closeInput;
    decltype(&avcodec_find_decoder) findDecoder;
    decltype(&avcodec_alloc_context3) allocCodec;
    decltype(&avcodec_parameters_to_context) parametersToContext;
    decltype(&avcodec_open2) openCodec;
    decltype(&avcodec_send_packet) sendPacket;
    decltype(&avcodec_receive_frame) receiveFrame;
    decltype(&avcodec_flush_buffers) flushBuffers;
    decltype(&avcodec_free_context) freeCodec;
    decltype(&av_packet_alloc) packetAlloc;
    decltype(&av_packet_unref) packetUnref;
    decltype(&av_packet_free) packetFree;
    decltype(&sws_getContext) swsGetContext;
    decltype(&sws_scale) swsScale;
    decltype(&sws_freeContext) swsFree;
    decltype(&sws_setColorspaceDetails) swsColorspace;
    decltype(&sws_getCoefficients) swsCoefficients;
    decltype(&av_frame_alloc) frameAlloc;
    decltype(&av_frame_free) frameFree;
    decltype(&av_dict_set) dictSet;
    decltype(&av_dict_free) dictFree;
    // avformat's own opener, which the guard hands the file itself to.
    decltype(AVFormatContext::io_open) defaultOpen = nullptr;
    // The one URL GuardedOpen lets through. OpenRead must set it before it opens the input, and
    // the object must outlive the format context, which points here through its opaque field.
    std::string url;

    // Every call found; false when one is missing.
    bool Resolve(std::unique_ptr<DynlibFF>* libs) {
        bool all = true;
        auto take = [&](auto& call, int library, int32_t index) {
            // The parameter is a reference to the member, so the reference is stripped to get the
            // pointer type for the cast.
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(libs[library]->GetEntry(index));
            // A missing entry does not stop the search; it only makes the final answer false.
            all = all && call;
        };
        // The second argument picks the library: 0 is avformat, 1 avcodec, 2 swscale and 3 avutil.
        // It has to match the order of m_libraries.
        take(allocContext, 0, DynlibFF::kAvformatAllocContext);
        take(openInput, 0, DynlibFF::kAvformatOpenInput);
        take(findStreamInfo, 0, DynlibFF::kAvformatFindStreamInfo);
        take(readFrame, 0, DynlibFF::kAvReadFrame);
        take(seekFrame, 0, DynlibFF::kAvSeekFrame);
        take(closeInput, 0, DynlibFF::kAvformatCloseInput);
        take(findDecoder, 1, DynlibFF::kAvcodecFindDecoder);
        take(allocCodec, 1, DynlibFF::kAvcodecAllocContext3);
        take(parametersToContext, 1, DynlibFF::kAvcodecParametersToContext);
        take(openCodec, 1, DynlibFF::kAvcodecOpen2);
        take(sendPacket, 1, DynlibFF::kAvcodecSendPacket);
        take(receiveFrame, 1, DynlibFF::kAvcodecReceiveFrame);
        take(flushBuffers, 1, DynlibFF::kAvcodecFlushBuffers);
        take(freeCodec, 1, DynlibFF::kAvcodecFreeContext);
        take(packetAlloc, 1, DynlibFF::kAvPacketAlloc);
        take(packetUnref, 1, DynlibFF::kAvPacketUnref);
        take(packetFree, 1, DynlibFF::kAvPacketFree);
        take(swsGetContext, 2, DynlibFF::kSwsGetContext);
        take(swsScale, 2, DynlibFF::kSwsScale);
        take(swsFree, 2, DynlibFF::kSwsFreeContext);
        take(swsColorspace, 2, DynlibFF::kSwsSetColorspaceDetails);
        take(swsCoefficients, 2, DynlibFF::kSwsGetCoefficients);
        take(frameAlloc, 3, DynlibFF::kAvFrameAlloc);
        take(frameFree, 3, DynlibFF::kAvFrameFree);
        take(dictSet, 3, DynlibFF::kAvDictSet);
        take(dictFree, 3, DynlibFF::kAvDictFree);
        return all;
    }

    // Every resource a demuxer opens comes here: only the file named is
    // opened.
    static int GuardedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
        const Calls* calls = static_cast<const Calls*>(s->opaque);
        // The URL has to equal the stored one character for character; another spelling of the
        // same path is refused as well. The caller gets EPERM, which FFmpeg treats like any failed
        // open.
        if (!calls || !url || calls->url != url || !calls->defaultOpen) return AVERROR(EPERM);
        return calls->defaultOpen(s, pb, url, flags, options);
    }
};

StreamsFileFF::StreamsFileFF() { SetName("StreamsFileFF"); }

StreamsFileFF::~StreamsFileFF() {
    // Close already releases everything. The Release after it then finds no calls and null
    // pointers and does nothing harmful; it matters when the node was never fully opened.
    if (m_isOpen) Close();
    Release();
}

// Gives an empty string for each failure: an empty path, an unreadable working directory or a URL
// that is too long. OpenRead turns that into a file error.
std::string StreamsFileFF::LocalUrl(const std::string& path) {
    if (path.empty()) return std::string();
    std::string absolute = path;
    if (path[0] != '/') {
        char folder[PATH_MAX];
        if (!getcwd(folder, sizeof folder)) return std::string();
        absolute = std::string(folder) + "/" + path;
    }
    // The explicit protocol keeps FFmpeg from reading a prefix out of the name: "a:b.mov" in
    // /clips becomes "file:/clips/a:b.mov".
    std::string url = "file:" + absolute;
    // The limit applies to the whole URL, including the five characters of "file:".
    if (url.size() >= kMaxPathBytes) return std::string();
    return url;
}

// The libraries and calls must be in place before OpenSequence, because OpenRead uses m_calls
// without a test. Every failure past the first check ends in Release, so a later Open starts from
// a clean state.
int StreamsFileFF::Open() {
    if (m_isOpen) return STREAMS_ALREADY;
    DynlibFF* libs[DynlibFF::kLibraryCount] = {};
    for (int i = 0; i < DynlibFF::kLibraryCount; ++i) {
        m_libraries[i].reset(new (std::nothrow) DynlibFF);
        libs[i] = m_libraries[i].get();
    }
    m_calls.reset(new (std::nothrow) Calls);
    // The order of the tests counts: Resolve looks its entries up in libraries that OpenAll has
    // just opened.
    if (!m_calls || DynlibFF::OpenAll(libs, Is64Bit()) != STREAMS_OK || !m_calls->Resolve(m_libraries)) {
        Release();
        return STREAMS_NO_LIBRARY;
    }
    const int result = OpenSequence(false);
    if (result != STREAMS_OK) Release();
    return result;
}

int StreamsFileFF::Close() {
    if (!m_isOpen) return STREAMS_WAS_NOT_OPEN;
    // The decoder goes first, then the base closes its part; the base's result is the one
    // reported.
    CloseRead();
    const int result = StreamsFile::Close();
    m_isOpen = false;
    return result;
}

int StreamsFileFF::CloseRead() {
    Release();
    return STREAMS_OK;
}

void StreamsFileFF::Release() {
    // Each object is freed only if it exists. That also covers a failed Resolve, where some calls
    // may be missing: no object has been created yet, so none of these pointers is called.
    if (m_calls) {
        if (m_sws) m_calls->swsFree(m_sws);
        if (m_frame) m_calls->frameFree(&m_frame);
        if (m_packet) m_calls->packetFree(&m_packet);
        if (m_codec) m_calls->freeCodec(&m_codec);
        // Closed while m_calls still exists, because the context refers to it.
        if (m_format) m_calls->closeInput(&m_format);
    }
    m_sws = nullptr;
    m_frame = nullptr;
    m_packet = nullptr;
    m_codec = nullptr;
    m_format = nullptr;
    // The calls point into the libraries, so both go only after the last object has been freed
    // with them.
    m_calls.reset();
    for (auto& library : m_libraries) library.reset();
    m_stream = -1;
    m_held = -1;
    m_frames = 0;
    m_draining = m_ended = m_failed = false;
    m_swsWidth = m_swsHeight = 0;
    // -1 matches neither a pixel format nor a range flag, so the next conversion builds its own
    // context.
    m_swsFormat = m_swsFullRange = -1;
}

// This node only reads: opening for writing fails, and Write below turns every record down.
int StreamsFileFF::OpenWrite() { return STREAMS_FILE_ERROR; }

int StreamsFileFF::Write(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

// Finds the stream with the given position among those of one type, counted from 0, and returns
// its index in the file, or -1.
int StreamsFileFF::FindStream(int index, int mediaType) const {
    if (!m_format) return -1;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        // The index is counted down only when the type matches. In a file with audio, video,
        // video, asking for video 1 passes over stream 1 and returns 2.
        if (m_format->streams[i]->codecpar->codec_type == mediaType && index-- == 0) return int(i);
    }
    return -1;
}

int StreamsFileFF::CountStreams(int mediaType) const {
    int count = 0;
    // The context is tested inside the loop condition, so without an open file the count is 0.
    for (unsigned i = 0; m_format && i < m_format->nb_streams; ++i) {
        if (m_format->streams[i]->codecpar->codec_type == mediaType) ++count;
    }
    return count;
}

// Can return at any step without cleaning up: what has been created sits in members, and Open
// calls Release when the result is not OK.
int StreamsFileFF::OpenRead() {
    Calls& ff = *m_calls;
    ff.url = LocalUrl(QOVUtf8FromWide(m_file.GetTypePath(StreamsDataFile::Path).GetWide()));
    if (ff.url.empty()) return STREAMS_FILE_ERROR;
    // The context is made here rather than by avformat_open_input, because the guard has to be
    // installed before the first file is opened.
    m_format = ff.allocContext();
    m_frame = ff.frameAlloc();
    m_packet = ff.packetAlloc();
    if (!m_format || !m_frame || !m_packet) return STREAMS_NO_ROOM;
    m_format->opaque = &ff;
    // The original opener must be saved before it is replaced; GuardedOpen hands the accepted file
    // to it.
    ff.defaultOpen = m_format->io_open;
    m_format->io_open = Calls::GuardedOpen;
    AVDictionary* options = nullptr;
    // Limits FFmpeg to its file protocol, in addition to the comparison made by the guard.
    ff.dictSet(&options, "protocol_whitelist", "file", 0);
    // On failure FFmpeg frees the context and clears the pointer.
    const int opened = ff.openInput(&m_format, ff.url.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    ff.dictFree(&options);
    if (opened < 0) {
        Log("FFmpeg: cannot open the file\n");
        return STREAMS_BAD_DATA;
    }
    // The demuxer is known only after the open has probed the file, so the refusal comes here,
    // before the stream search reads on.
    if (IsRefusedDemuxer(m_format->iformat->name)) {
        Log("FFmpeg: a list of other files is not read\n");
        return STREAMS_BAD_DATA;
    }
    if (ff.findStreamInfo(m_format, nullptr) < 0) {
        Log("FFmpeg: cannot read the file's streams\n");
        return STREAMS_BAD_DATA;
    }
    m_stream = FindStream(0, AVMEDIA_TYPE_VIDEO);
    if (m_stream < 0) {
        Log("FFmpeg: the file has no video stream\n");
        return STREAMS_BAD_DATA;
    }
    AVStream* stream = m_format->streams[m_stream];
    const AVCodec* decoder = ff.findDecoder(stream->codecpar->codec_id);
    m_codec = decoder ? ff.allocCodec(decoder) : nullptr;
    if (!m_codec || ff.parametersToContext(m_codec, stream->codecpar) < 0) {
        Log("FFmpeg: no decoder for the video stream\n");
        return STREAMS_BAD_DATA;
    }
    // Tells the decoder the unit of the packets' time stamps, which the index arithmetic below
    // uses as well.
    m_codec->pkt_timebase = stream->time_base;
    AVDictionary* codecOptions = nullptr;
    ff.dictSet(&codecOptions, "threads", "auto", 0);
    const int codecOpened = ff.openCodec(m_codec, decoder, &codecOptions);
    ff.dictFree(&codecOptions);
    if (codecOpened < 0) {
        Log("FFmpeg: the decoder does not open\n");
        return STREAMS_BAD_DATA;
    }

    AVRational rate = stream->avg_frame_rate;
    // The average rate is preferred; the stream's base rate stands in when the average is unknown.
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    // All four numbers become factors and divisors in IndexOfFrame and SeekBefore, so none may be
    // zero or negative.
    if (rate.num <= 0 || rate.den <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0) {
        Log("FFmpeg: the video stream has no frame rate\n");
        return STREAMS_BAD_DATA;
    }
    m_rateNum = rate.num;
    m_rateDen = rate.den;
    m_tbNum = stream->time_base.num;
    m_tbDen = stream->time_base.den;

    // The first picture tells the raster and where picture 0 lies in time.
    if (!DecodeNext()) {
        Log("FFmpeg: no picture decodes\n");
        return STREAMS_BAD_DATA;
    }
    // Streams need not start at 0. Indexes are counted from this stamp, so that the first picture
    // decoded is picture 0.
    m_firstPts = m_frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : m_frame->best_effort_timestamp;
    // The picture just decoded stays in m_frame, so a first read of frame 0 needs neither a seek
    // nor another decode.
    m_held = 0;
    const int width = m_frame->width;
    const int height = m_frame->height;
    const Direct* direct = DirectOf(m_frame->format);
    const int bytesPerPixel = direct ? direct->bytesPerPixel : kConvertedBytesPerPixel;
    // Multiplied in 64 bits, since the product of two int sizes could overflow.
    if (width <= 0 || height <= 0 ||
        int64_t(width) * height * bytesPerPixel > StreamsDataVideoImage::kMaxPictureSize) {
        return STREAMS_BAD_DATA;
    }

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        // Duration times time base times rate: 300300 ticks of 1/90000 at 30000/1001 pictures a
        // second make 100 pictures.
        m_frames = Scale(stream->duration, __int128(m_tbNum) * m_rateNum, __int128(m_tbDen) * m_rateDen);
    } else if (stream->nb_frames > 0) {
        m_frames = stream->nb_frames;
    }
    // One picture has been decoded, so the count is at least 1 even if the file gives none.
    if (m_frames <= 0) m_frames = 1;

    m_media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, width, height));
    m_media.SetType64(StreamsDataMedia::VideoFormat, direct ? direct->fourcc : kBgra);
    m_media.SetType64(StreamsDataMedia::RowBytes, int64_t(width) * bytesPerPixel);
    m_media.SetType64(StreamsDataMedia::Frames, m_frames);
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(m_rateNum, m_rateDen));
    // An unknown aspect, with a zero in the ratio, is described as square pixels.
    const AVRational aspect = stream->codecpar->sample_aspect_ratio;
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, aspect.num > 0 && aspect.den > 0
                                                           ? StreamsRect(0, 0, aspect.num, aspect.den)
                                                           : StreamsRect(0, 0, 1, 1));
    m_media.SetType64(StreamsDataMedia::FieldOrder, 0);
    return STREAMS_OK;
}

// Leaves the next picture of the stream in m_frame and returns true, or returns false with m_ended
// or m_failed telling why. It changes neither m_held nor the index; that is left to the callers.
bool StreamsFileFF::DecodeNext() {
    Calls& ff = *m_calls;
    for (;;) {
        // The decoder is asked before it is fed, because one packet may yield no picture or
        // several. Feeding first could meet a decoder that takes no more input until its pictures
        // are fetched.
        const int received = ff.receiveFrame(m_codec, m_frame);
        if (received == 0) return true;
        if (received == AVERROR_EOF) {
            m_ended = true;
            return false;
        }
        // EAGAIN only means that more packets are needed; any other error ends the decoding.
        if (received != AVERROR(EAGAIN)) {
            m_failed = true;
            return false;
        }
        if (m_draining) {
            // A decoder that asks for more after its drain has nothing left.
            m_ended = true;
            return false;
        }
        if (ff.readFrame(m_format, m_packet) < 0) {
            // The end, or a read that failed: what the decoder holds still
            // comes out.
            m_draining = true;
            // A null packet starts the drain: the decoder gives out the pictures it still holds
            // and then reports the end. With m_draining set, the file is not read again until a
            // seek.
            ff.sendPacket(m_codec, nullptr);
            continue;
        }
        // Packets of other streams, such as audio, are read and dropped.
        if (m_packet->stream_index == m_stream) {
            // A packet the decoder refuses is skipped, as FFmpeg's own tools
            // do; the pictures after it keep their time stamps.
            (void)ff.sendPacket(m_codec, m_packet);
        }
        // The packet object is reused for the next read, so its data is let go for skipped packets
        // as well.
        ff.packetUnref(m_packet);
    }
}

int64_t StreamsFileFF::IndexOfFrame() const {
    const int64_t pts = m_frame->best_effort_timestamp;
    // -1 stands for "no time stamp" and is handled by each caller in its own way.
    if (pts == AV_NOPTS_VALUE) return -1;
    // Ticks since the first picture times time base times rate: 3003 ticks of 1/90000 at
    // 30000/1001 give index 1. Rounding to the nearest absorbs stamps that are a little off.
    return Scale(pts - m_firstPts, __int128(m_tbNum) * m_rateNum, __int128(m_tbDen) * m_rateDen);
}

bool StreamsFileFF::SeekBefore(int64_t n) {
    Calls& ff = *m_calls;
    // The inverse of IndexOfFrame: at the same rates, picture 2 lies 2 x 3003 = 6006 ticks after
    // the first.
    const int64_t target =
        m_firstPts + Scale(n, __int128(m_rateDen) * m_tbDen, __int128(m_rateNum) * m_tbNum);
    // Seeking backward lands on a key frame at or before the target, from which the decoder can
    // work its way up to the wanted picture.
    int sought = ff.seekFrame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD);
    // For the start of the stream a frame not marked as key is accepted too, so a file without a
    // marked key frame there can still be read from its beginning.
    if (sought < 0 && n == 0) sought = ff.seekFrame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (sought < 0) return false;
    // Pictures from the old place must not come out after the seek. The flush also ends a drain,
    // which is why the flags are cleared with it.
    ff.flushBuffers(m_codec);
    m_held = -1;
    m_draining = m_ended = m_failed = false;
    return true;
}

// Brings picture n into m_frame. It tries the cheapest way first: the picture is already held,
// then it is the next one, and only then seeks with ever earlier aims.
int StreamsFileFF::Position(int64_t n) {
    if (n < 0) return STREAMS_OUT_OF_RANGE;
    if (n == m_held) return STREAMS_OK;
    if (m_held >= 0 && n == m_held + 1) {
        if (!DecodeNext()) return m_failed ? STREAMS_BAD_DATA : STREAMS_OUT_OF_RANGE;
        const int64_t index = IndexOfFrame();
        // Without a time stamp the next picture simply counts one up. With one, the stamp decides;
        // if it does not give n, the search below takes over.
        m_held = index < 0 ? m_held + 1 : index;
        if (m_held == n) return STREAMS_OK;
    }
    for (int64_t backoff : kSeekBackoff) {
        // For n = 20 the aims are 20, 4 and then 0, as 128 is more than 20. The final backoff
        // reaches 0 for any n.
        const int64_t from = n > backoff ? n - backoff : 0;
        if (!SeekBefore(from)) continue;
        int64_t previous = -1;
        bool first = true;
        while (DecodeNext()) {
            int64_t index = IndexOfFrame();
            // Without time stamps only a decode from the start can count.
            if (index < 0) index = from == 0 ? previous + 1 : -1;
            // Decoding that did not begin at the start cannot tell which picture this is, so the
            // next, earlier aim is tried.
            if (index < 0) break;
            // A key frame whose leading pictures lie before the one wanted:
            // aim earlier.
            if (first && index > n && from > 0) break;
            first = false;
            previous = index;
            // Pictures before the wanted one are decoded and passed over, since later ones may
            // depend on them.
            if (index >= n) {
                m_held = index;
                // A picture missing from the stream (a hole in its time
                // stamps) is answered by the next one there is.
                return STREAMS_OK;
            }
        }
        if (m_failed) return STREAMS_BAD_DATA;
        // Pictures came out, but all of them lay before n, so n is past the end and an earlier aim
        // would not help. If none came out at all, the next aim still gets its chance.
        if (m_ended && !first) return STREAMS_OUT_OF_RANGE;
        // An aim of 0 cannot be improved on, so the remaining backoffs would only repeat it.
        if (from == 0) break;
    }
    return STREAMS_OUT_OF_RANGE;
}

int StreamsFileFF::Read(StreamsData* record) {
    // The cast below is valid only for this record type, so the type is checked first.
    if (!IsRecord(record, "StreamsDataVideoImage")) return STREAMS_NOT_SUPPORTED;
    // Release leaves m_codec null, so this test also keeps a read on a closed node from using
    // m_calls.
    if (!m_codec || m_stream < 0) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    // The frame number is taken before Stamp and put back after it, so the record keeps the number
    // the caller asked for, even when a hole in the stream is answered by a later picture.
    const int64_t n = image->GetType64(StreamsDataVideoImage::Frame);
    image->Stamp();
    image->SetType64(StreamsDataVideoImage::Frame, n);
    const int positioned = Position(n);
    if (positioned != STREAMS_OK) {
        // The decoder's place is unknown after a failure; the next read seeks.
        if (positioned != STREAMS_OUT_OF_RANGE) m_held = -1;
        return positioned;
    }
    return Deliver(image);
}

// Describes and fills the record from m_frame without using the frame up, so the same picture can
// be delivered again.
int StreamsFileFF::Deliver(StreamsDataVideoImage* image) {
    Calls& ff = *m_calls;
    // The size comes from this frame, not from the media description, so a stream that changes its
    // raster on the way is described picture by picture.
    const int width = m_frame->width;
    const int height = m_frame->height;
    const Direct* direct = DirectOf(m_frame->format);
    const int bytesPerPixel = direct ? direct->bytesPerPixel : kConvertedBytesPerPixel;
    if (width <= 0 || height <= 0) return STREAMS_BAD_DATA;
    const int64_t rowBytes = int64_t(width) * bytesPerPixel;
    image->SetType64(StreamsDataVideoImage::Width, width);
    image->SetType64(StreamsDataVideoImage::Height, height);
    image->SetType64(StreamsDataVideoImage::PixelFormat, direct ? direct->fourcc : kBgra);
    image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image->SetType64(StreamsDataVideoImage::BottomUp, 0);
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    image->SetType64(StreamsDataVideoImage::FieldOrder, m_media.GetType64(StreamsDataMedia::FieldOrder));
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, m_media.GetTypeRect(StreamsDataMedia::PixelAspect));
    // Size is set before the pointer is fetched; a picture that finds no room is reported here,
    // before anything is copied.
    if (image->SetType64(StreamsDataVideoImage::Size, rowBytes * height) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* picture = image->GetPicture();
    if (!picture) return STREAMS_NO_ROOM;

    if (direct) {
        for (int y = 0; y < height; ++y) {
            // Copied row by row because FFmpeg may pad its rows: a row of 5754 bytes can lie in a
            // linesize of 5760, while the record's rows are packed tightly.
            std::memcpy(picture + y * rowBytes, m_frame->data[0] + int64_t(y) * m_frame->linesize[0], size_t(rowBytes));
        }
        return STREAMS_OK;
    }
    const int fullRange = IsFullRange(m_frame) ? 1 : 0;
    // The conversion context fits one size, source format and range. It is kept between pictures
    // and rebuilt only when one of them changes.
    if (!m_sws || m_swsWidth != width || m_swsHeight != height || m_swsFormat != m_frame->format ||
        m_swsFullRange != fullRange) {
        if (m_sws) ff.swsFree(m_sws);
        m_sws = ff.swsGetContext(width, height, AVPixelFormat(m_frame->format), width, height, AV_PIX_FMT_BGRA,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
        // The remembered key is cleared until the new context is complete, so a failure here is
        // not taken for a usable context later.
        m_swsWidth = m_swsHeight = 0;
        m_swsFormat = -1;
        if (!m_sws) return STREAMS_BAD_DATA;
        const int* matrix = ff.swsCoefficients(height > kStandardDefinitionLines ? SWS_CS_ITU709 : SWS_CS_ITU601);
        // The output is full range, whatever the source has. Brightness 0 with contrast and
        // saturation at 1 << 16, which is 1.0 in 16.16 fixed point, leaves the levels unchanged.
        ff.swsColorspace(m_sws, matrix, fullRange, matrix, 1, 0, 1 << 16, 1 << 16);
        m_swsWidth = width;
        m_swsHeight = height;
        m_swsFormat = m_frame->format;
        m_swsFullRange = fullRange;
    }
    // BGRA is a packed format, so only the first plane and stride are used.
    uint8_t* planes[4] = {picture, nullptr, nullptr, nullptr};
    const int strides[4] = {int(rowBytes), 0, 0, 0};
    const int rows = ff.swsScale(m_sws, m_frame->data, m_frame->linesize, 0, height, planes, strides);
    // swscale returns the number of rows it wrote; fewer than the height, or a negative error,
    // means the picture is incomplete.
    return rows == height ? STREAMS_OK : STREAMS_BAD_DATA;
}
