// What the three codec libraries share: libavcodec contexts that keep quiet
// about the broken frames they are handed (the caller hears of them through
// its answer), a packet that owns padded bytes, and the moves between the
// caller's "2vuy" rows and libavcodec's planar frames, bounded by the
// caller's pitch.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstdint>

namespace codeclib {

// A four-character code as the libraries' callers pass them: the first
// character in the highest byte.
constexpr uint32_t FourCharacterCode(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// The exports of a library; everything else stays inside it.
#define CODECLIB_EXPORT extern "C" __attribute__((visibility("default")))

// Opens an encoder or decoder of that id; the configure callback sets the
// context up before it opens. Slice threads only: frame threads would hold
// frames back, and every call here hands one frame in and takes it out.
// Null when libavcodec refused.
template <class Configure>
AVCodecContext* OpenCodec(AVCodecID id, bool encoder, int threads, Configure configure) {
    const AVCodec* codec = encoder ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    // A broken frame is the caller's to report; libavcodec's own lines
    // would only repeat it on standard error.
    context->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
#ifdef MERROW_ROWS_ON_ONE_THREAD
    // ThreadSanitizer cannot see how libavcodec's slice threads hand their
    // jobs back (atomics inside the library): one thread there.
    context->thread_count = 1;
#else
    context->thread_count = threads > 0 ? threads : 0;
#endif
    context->thread_type = FF_THREAD_SLICE;
    configure(context);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

// Frame and packet of one conversion, and the scaler that moves pictures
// between "2vuy" and libavcodec's planes; each codec instance owns one.
class Pictures {
public:
    Pictures() = default;
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // A planar frame of that size and format, allocated once per shape.
    AVFrame* Planar(int width, int height, AVPixelFormat format);
    // The frame a decoder fills.
    AVFrame* Frame();
    // A packet holding a copy of the bytes with libavcodec's zero padding
    // after them: the decoders read a little past the end they are given.
    AVPacket* PacketOf(const void* bytes, size_t size);
    AVPacket* Packet();

    // "2vuy" rows (pitch bytes apart, width x height) into a planar frame
    // of the same size, on the slice threads of pool (an open codec context)
    // when it has them. 4:2:2 of 8 and 10 bits sample for sample (10 bits:
    // the 8-bit value shifted up, its top bits repeated below, as libswscale
    // does), JPEG's full-range 4:2:2 scaled from studio range; 4:1:1 and
    // 4:2:0 with chroma filtered down here (see
    // avpicture.cpp); odd sizes through libswscale. False when the scaler
    // refused.
    bool FromUyvy(const uint8_t* rows, int pitch, AVFrame* planar, AVCodecContext* pool);
    // A decoded frame into "2vuy" rows pitch bytes apart; the caller has
    // checked that pitch x height bytes are there. 8-bit 4:2:2 as it is,
    // JPEG's full range scaled to studio range, 10-bit 4:2:2 rounded to 8
    // bits, 4:1:1 and 4:2:0 with their chroma
    // interpolated here; odd sizes through libswscale.
    bool ToUyvy(const AVFrame* planar, uint8_t* rows, int pitch, AVCodecContext* pool);

private:
    SwsContext* Scaler(int width, int height, AVPixelFormat from, AVPixelFormat to);

    AVFrame* m_planar = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
};

// Decodes one packet into the pictures' frame; the frame, or null when the
// decoder refused the packet. The decoder is flushed after a refusal so
// that a broken frame leaves nothing behind for the next.
AVFrame* DecodeOne(AVCodecContext* decoder, Pictures& pictures, const void* bytes, size_t size);
// Whether the bytes hold a whole frame of that codec: a DV frame of its
// profile's size, a JPEG from its start marker to its end marker (padding
// after it allowed), a ProRes frame no longer than the bytes. A decoder
// that conceals damage would make a picture of anything less. Other codecs
// answer true for any bytes.
bool IsWholeFrame(AVCodecID id, const uint8_t* bytes, size_t size);
// Encodes one frame; the packet, or null when the encoder refused.
AVPacket* EncodeOne(AVCodecContext* encoder, Pictures& pictures, AVFrame* frame);
// Encodes one frame into target, which holds capacity bytes: straight into
// it where the encoder takes a caller's buffer and libavcodec's zero
// padding fits after the frame, else copied there. The frame's size; 0
// when the encoder refused, more than capacity (nothing written) when the
// frame does not fit.
size_t EncodeInto(AVCodecContext* encoder, Pictures& pictures, AVFrame* frame, void* target, size_t capacity);

}  // namespace codeclib
