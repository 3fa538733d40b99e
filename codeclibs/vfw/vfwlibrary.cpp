// The Video for Windows codec manager layer: the calls DynlibVfw loads
// (ICInfo, ICOpen, ICGetInfo, ICSendMessage, ICLocate, ICCompress,
// ICDecompress, ICClose), with two installed codecs on libavcodec: Motion
// JPEG ("MJPG") and DV ("dvsd", 720 x 480 and 720 x 576). Both code to and
// from the five uncompressed bitmaps the codec node probes: 24- and 32-bit
// RGB (rows bottom-up, each padded to four bytes, blue first), "UYVY",
// "YUY2" and "YUYV". Both are intra-only: every frame is a key frame.
//
// A test entry adds fake codecs behind the real ones: they answer the
// enumeration and the queries as they are told, and code nothing.
#include "codeclibs/common/avpicture.h"
#include "streams/dynlib/vfwlayout.h"

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// One installed codec. Real codecs have a codec id; fakes answer from their
// masks (bit n: probe row n + 1 of the codec node's table, see FormatOf).
struct Codec {
    std::string driver;
    uint32_t type;
    uint32_t handler;
    std::string description;
    AVCodecID id;  // AV_CODEC_ID_NONE for a fake
    uint32_t decodeMask;
    uint32_t encodeMask;
};

std::mutex g_lock;  // guards the codec list and the counters
std::vector<Codec>& Codecs() {
    static std::vector<Codec> codecs = {
        {"streamsvfw.dll", kVfwTypeVideo, VfwCodeOf("MJPG"), "Motion JPEG", AV_CODEC_ID_MJPEG, 0x1F, 0x1F},
        {"streamsvfw.dll", kVfwTypeVideo, VfwCodeOf("dvsd"), "DV Video", AV_CODEC_ID_DVVIDEO, 0x1F, 0x1F},
    };
    return codecs;
}
constexpr size_t kRealCodecs = 2;
std::atomic<int32_t> g_locates{0};

// An uncompressed bitmap as libswscale knows it; the mask bit of its probe
// row; whether its rows run bottom-up.
struct Format {
    AVPixelFormat pixelFormat;
    uint32_t bit;
    int bytesPerPixel;
    bool bottomUp;
};

bool FormatOf(const VfwBitmapHeader* h, Format* f) {
    if (!h || h->size < sizeof(VfwBitmapHeader) || h->width <= 0 || h->height == 0) return false;
    if (h->compression == kVfwBitmapRgb && h->bitCount == 24) {
        *f = {AV_PIX_FMT_BGR24, 1u << 0, 3, h->height > 0};
    } else if (h->compression == kVfwBitmapRgb && h->bitCount == 32) {
        *f = {AV_PIX_FMT_BGR0, 1u << 1, 4, h->height > 0};
    } else if (h->compression == VfwCodeOf("UYVY") && h->bitCount == 16) {
        *f = {AV_PIX_FMT_UYVY422, 1u << 2, 2, false};
    } else if (h->compression == VfwCodeOf("YUY2") && h->bitCount == 16) {
        *f = {AV_PIX_FMT_YUYV422, 1u << 3, 2, false};
    } else if (h->compression == VfwCodeOf("YUYV") && h->bitCount == 16) {
        *f = {AV_PIX_FMT_YUYV422, 1u << 4, 2, false};
    } else {
        return false;
    }
    return true;
}

int32_t Height(const VfwBitmapHeader* h) { return h->height < 0 ? -h->height : h->height; }

// A bitmap's row: its pixels, padded to four bytes.
int64_t Stride(const VfwBitmapHeader* h, const Format& f) { return (int64_t(h->width) * f.bytesPerPixel + 3) & ~3; }

// The rasters a codec takes: DV its two standard-definition ones, Motion
// JPEG any of whole pixel pairs.
bool RasterFits(const Codec& c, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
    if (c.id == AV_CODEC_ID_DVVIDEO) return width == 720 && (height == 480 || height == 576);
    return width % 2 == 0;
}

struct Instance {
    Codec codec;
    uint32_t mode = 0;
    AVCodecContext* context = nullptr;
    bool encoder = false;
    codeclib::Pictures pictures;
    SwsContext* scaler = nullptr;
    ~Instance() {
        avcodec_free_context(&context);
        sws_freeContext(scaler);
    }
};

bool IsCompressed(const Codec& c, const VfwBitmapHeader* h) {
    return h && h->size >= sizeof(VfwBitmapHeader) && h->compression == c.handler;
}

// An uncompressed and a compressed header that the codec converts between.
intptr_t Query(const Instance& ic, const VfwBitmapHeader* plain, const VfwBitmapHeader* packed, bool encode) {
    Format f;
    if (!FormatOf(plain, &f) || !((encode ? ic.codec.encodeMask : ic.codec.decodeMask) & f.bit)) {
        return kVfwBadFormat;
    }
    if (packed && !IsCompressed(ic.codec, packed)) return kVfwBadFormat;
    if (packed && (packed->width != plain->width || Height(packed) != Height(plain))) return kVfwBadFormat;
    if (ic.codec.id != AV_CODEC_ID_NONE && !RasterFits(ic.codec, plain->width, Height(plain))) {
        return kVfwBadFormat;
    }
    return kVfwOk;
}

// A scaler between two formats of one size, made anew only when the
// shape changes.
SwsContext* ScalerFor(SwsContext* scaler, int width, int height, AVPixelFormat from, int fromRange,
                      AVPixelFormat to, int toRange) {
    int64_t have[8] = {};
    const char* const names[8] = {"srcw", "srch", "src_format", "dstw", "dsth", "dst_format", "src_range",
                                  "dst_range"};
    const int64_t want[8] = {width, height, from, width, height, to, fromRange, toRange};
    bool same = scaler != nullptr;
    for (int n = 0; same && n < 8; ++n) same = av_opt_get_int(scaler, names[n], 0, &have[n]) >= 0 && have[n] == want[n];
    if (same) return scaler;
    sws_freeContext(scaler);
    scaler = sws_alloc_context();
    if (!scaler) return nullptr;
    for (int n = 0; n < 8; ++n) av_opt_set_int(scaler, names[n], want[n], 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

// Studio-range YCbCr of BT.601 up to 576 lines, BT.709 above; RGB full
// range. JPEG's planes are full range.
bool Convert(SwsContext*& scaler, int width, int height, AVPixelFormat from, const uint8_t* const* fromPlanes,
             const int* fromStrides, AVPixelFormat to, uint8_t* const* toPlanes, const int* toStrides) {
    auto isRgb = [](AVPixelFormat f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
        return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
    };
    auto fullRange = [&](AVPixelFormat f) {
        return f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ444P || isRgb(f) ? 1 : 0;
    };
    // The JPEG formats are named by their plain twins and a range, which
    // libswscale takes only when the context is made.
    auto plain = [](AVPixelFormat f) {
        return f == AV_PIX_FMT_YUVJ422P   ? AV_PIX_FMT_YUV422P
               : f == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P
               : f == AV_PIX_FMT_YUVJ444P ? AV_PIX_FMT_YUV444P
                                          : f;
    };
    scaler = ScalerFor(scaler, width, height, plain(from), fullRange(from), plain(to), fullRange(to));
    if (!scaler) return false;
    if (isRgb(from) || isRgb(to)) {
        const int* matrix = sws_getCoefficients(height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler, matrix, fullRange(from), matrix, fullRange(to), 0, 1 << 16, 1 << 16);
    }
    return sws_scale(scaler, fromPlanes, fromStrides, 0, height, toPlanes, toStrides) == height;
}

// The first row of a bitmap in memory order and the step to the next
// picture row.
void Rows(const VfwBitmapHeader* h, const Format& f, const uint8_t* bits, const uint8_t** first, int* step) {
    const int64_t stride = Stride(h, f);
    if (f.bottomUp) {
        *first = bits + stride * (Height(h) - 1);
        *step = -int(stride);
    } else {
        *first = bits;
        *step = int(stride);
    }
}

bool Open(Instance& ic, bool encoder, const VfwBitmapHeader* plain) {
    if (ic.context && ic.encoder == encoder) return true;
    avcodec_free_context(&ic.context);
    const int width = plain->width;
    const int height = Height(plain);
    ic.encoder = encoder;
    ic.context = codeclib::OpenCodec(ic.codec.id, encoder, 0, [&](AVCodecContext* c) {
        if (!encoder) return;
        c->width = width;
        c->height = height;
        c->time_base = height == 576 ? AVRational{1, 25} : AVRational{1001, 30000};
        if (ic.codec.id == AV_CODEC_ID_MJPEG) {
            c->pix_fmt = AV_PIX_FMT_YUVJ422P;
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * 2;
        } else {
            c->pix_fmt = height == 576 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
        }
    });
    return ic.context != nullptr;
}

int32_t Compress(Instance& ic, VfwBitmapHeader* outHeader, void* out, const VfwBitmapHeader* inHeader,
                 const void* in, uint32_t* flags) {
    Format f;
    if (!outHeader || !out || !in || Query(ic, inHeader, outHeader, true) != kVfwOk || !FormatOf(inHeader, &f)) {
        return kVfwBadFormat;
    }
    if (!Open(ic, true, inHeader)) return kVfwInternal;
    AVCodecContext* c = ic.context;
    if (c->width != inHeader->width || c->height != Height(inHeader)) return kVfwBadFormat;
    AVFrame* planar = ic.pictures.Planar(c->width, c->height, c->pix_fmt);
    if (!planar) return kVfwMemory;
    const uint8_t* first;
    int step;
    Rows(inHeader, f, static_cast<const uint8_t*>(in), &first, &step);
    // "UYVY" is "2vuy": the row kernels move it into the codec's planes.
    const bool converted = f.pixelFormat == AV_PIX_FMT_UYVY422
                               ? ic.pictures.FromUyvy(first, step, planar, c)
                               : Convert(ic.scaler, c->width, c->height, f.pixelFormat, &first, &step, c->pix_fmt,
                                         planar->data, planar->linesize);
    if (!converted) return kVfwInternal;
    planar->quality = c->global_quality;
    // The caller's header says how much room the target has.
    const size_t size = codeclib::EncodeInto(c, ic.pictures, planar, out, outHeader->imageSize);
    if (size == 0 || size > outHeader->imageSize) return kVfwInternal;
    outHeader->imageSize = uint32_t(size);
    if (flags) *flags = kVfwKeyFrame;
    return kVfwOk;
}

int32_t Decompress(Instance& ic, const VfwBitmapHeader* inHeader, const void* in, const VfwBitmapHeader* outHeader,
                   void* out) {
    Format f;
    if (!in || !out || Query(ic, outHeader, inHeader, false) != kVfwOk || !FormatOf(outHeader, &f)) {
        return kVfwBadFormat;
    }
    if (!codeclib::IsWholeFrame(ic.codec.id, static_cast<const uint8_t*>(in), inHeader->imageSize)) {
        return kVfwBadFormat;
    }
    const int height = Height(outHeader);
    if (Stride(outHeader, f) * height > int64_t(outHeader->imageSize)) return kVfwBadParam;
    if (!Open(ic, false, outHeader)) return kVfwInternal;
    const AVFrame* frame = codeclib::DecodeOne(ic.context, ic.pictures, in, inHeader->imageSize);
    if (!frame || frame->width != outHeader->width || frame->height != height) return kVfwBadFormat;
    const uint8_t* first;
    int step;
    Rows(outHeader, f, static_cast<const uint8_t*>(out), &first, &step);
    uint8_t* target = const_cast<uint8_t*>(first);
    if (f.pixelFormat == AV_PIX_FMT_UYVY422) {
        return ic.pictures.ToUyvy(frame, target, step, ic.context) ? kVfwOk : kVfwInternal;
    }
    return Convert(ic.scaler, frame->width, height, AVPixelFormat(frame->format), frame->data, frame->linesize,
                   f.pixelFormat, &target, &step)
               ? kVfwOk
               : kVfwInternal;
}

void CopyText(char16_t* to, size_t size, const std::string& text) {
    size_t n = 0;
    for (; n + 1 < size && n < text.size(); ++n) to[n] = char16_t(uint8_t(text[n]));
    to[n] = 0;
}

bool Matches(const Codec& c, uint32_t type) { return type == 0 || type == c.type; }

Instance* OpenCodec(const Codec& c, uint32_t mode) {
    Instance* ic = new (std::nothrow) Instance;
    if (!ic) return nullptr;
    ic->codec = c;
    ic->mode = mode;
    return ic;
}

}  // namespace

// Enumeration: the number-th installed codec of that type (0: any).
CODECLIB_EXPORT int32_t ICInfo(uint32_t type, uint32_t number, VfwCodecInfo* info) {
    if (!info) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    uint32_t n = 0;
    for (const Codec& c : Codecs()) {
        if (!Matches(c, type)) continue;
        if (n++ != number) continue;
        std::memset(info, 0, sizeof *info);
        info->size = sizeof *info;
        info->type = c.type;
        info->handler = c.handler;
        CopyText(info->driver, 128, c.driver);
        return 1;
    }
    return 0;
}

CODECLIB_EXPORT void* ICOpen(uint32_t type, uint32_t handler, uint32_t mode) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Codec& c : Codecs()) {
        if (Matches(c, type) && c.handler == handler) return OpenCodec(c, mode);
    }
    return nullptr;
}

CODECLIB_EXPORT int32_t ICClose(void* handle) {
    delete static_cast<Instance*>(handle);
    return kVfwOk;
}

// Copies at most size bytes of the information; answers how many.
CODECLIB_EXPORT intptr_t ICGetInfo(void* handle, VfwCodecInfo* info, uint32_t size) {
    if (!handle || !info) return 0;
    const Codec& c = static_cast<Instance*>(handle)->codec;
    VfwCodecInfo full = {};
    full.size = sizeof full;
    full.type = c.type;
    full.handler = c.handler;
    full.version = 1;
    full.versionIcm = 0x104;
    CopyText(full.name, 16, c.description.substr(0, 15));
    CopyText(full.description, 128, c.description);
    CopyText(full.driver, 128, c.driver);
    const size_t n = size < sizeof full ? size : sizeof full;
    std::memcpy(info, &full, n);
    return intptr_t(n);
}

CODECLIB_EXPORT intptr_t ICSendMessage(void* handle, uint32_t message, intptr_t first, intptr_t second) {
    if (!handle) return kVfwBadParam;
    Instance& ic = *static_cast<Instance*>(handle);
    const auto* one = reinterpret_cast<const VfwBitmapHeader*>(first);
    const auto* two = reinterpret_cast<const VfwBitmapHeader*>(second);
    switch (message) {
    case kVfwDecompressQuery:
        return Query(ic, two, one, false);
    case kVfwCompressQuery:
        return Query(ic, one, two, true);
    case kVfwCompressGetSize:
        if (Query(ic, one, nullptr, true) != kVfwOk) return 0;
        // DV frames have their fixed size; a JPEG at the finest quantiser
        // stays well below four bytes a pixel.
        if (ic.codec.id == AV_CODEC_ID_DVVIDEO) return Height(one) == 576 ? 144000 : 120000;
        return intptr_t(one->width) * Height(one) * 4 + 4096;
    case kVfwCompressBegin:
        if (Query(ic, one, two, true) != kVfwOk) return kVfwBadFormat;
        return Open(ic, true, one) ? kVfwOk : kVfwInternal;
    case kVfwDecompressBegin:
        if (Query(ic, two, one, false) != kVfwOk) return kVfwBadFormat;
        return Open(ic, false, two) ? kVfwOk : kVfwInternal;
    case kVfwCompressEnd:
    case kVfwDecompressEnd:
        return kVfwOk;
    case kVfwConfigure:
    case kVfwAbout:
        // Neither codec has a dialog.
        return kVfwUnsupported;
    default:
        return kVfwUnsupported;
    }
}

// Opens the first codec of that type and handler (0: any) that converts
// between the two headers in the mode asked (compress or decompress).
CODECLIB_EXPORT void* ICLocate(uint32_t type, uint32_t handler, const VfwBitmapHeader* in,
                               const VfwBitmapHeader* out, uint16_t mode) {
    ++g_locates;
    std::vector<Codec> candidates;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const Codec& c : Codecs()) {
            if (Matches(c, type) && (handler == 0 || c.handler == handler)) candidates.push_back(c);
        }
    }
    const bool encode = mode == kVfwModeCompress;
    if (!encode && mode != kVfwModeDecompress) return nullptr;
    for (const Codec& c : candidates) {
        Instance* ic = OpenCodec(c, mode);
        if (!ic) return nullptr;
        if ((encode ? Query(*ic, in, out, true) : Query(*ic, out, in, false)) == kVfwOk) return ic;
        delete ic;
    }
    return nullptr;
}

CODECLIB_EXPORT int32_t ICCompress(void* handle, uint32_t, VfwBitmapHeader* outHeader, void* out,
                                   const VfwBitmapHeader* inHeader, const void* in, uint32_t* chunkId,
                                   uint32_t* flags, int32_t, uint32_t, uint32_t, const VfwBitmapHeader*,
                                   const void*) {
    if (!handle) return kVfwBadParam;
    if (chunkId) *chunkId = 0;
    return Compress(*static_cast<Instance*>(handle), outHeader, out, inHeader, in, flags);
}

CODECLIB_EXPORT int32_t ICDecompress(void* handle, uint32_t, const VfwBitmapHeader* inHeader, const void* in,
                                     const VfwBitmapHeader* outHeader, void* out) {
    if (!handle) return kVfwBadParam;
    return Decompress(*static_cast<Instance*>(handle), inHeader, in, outHeader, out);
}

// Tests: adds a fake codec behind the installed ones (masks: bit n for
// probe row n + 1); with a null driver removes every fake. Answers how
// many codecs are installed.
CODECLIB_EXPORT int32_t StreamsVfwTestAddCodec(const char* driver, uint32_t type, uint32_t handler,
                                               const char* description, uint32_t decodeMask, uint32_t encodeMask) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<Codec>& codecs = Codecs();
    if (!driver) {
        codecs.resize(kRealCodecs);
    } else {
        codecs.push_back({driver, type, handler, description ? description : "", AV_CODEC_ID_NONE, decodeMask,
                          encodeMask});
    }
    return int32_t(codecs.size());
}

// Tests: how often ICLocate was called.
CODECLIB_EXPORT int32_t StreamsVfwTestLocateCount() { return g_locates.load(); }
