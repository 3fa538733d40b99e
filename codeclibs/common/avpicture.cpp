/*
 * Moves pictures between packed "2vuy" rows and libavcodec's planar frames, and passes single
 * frames through an open decoder or encoder. A Pictures object keeps its frames, packet and scaler
 * from call to call, so the pointers it hands out remain its own and later calls reuse them.
 * Shapes that RepackedHere accepts are cut into bands for the codec's slice threads and go through
 * the row routines of repack.h; the rest go to libswscale. DecodeOne fills the shared frame from a
 * copied packet, and EncodeInto lends its target to the encoder through a buffer callback around
 * EncodeOne.
 */
#include "codeclibs/common/avpicture.h"

#include <cstring>
#include <vector>

#include "codeclibs/common/repack.h"
#include "system/byteorder.h"

namespace codeclib {

// The members are made on first use and may still be null here; these four calls accept that.
Pictures::~Pictures() {
    av_frame_free(&m_planar);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
}

AVFrame* Pictures::Planar(int width, int height, AVPixelFormat format) {
    if (m_planar && m_planar->width == width && m_planar->height == height && m_planar->format == format) {
        // An encoder may still hold a reference to the buffer from an earlier call. This gives the
        // frame a buffer of its own in that case, so new rows don't change a picture still in use.
        if (av_frame_make_writable(m_planar) < 0) return nullptr;
        return m_planar;
    }
    av_frame_free(&m_planar);
    m_planar = av_frame_alloc();
    if (!m_planar) return nullptr;
    m_planar->width = width;
    m_planar->height = height;
    m_planar->format = format;
    // On failure av_frame_free also sets m_planar to null, so the return below answers null and
    // the next call starts afresh.
    if (av_frame_get_buffer(m_planar, 0) < 0) av_frame_free(&m_planar);
    return m_planar;
}

AVFrame* Pictures::Frame() {
    if (!m_frame) m_frame = av_frame_alloc();
    return m_frame;
}

AVPacket* Pictures::Packet() {
    if (!m_packet) m_packet = av_packet_alloc();
    return m_packet;
}

AVPacket* Pictures::PacketOf(const void* bytes, size_t size) {
    AVPacket* packet = Packet();
    // av_new_packet takes an int and adds the padding to it, so the limit leaves room for both.
    // Empty input is refused here as well.
    if (!packet || size == 0 || size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return nullptr;
    // av_new_packet overwrites the packet's fields without releasing them, so the previous buffer
    // would leak without this.
    av_packet_unref(packet);
    if (av_new_packet(packet, int(size)) < 0) return nullptr;
    std::memcpy(packet->data, bytes, size);
    packet->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

// There is one cached context for both directions. It is rebuilt whenever size or formats differ
// from the last call, so alternating FromUyvy and ToUyvy on one object costs a rebuild each time.
SwsContext* Pictures::Scaler(int width, int height, AVPixelFormat from, AVPixelFormat to) {
    // Bicubic is what FFmpeg's own tools use for a format change; it only
    // matters where chroma is resampled.
    m_scaler = sws_getCachedContext(m_scaler, width, height, from, width, height, to, SWS_BICUBIC, nullptr,
                                    nullptr, nullptr);
    return m_scaler;
}

namespace {

// The picture and direction of one repack.
struct Repack {
    // Const for FromUyvy, which reads the rows; ToUyvy stores its output here and casts the const
    // away to write.
    const uint8_t* rows;
    int pitch;
    AVFrame* planar;
};

// Runs body over bands of rows on the codec's own slice threads (in turn
// when it has none): no second pool of threads competes with them. A
// picture of fewer bytes than kInlineBytes of "2vuy" is repacked on the
// caller: waking the threads costs more than the repack of a standard
// definition picture (it took twice the context switches of the decode).
constexpr int64_t kInlineBytes = int64_t(1) << 20;

// height counts whatever unit body works in, which for a 4:2:0 split is chroma rows. The size test
// therefore uses the picture's own dimensions: 720x576 gives 829440 bytes and stays on the caller,
// 1280x720 gives 1843200 and is shared out.
template <class Body>
void RunBands(AVCodecContext* pool, const AVFrame* picture, int height, const Body& body) {
    constexpr int kBandRows = 32;
    const int bands = (height + kBandRows - 1) / kBandRows;
    if (!pool || bands <= 1 || int64_t(picture->width) * 2 * picture->height < kInlineBytes) {
        body(0, height);
        return;
    }
    struct Work {
        const Body* body;
        int height;
        int bands;
    } work{&body, height, bands};
    // execute2 returns once all the bands are done, which is what lets work, body and the callers'
    // captured locals live on the stack.
    pool->execute2(
        pool,
        [](AVCodecContext*, void* arg, int band, int) {
            const Work& w = *static_cast<const Work*>(arg);
            // Each band ends where the next begins, so no row is missed or done twice. 1080 rows
            // make 34 bands: band 0 takes rows 0 to 30, band 1 rows 31 to 62.
            const int first = int(int64_t(w.height) * band / w.bands);
            const int last = int(int64_t(w.height) * (band + 1) / w.bands);
            (*w.body)(first, last);
            return 0;
        },
        &work, nullptr, bands);
}

uint8_t* PlaneRow(const AVFrame* frame, int plane, int row) {
    // The offset is computed in 64 bits, as row times linesize could overflow an int on a very
    // large picture.
    return frame->data[plane] + int64_t(row) * frame->linesize[plane];
}

template <class T>
T* PlaneRowAs(const AVFrame* frame, int plane, int row) {
    return reinterpret_cast<T*>(PlaneRow(frame, plane, row));
}

// The pictures this file repacks itself; the rest go through libswscale.
// 4:1:1 needs whole groups of four pixels, 4:2:0 whole pairs of rows.
bool RepackedHere(const AVFrame* planar) {
    switch (planar->format) {
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    // The row routines count in pairs of pixels, so an odd width would lose its last column.
    case AV_PIX_FMT_YUV422P10: return planar->width % 2 == 0;
    case AV_PIX_FMT_YUV411P: return planar->width % 4 == 0;
    case AV_PIX_FMT_YUV420P: return planar->width % 2 == 0 && planar->height % 2 == 0;
    default: return false;
    }
}

// "2vuy" into 4:1:1 or 4:2:0 planes: luma straight into its plane; 4:1:1
// chroma filtered from the row itself, 4:2:0 chroma split into scratch rows
// and then resampled.
void FromUyvySubsampled(const Repack& job, int first, int last) {
    const AVFrame* f = job.planar;
    const int pairs = f->width / 2;
    if (f->format == AV_PIX_FMT_YUV411P) {
        for (int row = first; row < last; ++row) {
            const uint8_t* in = job.rows + int64_t(row) * job.pitch;
            SplitUyvy8Luma(in, PlaneRow(f, 0, row), pairs);
            Down411Uyvy(in, PlaneRow(f, 1, row), PlaneRow(f, 2, row), pairs);
        }
        return;
    }
    // Allocated per band, so threads never share it: two rows of Cb, then two of Cr, each pairs
    // bytes long.
    std::vector<uint8_t> scratch(size_t(pairs) * 4);
    uint8_t* cb[2] = {scratch.data(), scratch.data() + pairs};
    uint8_t* cr[2] = {scratch.data() + 2 * pairs, scratch.data() + 3 * pairs};
    // 4:2:0: the bands count chroma rows, each two rows of the picture.
    for (int row = first; row < last; ++row) {
        for (int half = 0; half < 2; ++half) {
            // Chroma row 5 is made from picture rows 10 and 11. Both must be split before Down420
            // averages them, 100 and 103 giving 102.
            const int line = 2 * row + half;
            SplitUyvy8(job.rows + int64_t(line) * job.pitch, PlaneRow(f, 0, line), cb[half], cr[half], pairs);
        }
        Down420(cb[0], cb[1], PlaneRow(f, 1, row), pairs);
        Down420(cr[0], cr[1], PlaneRow(f, 2, row), pairs);
    }
}

// Here the bands count picture rows even for 4:2:0, since an output row needs only its own luma
// and chroma that is read, never written. A band may thus read a chroma row beyond its own edge.
void ToUyvySubsampled(const Repack& job, int first, int last) {
    const AVFrame* f = job.planar;
    const int pairs = f->width / 2;
    std::vector<uint8_t> scratch(size_t(pairs) * 2);
    uint8_t* cb = scratch.data();
    uint8_t* cr = scratch.data() + pairs;
    const int chromaRows = f->height / 2;
    for (int row = first; row < last; ++row) {
        uint8_t* out = const_cast<uint8_t*>(job.rows) + int64_t(row) * job.pitch;
        if (f->format == AV_PIX_FMT_YUV411P) {
            Up411(PlaneRow(f, 1, row), cb, pairs);
            Up411(PlaneRow(f, 2, row), cr, pairs);
        } else {
            const int nearer = row / 2;
            // The second chroma row is the one on the other side of the picture row: row 4 takes
            // chroma 2 and 1, row 5 takes 2 and 3. Up420 weighs them three to one, so 100 and 108
            // give 102.
            int farther = row % 2 ? nearer + 1 : nearer - 1;
            // The first and last picture rows have no neighbour outside the plane, so the nearer
            // row stands in for it and its chroma passes unchanged.
            farther = farther < 0 ? 0 : farther >= chromaRows ? chromaRows - 1 : farther;
            Up420(PlaneRow(f, 1, nearer), PlaneRow(f, 1, farther), cb, pairs);
            Up420(PlaneRow(f, 2, nearer), PlaneRow(f, 2, farther), cr, pairs);
        }
        JoinUyvy8(PlaneRow(f, 0, row), cb, cr, out, pairs);
    }
}

}  // namespace

// The planar frame must already have its size, format and buffers, as Planar gives them; its
// dimensions also say how many rows are read. The libswscale path does not use pool.
bool Pictures::FromUyvy(const uint8_t* rows, int pitch, AVFrame* planar, AVCodecContext* pool) {
    if (RepackedHere(planar)) {
        const Repack job{rows, pitch, planar};
        const int pairs = planar->width / 2;
        switch (planar->format) {
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            RunBands(pool, planar, planar->height, [&job, pairs](int first, int last) {
                const auto split = job.planar->format == AV_PIX_FMT_YUVJ422P ? SplitUyvy8Full : SplitUyvy8;
                for (int row = first; row < last; ++row) {
                    split(job.rows + int64_t(row) * job.pitch, PlaneRow(job.planar, 0, row),
                               PlaneRow(job.planar, 1, row), PlaneRow(job.planar, 2, row), pairs);
                }
            });
            break;
        case AV_PIX_FMT_YUV422P10:
            RunBands(pool, planar, planar->height, [&job, pairs](int first, int last) {
                for (int row = first; row < last; ++row) {
                    SplitUyvy10(job.rows + int64_t(row) * job.pitch, PlaneRowAs<uint16_t>(job.planar, 0, row),
                                PlaneRowAs<uint16_t>(job.planar, 1, row), PlaneRowAs<uint16_t>(job.planar, 2, row),
                                pairs);
                }
            });
            break;
        default: {
            // Only 4:1:1 and 4:2:0 get here, as RepackedHere has turned other formats away. 1080
            // rows of 4:2:0 count as 540, which keeps both rows of a pair in the same band.
            const int bandRows = planar->format == AV_PIX_FMT_YUV420P ? planar->height / 2 : planar->height;
            RunBands(pool, planar, bandRows, [&job](int first, int last) { FromUyvySubsampled(job, first, last); });
        }
        }
        return true;
    }
    SwsContext* scaler = Scaler(planar->width, planar->height, AV_PIX_FMT_UYVY422, AVPixelFormat(planar->format));
    if (!scaler) return false;
    const uint8_t* source[4] = {rows, nullptr, nullptr, nullptr};
    const int stride[4] = {pitch, 0, 0, 0};
    return sws_scale(scaler, source, stride, 0, planar->height, planar->data, planar->linesize) == planar->height;
}

bool Pictures::ToUyvy(const AVFrame* planar, uint8_t* rows, int pitch, AVCodecContext* pool) {
    if (RepackedHere(planar)) {
        // Repack holds a mutable frame for the other direction; the body below only reads from it.
        const Repack job{rows, pitch, const_cast<AVFrame*>(planar)};
        const int pairs = planar->width / 2;
        RunBands(pool, planar, planar->height, [&job, pairs](int first, int last) {
            const AVFrame* f = job.planar;
            if (f->format == AV_PIX_FMT_YUV411P || f->format == AV_PIX_FMT_YUV420P) {
                ToUyvySubsampled(job, first, last);
                return;
            }
            // Chosen once per band. For 10 bits this choice goes unused, since the loop calls
            // JoinUyvy10 instead.
            const auto join = f->format == AV_PIX_FMT_YUVJ422P ? JoinUyvy8Full : JoinUyvy8;
            for (int row = first; row < last; ++row) {
                uint8_t* out = const_cast<uint8_t*>(job.rows) + int64_t(row) * job.pitch;
                if (f->format == AV_PIX_FMT_YUV422P10) {
                    JoinUyvy10(PlaneRowAs<const uint16_t>(f, 0, row), PlaneRowAs<const uint16_t>(f, 1, row),
                               PlaneRowAs<const uint16_t>(f, 2, row), out, pairs);
                } else {
                    join(PlaneRow(f, 0, row), PlaneRow(f, 1, row), PlaneRow(f, 2, row), out, pairs);
                }
            }
        });
        return true;
    }
    SwsContext* scaler = Scaler(planar->width, planar->height, AVPixelFormat(planar->format), AV_PIX_FMT_UYVY422);
    if (!scaler) return false;
    uint8_t* target[4] = {rows, nullptr, nullptr, nullptr};
    const int stride[4] = {pitch, 0, 0, 0};
    return sws_scale(scaler, planar->data, planar->linesize, 0, planar->height, target, stride) == planar->height;
}

// The frame belongs to pictures and is overwritten by the next decode with the same object. A
// decoder that takes the packet but has no frame ready counts as a refusal too.
AVFrame* DecodeOne(AVCodecContext* decoder, Pictures& pictures, const void* bytes, size_t size) {
    AVPacket* packet = pictures.PacketOf(bytes, size);
    AVFrame* frame = pictures.Frame();
    if (!packet || !frame) return nullptr;
    av_frame_unref(frame);
    if (avcodec_send_packet(decoder, packet) < 0 || avcodec_receive_frame(decoder, frame) < 0) {
        avcodec_flush_buffers(decoder);
        return nullptr;
    }
    return frame;
}

// The packet is the same one PacketOf fills, so it lasts only until the next encode or decode with
// this object. A null frame would tell libavcodec to start draining, so callers must check
// Planar's answer first.
AVPacket* EncodeOne(AVCodecContext* encoder, Pictures& pictures, AVFrame* frame) {
    AVPacket* packet = pictures.Packet();
    if (!packet) return nullptr;
    av_packet_unref(packet);
    // The encoders here are intra-only: a frame in gives its packet at
    // once, or nothing at all.
    if (avcodec_send_frame(encoder, frame) < 0 || avcodec_receive_packet(encoder, packet) < 0) return nullptr;
    return packet;
}

namespace {

// Where EncodeInto wants the next packet.
struct PacketPlace {
    uint8_t* target;
    size_t capacity;
};

void KeepBuffer(void*, uint8_t*) {}

// The packet goes into the caller's buffer when it fits with its padding;
// the buffer reference frees nothing, so a packet unreferenced later never
// touches a target its caller may have freed.
int PlacePacket(AVCodecContext* context, AVPacket* packet, int flags) {
    const PacketPlace* place = static_cast<const PacketPlace*>(context->opaque);
    // Falls back to libavcodec's own buffer outside EncodeInto, when place is null, or when frame
    // and padding don't fit. With 64 bytes of padding, a capacity of 1000 takes requests up to
    // 936.
    if (!place || packet->size < 0 ||
        size_t(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE > place->capacity || place->capacity > INT32_MAX) {
        return avcodec_default_get_encode_buffer(context, packet, flags);
    }
    packet->buf = av_buffer_create(place->target, int(place->capacity), KeepBuffer, nullptr, 0);
    if (!packet->buf) return AVERROR(ENOMEM);
    packet->data = place->target;
    return 0;
}

}  // namespace

size_t EncodeInto(AVCodecContext* encoder, Pictures& pictures, AVFrame* frame, void* target, size_t capacity) {
    PacketPlace place{static_cast<uint8_t*>(target), capacity};
    // The callback stays installed after this call, while opaque is taken over for its duration
    // and then cleared, so callers can't keep anything of their own there.
    encoder->get_encode_buffer = PlacePacket;
    encoder->opaque = &place;
    const AVPacket* packet = EncodeOne(encoder, pictures, frame);
    // place dies with this call. Once opaque is null, a later plain EncodeOne gets the default
    // buffer instead of following a dangling pointer.
    encoder->opaque = nullptr;
    if (!packet || packet->size <= 0) return 0;
    const size_t size = size_t(packet->size);
    // Equal pointers mean the frame was written in place. Otherwise it lies in libavcodec's
    // buffer, and it may still fit, since the padding counted in PlacePacket isn't needed for the
    // copy.
    if (packet->data != target && size <= capacity) std::memcpy(target, packet->data, size);
    return size;
}

bool IsWholeFrame(AVCodecID id, const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0) return false;
    switch (id) {
    case AV_CODEC_ID_DVVIDEO: {
        // The size is clamped because the parameter is unsigned int: exactly 4 GiB would otherwise
        // wrap to 0. Bytes beyond the profile's frame size are accepted.
        const AVDVProfile* sys = av_dv_frame_profile(nullptr, bytes, unsigned(size > UINT32_MAX ? UINT32_MAX : size));
        return sys && size_t(sys->frame_size) <= size;
    }
    case AV_CODEC_ID_MJPEG: {
        // Zero padding is stepped over first: FF D8 FF D9 00 00 has size 6 but ends at 4. At least
        // four bytes must remain so that the two markers can't overlap. What lies between them
        // isn't examined.
        size_t end = size;
        while (end > 0 && bytes[end - 1] == 0) --end;
        return end >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9;
    }
    // Eight bytes must be present before length and mark are read. A stated length of 4096 within
    // 5000 bytes passes; 5000 within 4096 does not.
    case AV_CODEC_ID_PRORES:
        // The frame states its own length ahead of its "icpf" mark.
        return size >= 8 && std::memcmp(bytes + 4, "icpf", 4) == 0 &&
               LoadBe32(bytes) <= size;
    default: return true;
    }
}

}  // namespace codeclib
