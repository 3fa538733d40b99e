// The DV encoder and decoder library: the entry points DynlibMainConcept
// loads, on libavcodec's DV codec ("dvvideo"). One file serves under both
// names the loader looks for.
//
// The encoder takes its profile from the picture size and its flags word:
// 0x400 DVCPRO HD, 0x100 DVCPRO50, 0x40 the 50 Hz HD rasters. DV25 is 4:1:1
// in NTSC and 4:2:0 in PAL, the other profiles 4:2:2. The decoder takes the
// profile from the frame's own header and refuses a frame that is not the
// size the caller asked for.
#include "codeclibs/common/avpicture.h"

extern "C" {
#include <libavcodec/dv_profile.h>
}

#include <cstdint>
#include <cstring>
#include <new>

namespace {

using codeclib::Pictures;

constexpr uint32_t kFlagHd = 0x400;
constexpr uint32_t kFlag50Mbit = 0x100;
constexpr uint32_t kFlag50HzHd = 0x40;

using codeclib::FourCharacterCode;
constexpr uint32_t kPixelOrderUyvy = FourCharacterCode("UYVY");

// One encoder profile: the raster and flags that choose it, and what
// libavcodec needs to pick the same one.
struct DvProfile {
    int width;
    int height;
    bool hd;
    bool fiftyMbit;   // SD only
    bool fiftyHertz;  // HD only
    AVPixelFormat pixelFormat;
    AVRational timeBase;
    uint32_t code;  // the compressed format's four-character code
};

const DvProfile kProfiles[] = {
    {720, 480, false, false, false, AV_PIX_FMT_YUV411P, {1001, 30000}, FourCharacterCode("dvc ")},
    {720, 576, false, false, false, AV_PIX_FMT_YUV420P, {1, 25}, FourCharacterCode("dvcp")},
    {720, 480, false, true, false, AV_PIX_FMT_YUV422P, {1001, 30000}, FourCharacterCode("dv5n")},
    {720, 576, false, true, false, AV_PIX_FMT_YUV422P, {1, 25}, FourCharacterCode("dv5p")},
    {1440, 1080, true, false, true, AV_PIX_FMT_YUV422P, {1, 25}, FourCharacterCode("dvh5")},
    {1280, 1080, true, false, false, AV_PIX_FMT_YUV422P, {1001, 30000}, FourCharacterCode("dvh6")},
    {960, 720, true, false, true, AV_PIX_FMT_YUV422P, {1, 50}, FourCharacterCode("dvhq")},
    {960, 720, true, false, false, AV_PIX_FMT_YUV422P, {1001, 60000}, FourCharacterCode("dvhp")},
};

const DvProfile* FindProfile(int width, int height, uint32_t flags) {
    const bool hd = (flags & kFlagHd) != 0;
    for (const DvProfile& p : kProfiles) {
        if (p.width != width || p.height != height || p.hd != hd) continue;
        if (!hd && p.fiftyMbit != ((flags & kFlag50Mbit) != 0)) continue;
        if (hd && p.fiftyHertz != ((flags & kFlag50HzHd) != 0)) continue;
        return &p;
    }
    return nullptr;
}

struct Encoder {
    AVCodecContext* context = nullptr;
    const DvProfile* profile = nullptr;
    Pictures pictures;
    ~Encoder() { avcodec_free_context(&context); }
};

struct Decoder {
    AVCodecContext* context = nullptr;
    Pictures pictures;
    ~Decoder() { avcodec_free_context(&context); }
};

// The profile of a whole frame, or null when the bytes are not one.
const AVDVProfile* FrameProfile(const void* source, uint32_t size) {
    if (!source || size == 0) return nullptr;
    const AVDVProfile* sys = av_dv_frame_profile(nullptr, static_cast<const uint8_t*>(source), size);
    if (!sys || uint32_t(sys->frame_size) > size) return nullptr;
    return sys;
}

}  // namespace

CODECLIB_EXPORT void* DVNewEnc() { return new (std::nothrow) Encoder; }
CODECLIB_EXPORT void DVDoneEnc(void* encoder) { delete static_cast<Encoder*>(encoder); }
CODECLIB_EXPORT void* DVNewDec() { return new (std::nothrow) Decoder; }
CODECLIB_EXPORT void DVDoneDec(void* decoder) { delete static_cast<Decoder*>(decoder); }

// The compressed size, or 0 when nothing was compressed.
CODECLIB_EXPORT int32_t DVCompressBuffer(void* encoder, const void* source, int32_t sourceRowBytes, void* target,
                                         uint32_t targetCapacity, int32_t width, int32_t height, int32_t,
                                         uint32_t flags, uint32_t pixelOrder, int32_t, int32_t) {
    if (!encoder || !source || !target || pixelOrder != kPixelOrderUyvy) return 0;
    const DvProfile* p = FindProfile(width, height, flags);
    if (!p || int64_t(sourceRowBytes) < int64_t(width) * 2) return 0;
    Encoder& e = *static_cast<Encoder*>(encoder);
    if (e.profile != p) {
        avcodec_free_context(&e.context);
        e.profile = nullptr;
        e.context = codeclib::OpenCodec(AV_CODEC_ID_DVVIDEO, true, 0, [&](AVCodecContext* c) {
            c->width = p->width;
            c->height = p->height;
            c->pix_fmt = p->pixelFormat;
            c->time_base = p->timeBase;
        });
        if (!e.context) return 0;
        e.profile = p;
    }
    AVFrame* planar = e.pictures.Planar(p->width, p->height, p->pixelFormat);
    if (!planar || !e.pictures.FromUyvy(static_cast<const uint8_t*>(source), sourceRowBytes, planar, e.context)) return 0;
    const size_t size = codeclib::EncodeInto(e.context, e.pictures, planar, target, targetCapacity);
    return size <= targetCapacity ? int32_t(size) : 0;
}

// Non-zero when the frame was decoded into target: rows targetRowBytes
// apart, height of them.
CODECLIB_EXPORT int32_t DVDecompressBuffer(void* decoder, const void* source, uint32_t sourceSize, void* target,
                                           int32_t targetRowBytes, int32_t width, int32_t height, int32_t,
                                           uint32_t pixelOrder, int32_t, int32_t) {
    if (!decoder || !target || pixelOrder != kPixelOrderUyvy) return 0;
    const AVDVProfile* sys = FrameProfile(source, sourceSize);
    if (!sys || sys->width != width || sys->height != height) return 0;
    if (int64_t(targetRowBytes) < int64_t(width) * 2) return 0;
    Decoder& d = *static_cast<Decoder*>(decoder);
    if (!d.context) {
        d.context = codeclib::OpenCodec(AV_CODEC_ID_DVVIDEO, false, 0, [](AVCodecContext*) {});
        if (!d.context) return 0;
    }
    const AVFrame* frame = codeclib::DecodeOne(d.context, d.pictures, source, uint32_t(sys->frame_size));
    if (!frame || frame->width != width || frame->height != height) return 0;
    // Repacked on the caller at every size: the decoder has just sent its
    // threads to sleep, and waking them all again for the repack cost more
    // than the repack (DVCPRO HD 1080i: 1.04 against 1.11 ms a frame).
    return d.pictures.ToUyvy(frame, static_cast<uint8_t*>(target), targetRowBytes, nullptr) ? 1 : 0;
}

// Non-zero when the bytes hold a whole frame; its coded size and the
// compressed format's four-character code.
CODECLIB_EXPORT int32_t DVGetInfoEx(const void* source, uint32_t sourceSize, int32_t* width, int32_t* height,
                                    uint32_t* format) {
    const AVDVProfile* sys = FrameProfile(source, sourceSize);
    if (!sys) return 0;
    if (width) *width = sys->width;
    if (height) *height = sys->height;
    if (format) {
        *format = 0;
        for (const DvProfile& p : kProfiles) {
            const bool fiftyHertz = sys->time_base.den == 25 || sys->time_base.den == 50;
            const bool fiftyMbit = sys->pix_fmt == AV_PIX_FMT_YUV422P && sys->height <= 576;
            if (p.width == sys->width && p.height == sys->height && p.hd == (sys->height > 576) &&
                (p.hd ? p.fiftyHertz == fiftyHertz : p.fiftyMbit == fiftyMbit)) {
                *format = p.code;
                break;
            }
        }
    }
    return 1;
}
