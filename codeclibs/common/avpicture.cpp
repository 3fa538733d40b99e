#include "codeclibs/common/avpicture.h"

#include <algorithm>
#include <cstring>

namespace codeclib {

Pictures::~Pictures() {
    av_frame_free(&m_planar);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
}

AVFrame* Pictures::Planar(int width, int height, AVPixelFormat format) {
    if (m_planar && m_planar->width == width && m_planar->height == height && m_planar->format == format) {
        if (av_frame_make_writable(m_planar) < 0) return nullptr;
        return m_planar;
    }
    av_frame_free(&m_planar);
    m_planar = av_frame_alloc();
    if (!m_planar) return nullptr;
    m_planar->width = width;
    m_planar->height = height;
    m_planar->format = format;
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
    if (!packet || size == 0 || size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return nullptr;
    av_packet_unref(packet);
    if (av_new_packet(packet, int(size)) < 0) return nullptr;
    std::memcpy(packet->data, bytes, size);
    packet->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

SwsContext* Pictures::Scaler(int width, int height, AVPixelFormat from, AVPixelFormat to) {
    // Bicubic is what FFmpeg's own tools use for a format change; it only
    // matters where chroma is resampled.
    m_scaler = sws_getCachedContext(m_scaler, width, height, from, width, height, to, SWS_BICUBIC, nullptr,
                                    nullptr, nullptr);
    return m_scaler;
}

namespace {

// One row of "2vuy" into 4:2:2 planes, and back; T is the plane sample.
template <class T, int Shift>
void RowFromUyvy(const uint8_t* in, T* y, T* cb, T* cr, int width) {
    for (int x = 0; x + 1 < width; x += 2, in += 4) {
        // 8 bits to 10: the value shifted up, its top bits repeated below.
        cb[x / 2] = T(Shift ? (in[0] << 2 | in[0] >> 6) : in[0]);
        y[x] = T(Shift ? (in[1] << 2 | in[1] >> 6) : in[1]);
        cr[x / 2] = T(Shift ? (in[2] << 2 | in[2] >> 6) : in[2]);
        y[x + 1] = T(Shift ? (in[3] << 2 | in[3] >> 6) : in[3]);
    }
}

template <class T, int Shift>
void RowToUyvy(const T* y, const T* cb, const T* cr, uint8_t* out, int width) {
    const int round = Shift ? 1 << (Shift - 1) : 0;
    const int top = 255;
    auto eight = [&](int v) { return uint8_t(std::min(top, (v + round) >> Shift)); };
    for (int x = 0; x + 1 < width; x += 2, out += 4) {
        out[0] = eight(cb[x / 2]);
        out[1] = eight(y[x]);
        out[2] = eight(cr[x / 2]);
        out[3] = eight(y[x + 1]);
    }
}

// The picture and direction of one repack.
struct Repack {
    const uint8_t* rows;
    int pitch;
    AVFrame* planar;
    bool tenBits;
};

// Runs body over bands of rows on the codec's own slice threads (in turn
// when it has none): no second pool of threads competes with them.
template <class Body>
void RunBands(AVCodecContext* pool, int height, const Body& body) {
    constexpr int kBandRows = 32;
    const int bands = (height + kBandRows - 1) / kBandRows;
    if (!pool || bands <= 1) {
        body(0, height);
        return;
    }
    struct Work {
        const Body* body;
        int height;
        int bands;
    } work{&body, height, bands};
    pool->execute2(
        pool,
        [](AVCodecContext*, void* arg, int band, int) {
            const Work& w = *static_cast<const Work*>(arg);
            const int first = int(int64_t(w.height) * band / w.bands);
            const int last = int(int64_t(w.height) * (band + 1) / w.bands);
            (*w.body)(first, last);
            return 0;
        },
        &work, nullptr, bands);
}

}  // namespace

bool Pictures::FromUyvy(const uint8_t* rows, int pitch, AVFrame* planar, AVCodecContext* pool) {
    const int format = planar->format;
    if ((format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUV422P10) && planar->width % 2 == 0) {
        Repack job{rows, pitch, planar, format == AV_PIX_FMT_YUV422P10};
        RunBands(pool, planar->height, [&job](int first, int last) {
            for (int row = first; row < last; ++row) {
                const uint8_t* in = job.rows + int64_t(row) * job.pitch;
                uint8_t* y = job.planar->data[0] + int64_t(row) * job.planar->linesize[0];
                uint8_t* cb = job.planar->data[1] + int64_t(row) * job.planar->linesize[1];
                uint8_t* cr = job.planar->data[2] + int64_t(row) * job.planar->linesize[2];
                if (job.tenBits) {
                    RowFromUyvy<uint16_t, 2>(in, reinterpret_cast<uint16_t*>(y), reinterpret_cast<uint16_t*>(cb),
                                             reinterpret_cast<uint16_t*>(cr), job.planar->width);
                } else {
                    RowFromUyvy<uint8_t, 0>(in, y, cb, cr, job.planar->width);
                }
            }
        });
        return true;
    }
    SwsContext* scaler = Scaler(planar->width, planar->height, AV_PIX_FMT_UYVY422, AVPixelFormat(planar->format));
    if (!scaler) return false;
    const uint8_t* source[4] = {rows, nullptr, nullptr, nullptr};
    const int stride[4] = {pitch, 0, 0, 0};
    return sws_scale(scaler, source, stride, 0, planar->height, planar->data, planar->linesize) == planar->height;
}

bool Pictures::ToUyvy(const AVFrame* planar, uint8_t* rows, int pitch, AVCodecContext* pool) {
    const int format = planar->format;
    if ((format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUV422P10) && planar->width % 2 == 0) {
        Repack job{rows, pitch, const_cast<AVFrame*>(planar), format == AV_PIX_FMT_YUV422P10};
        RunBands(pool, planar->height, [&job](int first, int last) {
            for (int row = first; row < last; ++row) {
                uint8_t* out = const_cast<uint8_t*>(job.rows) + int64_t(row) * job.pitch;
                const uint8_t* y = job.planar->data[0] + int64_t(row) * job.planar->linesize[0];
                const uint8_t* cb = job.planar->data[1] + int64_t(row) * job.planar->linesize[1];
                const uint8_t* cr = job.planar->data[2] + int64_t(row) * job.planar->linesize[2];
                if (job.tenBits) {
                    RowToUyvy<uint16_t, 2>(reinterpret_cast<const uint16_t*>(y),
                                           reinterpret_cast<const uint16_t*>(cb),
                                           reinterpret_cast<const uint16_t*>(cr), out, job.planar->width);
                } else {
                    RowToUyvy<uint8_t, 0>(y, cb, cr, out, job.planar->width);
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

AVPacket* EncodeOne(AVCodecContext* encoder, Pictures& pictures, AVFrame* frame) {
    AVPacket* packet = pictures.Packet();
    if (!packet) return nullptr;
    av_packet_unref(packet);
    // The encoders here are intra-only: a frame in gives its packet at
    // once, or nothing at all.
    if (avcodec_send_frame(encoder, frame) < 0 || avcodec_receive_packet(encoder, packet) < 0) return nullptr;
    return packet;
}

}  // namespace codeclib
