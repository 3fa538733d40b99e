// The CineForm encoder and decoder library: the entry points DynlibCineform
// loads, on libavcodec's CineForm ("cfhd") encoder and decoder. One file
// serves under both names the loader looks for.
//
// What libavcodec cannot do is left out: it has no interlaced CineForm
// coding, so the interlace flag of PrepareToEncode is taken and ignored, as
// is the BT.601 flag (the picture's samples pass unchanged). Metadata is
// accepted and not kept: the calls succeed and do nothing.
#include "codeclibs/common/avpicture.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstdint>
#include <cstring>
#include <new>

namespace {

using codeclib::Pictures;

// Answers of every call; 0 is success.
enum CineformResult : int32_t {
    kCfOk = 0,
    kCfBadArgument = 1,
    kCfNotPrepared = 2,
    kCfUnsupportedFormat = 3,
    kCfCodecUnavailable = 4,
    kCfBadSample = 5,
};

constexpr int32_t kFormat2vuy = int32_t(codeclib::FourCharacterCode("2vuy"));

// The largest picture either side takes: DCI 4K, the largest raster of the
// cards. A sample claiming more is refused before libavcodec sizes its
// buffers by it: a few hundred bytes claiming 8K would have it allocate
// and clear buffers for 8K.
constexpr int kMaxWidth = 4096;
constexpr int kMaxHeight = 2160;

// The encoder's quality names, best first, as libavcodec's "quality" option
// counts them; the library's own quality numbers (1 low to 3 high, and the
// film-scan grades above) map onto them.
int EncoderQuality(int32_t quality) {
    switch (quality) {
    case 1: return 12;  // low
    case 2: return 10;  // medium
    case 3: return 8;   // high
    case 4: return 6;   // film-scan 1
    case 5: return 3;   // film-scan 2
    default: return quality > 5 ? 0 : 8;
    }
}

// The sizes libavcodec's encoder codes correctly. It takes widths in steps
// of 16 and at least 32 rows; at other heights than these it writes
// samples its own decoder refuses (720 x 486, 720 x 1080) or crashes
// (1280 x 486): rows in steps of 8, and an odd number of 8-row bands only
// with a chroma width of an even number of 8-sample bands.
bool EncoderTakes(int width, int height) {
    if (width <= 0 || width > kMaxWidth || height < 32 || height > kMaxHeight) return false;
    if (width % 16 != 0 || height % 8 != 0) return false;
    return height % 16 == 0 || width % 32 == 0;
}

struct Decoder {
    AVCodecContext* context = nullptr;
    Pictures pictures;
    // The sample PrepareToDecode decoded, so DecodeSample does not decode
    // it again.
    const void* preparedSample = nullptr;
    size_t preparedSize = 0;
    const AVFrame* prepared = nullptr;
    ~Decoder() { avcodec_free_context(&context); }
};

struct Encoder {
    AVCodecContext* context = nullptr;
    int width = 0;
    int height = 0;
    int quality = 0;
    Pictures pictures;
    const AVPacket* sample = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// A metadata handle: nothing is kept in it.
struct Metadata {
    int unused = 0;
};

bool OpenDecoderContext(Decoder& d) {
    if (d.context) return true;
    d.context = codeclib::OpenCodec(AV_CODEC_ID_CFHD, false, 0, [](AVCodecContext* c) {
        c->max_pixels = int64_t(kMaxWidth) * kMaxHeight;
    });
    return d.context != nullptr;
}

// Decodes the sample, or answers the one PrepareToDecode decoded.
const AVFrame* DecodeSample(Decoder& d, const void* sample, size_t size) {
    if (d.prepared && d.preparedSample == sample && d.preparedSize == size) return d.prepared;
    d.prepared = nullptr;
    d.preparedSample = nullptr;
    if (!OpenDecoderContext(d)) return nullptr;
    const AVFrame* frame = codeclib::DecodeOne(d.context, d.pictures, sample, size);
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->width > kMaxWidth ||
        frame->height > kMaxHeight) {
        return nullptr;
    }
    d.prepared = frame;
    d.preparedSample = sample;
    d.preparedSize = size;
    return frame;
}

}  // namespace

CODECLIB_EXPORT int32_t CFHD_OpenDecoder(void** decoder, void*) {
    if (!decoder) return kCfBadArgument;
    *decoder = new (std::nothrow) Decoder;
    return *decoder ? kCfOk : kCfCodecUnavailable;
}

CODECLIB_EXPORT int32_t CFHD_CloseDecoder(void* decoder) {
    if (!decoder) return kCfBadArgument;
    delete static_cast<Decoder*>(decoder);
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_GetOutputFormats(void* decoder, void*, size_t, int32_t* formats, int capacity,
                                              int* count) {
    if (!decoder || !formats || !count || capacity < 1) return kCfBadArgument;
    formats[0] = kFormat2vuy;
    *count = 1;
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_PrepareToDecode(void* decoder, int outputWidth, int outputHeight, int32_t outputFormat,
                                             int32_t, int32_t,
                                             void* sample, size_t sampleSize, int* actualWidth, int* actualHeight,
                                             int32_t* actualFormat) {
    if (!decoder || !sample || sampleSize == 0) return kCfBadArgument;
    if (outputFormat != kFormat2vuy) return kCfUnsupportedFormat;
    // The sample's own size is the answer; the caller sizes its picture by
    // it. Always decoded afresh: the caller's buffer may hold another
    // sample at the same place by now.
    Decoder& d = *static_cast<Decoder*>(decoder);
    d.prepared = nullptr;
    const AVFrame* frame = DecodeSample(d, sample, sampleSize);
    if (!frame) return kCfBadSample;
    // A caller that names its size gets a picture of that size or none:
    // nothing is scaled here.
    if ((outputWidth > 0 && outputWidth != frame->width) || (outputHeight > 0 && outputHeight != frame->height)) {
        d.prepared = nullptr;
        return kCfBadSample;
    }
    if (actualWidth) *actualWidth = frame->width;
    if (actualHeight) *actualHeight = frame->height;
    if (actualFormat) *actualFormat = kFormat2vuy;
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_DecodeSample(void* decoder, void* sample, size_t sampleSize, void* output, int pitch) {
    if (!decoder || !sample || sampleSize == 0 || !output) return kCfBadArgument;
    Decoder& d = *static_cast<Decoder*>(decoder);
    const AVFrame* frame = DecodeSample(d, sample, sampleSize);
    if (!frame) return kCfBadSample;
    // The output holds pitch bytes for each of the rows PrepareToDecode
    // answered; a pitch short of a row would run into the next.
    if (int64_t(pitch) < int64_t(frame->width) * 2) return kCfBadArgument;
    const bool converted = d.pictures.ToUyvy(frame, static_cast<uint8_t*>(output), pitch, d.context);
    d.prepared = nullptr;
    d.preparedSample = nullptr;
    return converted ? kCfOk : kCfBadSample;
}

CODECLIB_EXPORT int32_t CFHD_OpenEncoder(void** encoder, void*) {
    if (!encoder) return kCfBadArgument;
    *encoder = new (std::nothrow) Encoder;
    return *encoder ? kCfOk : kCfCodecUnavailable;
}

CODECLIB_EXPORT int32_t CFHD_CloseEncoder(void* encoder) {
    if (!encoder) return kCfBadArgument;
    delete static_cast<Encoder*>(encoder);
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_GetInputFormats(void* encoder, int32_t* formats, int capacity, int* count) {
    if (!encoder || !formats || !count || capacity < 1) return kCfBadArgument;
    formats[0] = kFormat2vuy;
    *count = 1;
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_PrepareToEncode(void* encoder, int width, int height, int32_t inputFormat, int32_t,
                                             int32_t, int32_t quality) {
    if (!encoder) return kCfBadArgument;
    if (inputFormat != kFormat2vuy) return kCfUnsupportedFormat;
    if (!EncoderTakes(width, height)) return kCfBadArgument;
    Encoder& e = *static_cast<Encoder*>(encoder);
    e.sample = nullptr;
    const int grade = EncoderQuality(quality);
    if (e.context && e.width == width && e.height == height && e.quality == grade) return kCfOk;
    avcodec_free_context(&e.context);
    e.context = codeclib::OpenCodec(AV_CODEC_ID_CFHD, true, 0, [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV422P10;
        c->time_base = AVRational{1001, 30000};
        av_opt_set_int(c->priv_data, "quality", grade, 0);
    });
    e.width = width;
    e.height = height;
    e.quality = grade;
    return e.context ? kCfOk : kCfCodecUnavailable;
}

CODECLIB_EXPORT int32_t CFHD_EncodeSample(void* encoder, void* frame, int pitch) {
    if (!encoder || !frame) return kCfBadArgument;
    Encoder& e = *static_cast<Encoder*>(encoder);
    e.sample = nullptr;
    if (!e.context) return kCfNotPrepared;
    if (int64_t(pitch) < int64_t(e.width) * 2) return kCfBadArgument;
    AVFrame* planar = e.pictures.Planar(e.width, e.height, AV_PIX_FMT_YUV422P10);
    if (!planar || !e.pictures.FromUyvy(static_cast<const uint8_t*>(frame), pitch, planar, e.context)) {
        return kCfCodecUnavailable;
    }
    e.sample = codeclib::EncodeOne(e.context, e.pictures, planar);
    return e.sample ? kCfOk : kCfBadSample;
}

CODECLIB_EXPORT int32_t CFHD_GetSampleData(void* encoder, void** sample, size_t* size) {
    if (!encoder || !sample || !size) return kCfBadArgument;
    const Encoder& e = *static_cast<Encoder*>(encoder);
    if (!e.sample) return kCfNotPrepared;
    *sample = e.sample->data;
    *size = size_t(e.sample->size);
    return kCfOk;
}

CODECLIB_EXPORT void CFHD_ApplyWatermark(void*, int, int, int, int32_t) {}

CODECLIB_EXPORT int32_t CFHD_OpenMetadata(void** metadata) {
    if (!metadata) return kCfBadArgument;
    *metadata = new (std::nothrow) Metadata;
    return *metadata ? kCfOk : kCfCodecUnavailable;
}

CODECLIB_EXPORT int32_t CFHD_CloseMetadata(void* metadata) {
    if (!metadata) return kCfBadArgument;
    delete static_cast<Metadata*>(metadata);
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_AddMetadata(void*, uint32_t, int32_t, size_t, uint32_t*, bool) { return kCfOk; }
CODECLIB_EXPORT int32_t CFHD_AttachMetadata(void*, void*) { return kCfOk; }
CODECLIB_EXPORT int32_t CFHD_InitSampleMetadata(void*, int32_t, void*, size_t) { return kCfOk; }
CODECLIB_EXPORT int32_t CFHD_SetActiveMetadata(void*, void*, uint32_t, int32_t, void*, uint32_t) { return kCfOk; }
CODECLIB_EXPORT int32_t CFHD_ClearActiveMetadata(void*, void*) { return kCfOk; }

// Nothing is kept, so a read finds nothing: the outputs say so.
CODECLIB_EXPORT int32_t CFHD_ReadMetadataFromSample(void*, void** data, size_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_ReadMetadata(void*, uint32_t* tag, int32_t* type, void** data, uint32_t* size) {
    if (tag) *tag = 0;
    if (type) *type = 0;
    if (data) *data = nullptr;
    if (size) *size = 0;
    return kCfOk;
}

CODECLIB_EXPORT int32_t CFHD_FindMetadata(void*, uint32_t, int32_t* type, void** data, uint32_t* size) {
    if (type) *type = 0;
    if (data) *data = nullptr;
    if (size) *size = 0;
    return kCfOk;
}
