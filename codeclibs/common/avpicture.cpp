#include "codeclibs/common/avpicture.h"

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

bool Pictures::FromUyvy(const uint8_t* rows, int pitch, AVFrame* planar) {
    SwsContext* scaler = Scaler(planar->width, planar->height, AV_PIX_FMT_UYVY422, AVPixelFormat(planar->format));
    if (!scaler) return false;
    const uint8_t* source[4] = {rows, nullptr, nullptr, nullptr};
    const int stride[4] = {pitch, 0, 0, 0};
    return sws_scale(scaler, source, stride, 0, planar->height, planar->data, planar->linesize) == planar->height;
}

bool Pictures::ToUyvy(const AVFrame* planar, uint8_t* rows, int pitch) {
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
