// The DNxHD codec library: the entry points DynlibDnxHd loads, on
// libavcodec's DNxHD encoder and decoder.
//
// The compression ID fixes everything else: picture size, interlaced DCT
// and the bit rate (145 Mbit/s at 29.97 or 59.94 frames a second), chosen
// so that libavcodec writes exactly that ID. A decode trusts the ID in the
// frame's own header, and refuses a frame whose picture is not the size of
// the ID the caller set.
#include "codeclibs/common/avpicture.h"
#include "system/byteorder.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

using codeclib::Pictures;

// Answers of every call; 0 is success.
enum DnxResult : int32_t {
    kDnxOk = 0,
    kDnxNotInitialised = 1,
    kDnxBadArgument = 2,
    kDnxNoCompressionId = 3,
    kDnxCodecUnavailable = 4,
    kDnxBufferTooSmall = 5,
    kDnxBadFrame = 6,
};

struct DnxProfile {
    int32_t compressionId;
    int width;
    int height;
    bool interlaced;
    uint32_t frameBytes;
};

const DnxProfile kProfiles[] = {
    {1242, 1920, 1080, true, 606208},
    {1237, 1920, 1080, false, 606208},
    {1252, 1280, 720, false, 303104},
};

// The bit rate at which libavcodec picks these IDs, and the rate it is
// counted against.
constexpr int64_t kBitRate = 145000000;
constexpr AVRational kRate2997 = {1001, 30000};
// Where a frame's header holds its compression ID.
constexpr uint32_t kHeaderIdOffset = 0x28;

const DnxProfile* FindProfile(int32_t compressionId) {
    for (const DnxProfile& p : kProfiles) {
        if (p.compressionId == compressionId) return &p;
    }
    return nullptr;
}

struct DnxCodec {
    int32_t compressionId = 0;
    int32_t dataTypes = 0;
    int32_t rowBytesEncode = 0;
    int32_t rowBytesDecode = 0;
    int32_t threadsEncode = 1;
    int32_t threadsDecode = 1;
    int32_t uncompressed[4] = {};

    AVCodecContext* encoder = nullptr;
    int32_t encoderId = 0;
    int32_t encoderThreads = 0;
    AVCodecContext* decoder = nullptr;
    int32_t decoderThreads = 0;
    uint32_t decoderFrameId = 0;
    Pictures pictures;

    ~DnxCodec() {
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
    }
};

std::mutex g_lock;
int g_initialised = 0;

bool Initialised() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_initialised > 0;
}

DnxCodec* Of(void* codec) { return Initialised() ? static_cast<DnxCodec*>(codec) : nullptr; }

int32_t SetValue(void* codec, int32_t value, int32_t DnxCodec::*field) {
    DnxCodec* c = Of(codec);
    if (!c) return kDnxNotInitialised;
    c->*field = value;
    return kDnxOk;
}

bool OpenEncoder(DnxCodec& c, const DnxProfile& p) {
    const int threads = c.threadsEncode > 0 ? c.threadsEncode : 1;
    if (c.encoder && c.encoderId == p.compressionId && c.encoderThreads == threads) return true;
    avcodec_free_context(&c.encoder);
    c.encoder = codeclib::OpenCodec(AV_CODEC_ID_DNXHD, true, threads, [&](AVCodecContext* e) {
        e->width = p.width;
        e->height = p.height;
        e->pix_fmt = AV_PIX_FMT_YUV422P;
        e->time_base = kRate2997;
        e->bit_rate = kBitRate;
        if (p.interlaced) e->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    });
    c.encoderId = p.compressionId;
    c.encoderThreads = threads;
    return c.encoder != nullptr;
}

// The compression ID a frame's header names; 0 when the frame is too short
// to name one.
uint32_t FrameId(const void* frame, uint32_t size) {
    if (size < kHeaderIdOffset + 4) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(frame) + kHeaderIdOffset;
    return LoadBe32(p);
}

// libavcodec's decoder keeps field state from one frame to the next, which
// misplaces the rows of a progressive frame after interlaced ones: a frame
// of another ID gets a fresh decoder.
bool OpenDecoder(DnxCodec& c, uint32_t frameId) {
    const int threads = c.threadsDecode > 0 ? c.threadsDecode : 1;
    if (c.decoder && c.decoderThreads == threads && c.decoderFrameId == frameId) return true;
    avcodec_free_context(&c.decoder);
    c.decoder = codeclib::OpenCodec(AV_CODEC_ID_DNXHD, false, threads, [](AVCodecContext*) {});
    c.decoderThreads = threads;
    c.decoderFrameId = frameId;
    return c.decoder != nullptr;
}

}  // namespace

CODECLIB_EXPORT int32_t dnxhdInitializeAvidOptimizedDNxHDCodec() {
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_initialised;
    return kDnxOk;
}

CODECLIB_EXPORT int32_t dnxhdFinalAvidOptimizedDNxHDCleanUp() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_initialised == 0) return kDnxNotInitialised;
    --g_initialised;
    return kDnxOk;
}

CODECLIB_EXPORT void* dnxhdCreateAvidOptimizedDNxHDCodec() {
    if (!Initialised()) return nullptr;
    return new (std::nothrow) DnxCodec;
}

CODECLIB_EXPORT int32_t dnxhdDeleteAvidOptimizedDNxHDCodec(void* codec) {
    if (!codec) return kDnxBadArgument;
    delete static_cast<DnxCodec*>(codec);
    return kDnxOk;
}

CODECLIB_EXPORT int32_t dnxhdGetAPIVersion(void* codec, int32_t* major, int32_t* minor, int32_t* revision,
                                           int32_t* build, int32_t* codecMajor, int32_t* codecMinor) {
    if (!Of(codec)) return kDnxNotInitialised;
    const unsigned version = avcodec_version();
    int32_t* outs[] = {major, minor, revision, build, codecMajor, codecMinor};
    const int32_t values[] = {1, 0, 0, 0, int32_t(AV_VERSION_MAJOR(version)), int32_t(AV_VERSION_MINOR(version))};
    for (int i = 0; i < 6; ++i) {
        if (outs[i]) *outs[i] = values[i];
    }
    return kDnxOk;
}

CODECLIB_EXPORT int32_t dnxhdPopulateUncompInfo(void* codec, int32_t info1, int32_t info2, int32_t info3,
                                                int32_t info4, int32_t) {
    DnxCodec* c = Of(codec);
    if (!c) return kDnxNotInitialised;
    // Kept, not used: the compression ID says all the encoder needs.
    const int32_t info[4] = {info1, info2, info3, info4};
    std::memcpy(c->uncompressed, info, sizeof info);
    return kDnxOk;
}

CODECLIB_EXPORT int32_t dnxhdSetCompressionID(void* codec, int32_t compressionId) {
    DnxCodec* c = Of(codec);
    if (!c) return kDnxNotInitialised;
    if (!FindProfile(compressionId)) return kDnxBadArgument;
    c->compressionId = compressionId;
    return kDnxOk;
}

CODECLIB_EXPORT int32_t dnxhdSetInputOutputDataTypes(void* codec, int32_t dataTypes) {
    return SetValue(codec, dataTypes, &DnxCodec::dataTypes);
}

CODECLIB_EXPORT int32_t dnxhdSetRowBytesForEncode(void* codec, int32_t rowBytes) {
    return SetValue(codec, rowBytes, &DnxCodec::rowBytesEncode);
}

CODECLIB_EXPORT int32_t dnxhdSetNumThreadsForEncode(void* codec, int32_t threads) {
    return SetValue(codec, threads, &DnxCodec::threadsEncode);
}

CODECLIB_EXPORT int32_t dnxhdSetRowBytesForDecode(void* codec, int32_t rowBytes) {
    return SetValue(codec, rowBytes, &DnxCodec::rowBytesDecode);
}

CODECLIB_EXPORT int32_t dnxhdSetNumThreadsForDecode(void* codec, int32_t threads) {
    return SetValue(codec, threads, &DnxCodec::threadsDecode);
}

CODECLIB_EXPORT uint32_t dnxhdGetMaxCompressedBufferSize() {
    // Asked before any ID is set, so the largest frame of every ID, and
    // room for the padding libavcodec zeroes after a frame it encodes
    // straight into the caller's buffer.
    uint32_t largest = 0;
    for (const DnxProfile& p : kProfiles) largest = p.frameBytes > largest ? p.frameBytes : largest;
    return largest + AV_INPUT_BUFFER_PADDING_SIZE;
}

CODECLIB_EXPORT int32_t dnxhdEncodeFrame(void* codec, const void* source, void* target, uint32_t sourceSize,
                                         uint32_t targetCapacity, uint32_t* compressedSize) {
    DnxCodec* c = Of(codec);
    if (!c) return kDnxNotInitialised;
    if (compressedSize) *compressedSize = 0;
    if (!source || !target || !compressedSize) return kDnxBadArgument;
    const DnxProfile* p = FindProfile(c->compressionId);
    if (!p) return kDnxNoCompressionId;
    const int64_t pitch = c->rowBytesEncode;
    const int64_t rowBytes = int64_t(p->width) * 2;
    // The last row needs only its own pixels, not the whole pitch.
    if (pitch < rowBytes || int64_t(sourceSize) < pitch * (p->height - 1) + rowBytes) return kDnxBadArgument;
    if (targetCapacity < p->frameBytes) return kDnxBufferTooSmall;
    if (!OpenEncoder(*c, *p)) return kDnxCodecUnavailable;

    AVFrame* planar = c->pictures.Planar(p->width, p->height, AV_PIX_FMT_YUV422P);
    if (!planar || !c->pictures.FromUyvy(static_cast<const uint8_t*>(source), int(pitch), planar, c->encoder)) {
        return kDnxCodecUnavailable;
    }
    planar->interlaced_frame = p->interlaced ? 1 : 0;
    planar->top_field_first = p->interlaced ? 1 : 0;
    const size_t size = codeclib::EncodeInto(c->encoder, c->pictures, planar, target, targetCapacity);
    if (size == 0) return kDnxBadFrame;
    if (size > targetCapacity) return kDnxBufferTooSmall;
    *compressedSize = uint32_t(size);
    return kDnxOk;
}

CODECLIB_EXPORT int32_t dnxhdDecodeFrame(void* codec, const void* source, uint32_t sourceSize, void* target,
                                         uint32_t targetSize) {
    DnxCodec* c = Of(codec);
    if (!c) return kDnxNotInitialised;
    if (!source || sourceSize == 0 || !target) return kDnxBadArgument;
    const DnxProfile* p = FindProfile(c->compressionId);
    if (!p) return kDnxNoCompressionId;
    const int64_t pitch = c->rowBytesDecode > 0 ? c->rowBytesDecode : int64_t(p->width) * 2;
    if (pitch < int64_t(p->width) * 2 || int64_t(targetSize) < pitch * p->height) return kDnxBufferTooSmall;
    if (!OpenDecoder(*c, FrameId(source, sourceSize))) return kDnxCodecUnavailable;

    const AVFrame* frame = codeclib::DecodeOne(c->decoder, c->pictures, source, sourceSize);
    if (!frame) return kDnxBadFrame;
    if (frame->width != p->width || frame->height != p->height) return kDnxBadFrame;
    if (!c->pictures.ToUyvy(frame, static_cast<uint8_t*>(target), int(pitch), c->decoder)) return kDnxBadFrame;
    return kDnxOk;
}
