// The converters against FFmpeg, 1920 x 1080.
//
// The exported line converters: every row of the dispatch table and the
// DPX to RGB exports, through SSE_Frame, on one thread beside libswscale on
// one thread (its nearest format where it has no packed one: planar floats,
// yuv422p10le for "v210" sources as libavcodec's v210 decoder gives them
// (the decoding is timed with swscale) and for "v210" targets and DPX
// YCbCr words, the 16-bit BGRA order for "A64B" and 2:10:10:10 RGB words
// for "R10k" and DPX RGB words), and on every core beside one memcpy of the larger
// of the two frames. Goals: three times swscale where it does arithmetic,
// no slower than swscale for the 8-bit reorders (which it moves at the
// speed of a memcpy), within twice the memcpy on every core. The reorders
// are measured once more with ours, swscale and memcpy taking turns frame
// by frame ("sse_interleaved"), which judges the three on one memory state.
//
// The two converter nodes' Do side by side on the pairs both convert, for
// information.
//
// The converters on the engines' road, on one thread and on every core: "2vuy" to and from "BGRA" against libswscale,
// "v210" to and from "2vuy" against libavcodec's v210 codec with libswscale
// for the 8-bit side. The team size is set for each run and printed;
// swscale and the codec get the same number of threads.
//
// swscale runs twice: with the flags the converter tests judge by (accurate
// rounding, bit-exact, full chroma, point sampling) and with plain point
// sampling, its fastest path for these formats. The ratio is taken against
// the faster of the two.
//
// A team as large as the machine's core count shares the cores with
// everything else running. OpenMP's default wait policy keeps idle team
// threads spinning, so on a busy machine one thread put aside by the
// system holds up each picture for a whole time slice; run with
// OMP_WAIT_POLICY=passive to see the figures without that.
#include "convert/convertrun.h"
#include "convert/imageconv.h"
#include "convert/imageconv2.h"
#include "streams/records/datavideoimage.h"
#include "convert/sse/sseconv.h"
#include "streams/values/fourcc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

enum Case { k2vuyToBgra, kBgraTo2vuy, kV210To2vuy, k2vuyToV210, kCaseCount };
const char* const kCaseNames[kCaseCount] = {"2vuy->BGRA", "BGRA->2vuy", "v210->2vuy", "2vuy->v210"};
const char* const kFrom[kCaseCount] = {"2vuy", "BGRA", "v210", "2vuy"};
const char* const kTo[kCaseCount] = {"BGRA", "2vuy", "2vuy", "v210"};

uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// A picture of random legal codes (v210 words keep their top two bits 0).
std::vector<uint8_t> Source(const StreamsFourcc& f) {
    std::vector<uint8_t> bytes(size_t(f.GetRowBytes(kWidth)) * kHeight);
    std::mt19937 random(1);
    for (uint8_t& b : bytes) b = uint8_t(16 + random() % 220);
    if (f.GetBaseFourcc() == Code("v210")) {
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] &= 0x3F;
    }
    return bytes;
}

AVPixelFormat FfFormat(const char* fourcc) {
    if (std::strcmp(fourcc, "BGRA") == 0) return AV_PIX_FMT_BGRA;
    if (std::strcmp(fourcc, "2vuy") == 0) return AV_PIX_FMT_UYVY422;
    return AV_PIX_FMT_YUV422P10LE;  // the codec's side of "v210"
}

AVFrame* Frame(AVPixelFormat format) {
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = kWidth;
    f->height = kHeight;
    av_frame_get_buffer(f, 64);
    return f;
}

SwsContext* Scaler(AVPixelFormat from, AVPixelFormat to, int threads, bool accurate) {
    SwsContext* c = sws_alloc_context();
    const int flags =
        accurate ? SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP : SWS_POINT;
    av_opt_set_int(c, "srcw", kWidth, 0);
    av_opt_set_int(c, "srch", kHeight, 0);
    av_opt_set_int(c, "src_format", from, 0);
    av_opt_set_int(c, "dstw", kWidth, 0);
    av_opt_set_int(c, "dsth", kHeight, 0);
    av_opt_set_int(c, "dst_format", to, 0);
    av_opt_set_int(c, "sws_flags", flags, 0);
    av_opt_set_int(c, "threads", threads, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    const int* matrix = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(c, matrix, 0, matrix, 0, 0, 1 << 16, 1 << 16);
    return c;
}

AVCodecContext* Codec(bool encoder, int threads) {
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    c->time_base = {1, 25};
    c->thread_count = threads;
    c->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
}

void BM_Ours(benchmark::State& state) {
    const Case which = Case(state.range(0));
    const int threads = int(state.range(1));
    const StreamsFourcc from(Code(kFrom[which])), to(Code(kTo[which]));
    const std::vector<uint8_t> source = Source(from);
    std::vector<uint8_t> target(size_t(to.GetRowBytes(kWidth)) * kHeight);
    StreamsImageConv conv;
    conv.Open();  // sets the team by the rule; this run sets its own
    ConvertSetThreadCount(threads);
    for (auto _ : state) {
        if (conv.ConvertBuffers(target.data(), to.GetRowBytes(kWidth), to, source.data(), from.GetRowBytes(kWidth),
                                from, kWidth, kHeight) != STREAMS_OK) {
            state.SkipWithError("conversion failed");
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

// swscale alone (8-bit cases) or with the v210 codec on its 10-bit side.
void BM_Peer(benchmark::State& state) {
    const Case which = Case(state.range(0));
    const int threads = int(state.range(1));
    const bool accurate = state.range(2) != 0;
    const StreamsFourcc from(Code(kFrom[which]));
    const std::vector<uint8_t> bytes = Source(from);
    AVFrame* in = Frame(FfFormat(kFrom[which]));
    AVFrame* out = Frame(FfFormat(kTo[which]));
    AVFrame* middle = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    bool ok = true;
    switch (which) {
        case k2vuyToBgra:
        case kBgraTo2vuy: {
            const int64_t rowBytes = from.GetRowBytes(kWidth);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(in->data[0] + y * in->linesize[0], &bytes[size_t(y * rowBytes)], size_t(rowBytes));
            sws = Scaler(FfFormat(kFrom[which]), FfFormat(kTo[which]), threads, accurate);
            break;
        }
        case kV210To2vuy: {
            codec = Codec(false, threads);
            middle = av_frame_alloc();
            av_new_packet(packet, int(bytes.size()));
            std::memcpy(packet->data, bytes.data(), bytes.size());
            sws = Scaler(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, threads, accurate);
            break;
        }
        case k2vuyToV210: {
            const int64_t rowBytes = from.GetRowBytes(kWidth);
            av_frame_free(&in);
            in = Frame(AV_PIX_FMT_UYVY422);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(in->data[0] + y * in->linesize[0], &bytes[size_t(y * rowBytes)], size_t(rowBytes));
            middle = Frame(AV_PIX_FMT_YUV422P10LE);
            codec = Codec(true, threads);
            sws = Scaler(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P10LE, threads, accurate);
            break;
        }
        default: break;
    }
    ok = sws && (which < kV210To2vuy || codec);
    if (!ok) state.SkipWithError("FFmpeg refused the set-up");
    int64_t pts = 0;
    for (auto _ : state) {
        if (!ok) break;
        switch (which) {
            case k2vuyToBgra:
            case kBgraTo2vuy: ok = sws_scale_frame(sws, out, in) >= 0; break;
            case kV210To2vuy:
                ok = avcodec_send_packet(codec, packet) == 0 && avcodec_receive_frame(codec, middle) == 0 &&
                     sws_scale_frame(sws, out, middle) >= 0;
                av_frame_unref(middle);
                break;
            case k2vuyToV210: {
                ok = sws_scale_frame(sws, middle, in) >= 0;
                middle->pts = pts++;
                AVPacket* encoded = av_packet_alloc();
                ok = ok && avcodec_send_frame(codec, middle) == 0 && avcodec_receive_packet(codec, encoded) == 0;
                av_packet_free(&encoded);
                break;
            }
            default: break;
        }
        if (!ok) state.SkipWithError("FFmpeg failed");
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    avcodec_free_context(&codec);
    av_packet_free(&packet);
    av_frame_free(&in);
    av_frame_free(&out);
    av_frame_free(&middle);
}


// The exported converters' dispatch rows.

struct SseFormat {
    const char* fourcc;
    int bytesPerPixel;  // 0: "v210"
    AVPixelFormat peer;
};
const SseFormat kSseFormats[] = {
    {"BGRA", 4, AV_PIX_FMT_BGRA},         {"ARGB", 4, AV_PIX_FMT_ARGB},        {"RGBA", 4, AV_PIX_FMT_RGBA},
    {"B64A", 8, AV_PIX_FMT_BGRA64LE},     {"A64B", 8, AV_PIX_FMT_BGRA64LE},    {"BGRF", 16, AV_PIX_FMT_GBRPF32LE},
    {"FRGB", 16, AV_PIX_FMT_GBRPF32LE},   {"2vuy", 2, AV_PIX_FMT_UYVY422},     {"v210", 0, AV_PIX_FMT_YUV422P10LE},
    {"R10k", 4, AV_PIX_FMT_X2RGB10LE},
    // The DPX words of the exports without a dispatch row: RGB (one word a
    // pixel) and 4:2:2 YCbCr (three samples a word, a row as long as
    // "v210"'s at this width).
    {"DPXr", 4, AV_PIX_FMT_X2RGB10LE},    {"DPXy", 0, AV_PIX_FMT_YUV422P10LE},
};

// The rows measured: the dispatch table's, then the DPX to RGB exports.
struct SseBenchRow {
    SseLineFn converter;
    uint32_t source, target;
    SseMatrix matrix;
};
const std::vector<SseBenchRow>& SseBenchRows() {
    static const std::vector<SseBenchRow> rows = [] {
        std::vector<SseBenchRow> r;
        for (const sseConvEntry& e : kSseConvTable) r.push_back({e.converter, e.source, e.target, e.matrix});
        r.push_back({SSE_DPX_BGRA8_LE, Code("DPXr"), Code("BGRA"), kSseMatrixAny});
        r.push_back({SSE_DPX_LE_CbYCrY10_709_To_BGRA8, Code("DPXy"), Code("BGRA"), kSseMatrix709});
        return r;
    }();
    return rows;
}

const SseFormat& SseFormatOf(uint32_t fourcc) {
    for (const SseFormat& f : kSseFormats) {
        if (Code(f.fourcc) == fourcc) return f;
    }
    return kSseFormats[0];
}

int64_t SseRowBytes(uint32_t fourcc) {
    const SseFormat& f = SseFormatOf(fourcc);
    return f.bytesPerPixel ? int64_t(f.bytesPerPixel) * kWidth : int64_t(kWidth + 47) / 48 * 128;
}

std::string SseText(uint32_t fourcc) {
    return {char(fourcc >> 24), char(fourcc >> 16), char(fourcc >> 8), char(fourcc)};
}

// A source frame of legal values: 16-bit components up to full scale,
// floats within 0..1.
std::vector<uint8_t> SseSource(uint32_t fourcc) {
    std::vector<uint8_t> bytes(size_t(SseRowBytes(fourcc)) * kHeight);
    std::mt19937 random(2);
    const int size = SseFormatOf(fourcc).bytesPerPixel;
    if (size == 16) {
        std::uniform_real_distribution<float> level(0.0f, 1.0f);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const float f = level(random);
            std::memcpy(&bytes[i], &f, 4);
        }
    } else {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(size == 8 && i % 2 ? random() & 0x7F : random());
    }
    return bytes;
}

void BM_SseOurs(benchmark::State& state) {
    const SseBenchRow& row = SseBenchRows()[size_t(state.range(0))];
    const int threads = int(state.range(1));
    const std::vector<uint8_t> source = SseSource(row.source);
    const int64_t sourceRow = SseRowBytes(row.source), targetRow = SseRowBytes(row.target);
    std::vector<uint8_t> target(size_t(targetRow) * kHeight);
    if (!SSE_Initialize_WithMaxcores(threads) || SSE_QueryCoreCount() != threads) state.SkipWithError("set-up");
    for (auto _ : state) {
        SSE_Frame(row.converter, target.data(), int(targetRow), source.data(), int(sourceRow), kWidth, kHeight);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void BM_SsePeer(benchmark::State& state) {
    const SseBenchRow& row = SseBenchRows()[size_t(state.range(0))];
    const AVPixelFormat from = SseFormatOf(row.source).peer, to = SseFormatOf(row.target).peer;
    AVFrame* in = Frame(from);
    AVFrame* out = Frame(to);
    std::vector<uint8_t> bytes = SseSource(row.source);
    // "v210" is read by libavcodec's v210 decoder, then converted; its words
    // keep their top two bits 0.
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    if (row.source == Code("v210")) {
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] &= 0x3F;
        decoder = Codec(false, 1);
        packet = av_packet_alloc();
        if (!decoder || !packet || av_new_packet(packet, int(bytes.size())) < 0) state.SkipWithError("decoder");
        if (packet && packet->data) std::memcpy(packet->data, bytes.data(), bytes.size());
    }
    // Packed sources take the frame's bytes; planar floats take the same
    // values, one plane each.
    const int planes = from == AV_PIX_FMT_GBRPF32LE ? 3 : 1;
    const int64_t rowBytes = SseRowBytes(row.source) / (planes == 3 ? 4 : 1);
    for (int p = 0; p < planes; ++p) {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(in->data[p] + y * in->linesize[p], &bytes[size_t(y * rowBytes * planes)], size_t(rowBytes));
    }
    SwsContext* sws = sws_isSupportedInput(from) && sws_isSupportedOutput(to) ? Scaler(from, to, 1, false) : nullptr;
    if (!sws) state.SkipWithError("swscale refused the set-up");
    for (auto _ : state) {
        if (!sws) break;
        if (decoder) {
            if (avcodec_send_packet(decoder, packet) != 0 || avcodec_receive_frame(decoder, in) != 0) {
                state.SkipWithError("the v210 decoder failed");
                break;
            }
        }
        if (sws_scale_frame(sws, out, in) < 0) state.SkipWithError("swscale failed");
        if (decoder) av_frame_unref(in);
        benchmark::ClobberMemory();
    }
    avcodec_free_context(&decoder);
    av_packet_free(&packet);
    sws_freeContext(sws);
    av_frame_free(&in);
    av_frame_free(&out);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(state.range(0)), 1), to(size_t(state.range(0)));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

int64_t SseLargerFrame(const SseBenchRow& row) {
    return std::max(SseRowBytes(row.source), SseRowBytes(row.target)) * kHeight;
}

// The 8-bit reorders, where swscale does no arithmetic. (DPX RGB words
// are four bytes a pixel too, but their fields are shifted and masked.)
bool SseIsReorder(const SseBenchRow& row) {
    auto eightBit = [](uint32_t f) { return f == Code("BGRA") || f == Code("ARGB") || f == Code("RGBA"); };
    return eightBit(row.source) && eightBit(row.target);
}

// The reorders at parity with swscale are judged on one memory state: ours,
// swscale and a memcpy of the same bytes take turns frame by frame on the
// same page-aligned source and target, each round in the next of three
// orders, so that none of them always follows the same one. Separate runs
// of each side see the caches and the memory bus as the machine's other
// work leaves them at that moment, which moves the ratio either way by
// more than the difference being judged. Every frame's time is kept; the
// repetitions add to one pool a row.
struct InterleavedFrames {
    std::vector<double> ours, peer, copy;  // ms
};
std::map<int, InterleavedFrames>& InterleavedPool() {
    static std::map<int, InterleavedFrames> pool;
    return pool;
}

struct FrameStats {
    double best = 0, median = 0;
};
FrameStats StatsOf(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    return {ms.front(), n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2};
}

struct PageBuffer {
    explicit PageBuffer(size_t bytes) : data(static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096))) {}
    ~PageBuffer() { std::free(data); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    uint8_t* data;
};

constexpr int kInterleavedRounds = 200;
constexpr int kInterleavedWarmUp = 5;

void BM_SseInterleaved(benchmark::State& state) {
    const int r = int(state.range(0));
    const SseBenchRow& row = SseBenchRows()[size_t(r)];
    const int64_t sourceRow = SseRowBytes(row.source), targetRow = SseRowBytes(row.target);
    const size_t sourceBytes = size_t(sourceRow) * kHeight, targetBytes = size_t(targetRow) * kHeight;
    PageBuffer source(sourceBytes), target(targetBytes);
    const std::vector<uint8_t> bytes = SseSource(row.source);
    std::memcpy(source.data, bytes.data(), sourceBytes);
    std::memset(target.data, 0, targetBytes);
    SwsContext* sws = Scaler(SseFormatOf(row.source).peer, SseFormatOf(row.target).peer, 1, false);
    if (!sws) {
        state.SkipWithError("swscale refused the set-up");
        return;
    }
    if (!SSE_Initialize_WithMaxcores(1) || SSE_QueryCoreCount() != 1) state.SkipWithError("set-up");
    const uint8_t* const in[4] = {source.data, nullptr, nullptr, nullptr};
    uint8_t* const out[4] = {target.data, nullptr, nullptr, nullptr};
    const int inStride[4] = {int(sourceRow), 0, 0, 0}, outStride[4] = {int(targetRow), 0, 0, 0};
    const size_t copyBytes = std::min(sourceBytes, targetBytes);
    auto side = [&](int which) {
        switch (which) {
            case 0:
                SSE_Frame(row.converter, target.data, int(targetRow), source.data, int(sourceRow), kWidth, kHeight);
                break;
            case 1: sws_scale(sws, in, inStride, 0, kHeight, out, outStride); break;
            default: std::memcpy(target.data, source.data, copyBytes); break;
        }
        benchmark::ClobberMemory();
    };
    for (int k = 0; k < kInterleavedWarmUp; ++k) {
        for (int which = 0; which < 3; ++which) side(which);
    }
    InterleavedFrames& pool = InterleavedPool()[r];
    InterleavedFrames mine;
    std::vector<double>* const into[3] = {&mine.ours, &mine.peer, &mine.copy};
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3;
            const auto start = std::chrono::steady_clock::now();
            side(which);
            const auto end = std::chrono::steady_clock::now();
            into[which]->push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        ++round;
    }
    sws_freeContext(sws);
    const FrameStats ours = StatsOf(mine.ours), peer = StatsOf(mine.peer), copy = StatsOf(mine.copy);
    state.counters["ours_best"] = ours.best;
    state.counters["ours_median"] = ours.median;
    state.counters["swscale_best"] = peer.best;
    state.counters["swscale_median"] = peer.median;
    state.counters["memcpy_best"] = copy.best;
    state.counters["memcpy_median"] = copy.median;
    state.counters["ratio"] = ours.median > 0 ? peer.median / ours.median : 0;
    for (int which = 0; which < 3; ++which) {
        std::vector<double>& all = which == 0 ? pool.ours : which == 1 ? pool.peer : pool.copy;
        all.insert(all.end(), into[which]->begin(), into[which]->end());
    }
}

void RegisterSseRows(int cores) {
    std::set<int64_t> sizes;
    const std::vector<SseBenchRow>& rows = SseBenchRows();
    for (int r = 0; r < int(rows.size()); ++r) {
        if (!rows[size_t(r)].converter) continue;
        for (int t : {1, cores}) {
            benchmark::RegisterBenchmark("sse", BM_SseOurs)->Args({r, t})->UseRealTime()->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("sse_swscale", BM_SsePeer)->Arg(r)->UseRealTime()->Unit(benchmark::kMillisecond);
        if (SseIsReorder(rows[size_t(r)])) {
            benchmark::RegisterBenchmark("sse_interleaved", BM_SseInterleaved)
                ->Arg(r)
                ->Iterations(kInterleavedRounds)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
        sizes.insert(SseLargerFrame(rows[size_t(r)]));
    }
    for (int64_t size : sizes) {
        benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->Arg(size)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
}

// Answers whether every goal was met.
bool PrintSseRows(const MedianTimes& times, int cores) {
    std::printf("\nExported converters, 1920 x 1080, every dispatch row; one thread beside swscale on one thread, "
                "%d threads beside one memcpy of the larger frame\n",
                cores);
    std::printf("%-4s %-28s %9s %9s %7s %5s %4s %9s %9s %7s %4s\n", "row", "converter", "ours 1t", "swscale", "ratio",
                "goal", "met", "ours all", "memcpy", "x", "met");
    bool all = true;
    const std::vector<SseBenchRow>& rows = SseBenchRows();
    for (int r = 0; r < int(rows.size()); ++r) {
        const SseBenchRow& row = rows[size_t(r)];
        if (!row.converter) continue;
        const double one = times.Time("sse/" + std::to_string(r) + "/1/real_time");
        const double every = times.Time("sse/" + std::to_string(r) + "/" + std::to_string(cores) + "/real_time");
        const double peer = times.Time("sse_swscale/" + std::to_string(r) + "/real_time");
        const double copy = times.Time("memcpy/" + std::to_string(SseLargerFrame(row)) + "/real_time");
        const double goal = SseIsReorder(row) ? 1.0 : 3.0;
        const bool fast = one > 0 && peer > 0 && peer / one >= goal;
        const bool near = every > 0 && copy > 0 && every <= 2.0 * copy;
        all = all && fast && near;
        const std::string name = SseText(row.source) + ">" + SseText(row.target) +
                                 (row.matrix == kSseMatrix601 ? " 601" : row.matrix == kSseMatrix709 ? " 709" : "");
        std::printf("%-4d %-28s %9.3f %9.3f %7.2f %5.1f %4s %9.3f %9.3f %7.2f %4s\n", r, name.c_str(), one, peer,
                    one > 0 ? peer / one : 0.0, goal, fast ? "yes" : "NO", every, copy, copy > 0 ? every / copy : 0.0,
                    near ? "yes" : "NO");
    }
    std::printf("ratio = swscale / ours on one thread (goal: at least that); x = ours on every core / memcpy (goal: at "
                "most 2). All goals met: %s\n",
                all ? "yes" : "no");
    return all;
}

// The interleaved measure of the reorders, from every frame of every
// repetition.
void PrintInterleaved() {
    if (InterleavedPool().empty()) return;
    std::printf("\n8-bit reorders, 1920 x 1080, one thread, ours, swscale and memcpy of the frame taking turns frame by "
                "frame on the same buffers; ms a frame\n");
    std::printf("%-4s %-10s %6s %9s %9s %9s %9s %9s %9s %7s %4s %9s\n", "row", "converter", "frames", "ours best",
                "ours med", "sws best", "sws med", "cpy best", "cpy med", "ratio", "met", "ours/cpy");
    for (const auto& [r, frames] : InterleavedPool()) {
        const SseBenchRow& row = SseBenchRows()[size_t(r)];
        const FrameStats ours = StatsOf(frames.ours), peer = StatsOf(frames.peer), copy = StatsOf(frames.copy);
        const double ratio = ours.median > 0 ? peer.median / ours.median : 0;
        std::printf("%-4d %-10s %6zu %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %7.3f %4s %9.3f\n", r,
                    (SseText(row.source) + ">" + SseText(row.target)).c_str(), frames.ours.size(), ours.best,
                    ours.median, peer.best, peer.median, copy.best, copy.median, ratio, ratio >= 1.0 ? "yes" : "NO",
                    copy.median > 0 ? ours.median / copy.median : 0.0);
    }
    std::printf("ratio = swscale median / ours median (goal: at least 1); ours/cpy = ours median / memcpy median (the "
                "floor is 1)\n");
}

// The two nodes on the pairs both convert, for information: the conversion
// node of the exported library and the table-driven converter, whole
// frames through Do on the process's team.
const char* const kNodePairs[][2] = {{"2vuy", "BGRA"}, {"v210", "BGRA"}, {"BGRA", "2vuy"},
                                     {"BGRA", "v210"}, {"2vuy", "v210"}, {"BGRA", "RGBA"}};
constexpr int kNodePairCount = int(sizeof kNodePairs / sizeof kNodePairs[0]);

void BM_Node(benchmark::State& state) {
    const int pair = int(state.range(0));
    const bool library = state.range(1) == 0;
    const StreamsFourcc from(Code(kNodePairs[pair][0]));
    using Image = StreamsDataVideoImage;
    StreamsDataVideoImage source, target;
    const std::vector<uint8_t> bytes = Source(from);
    source.SetType64(Image::PixelFormat, from.GetFourcc());
    source.SetType64(Image::Width, kWidth);
    source.SetType64(Image::Height, kHeight);
    source.SetType64(Image::RowBytes, from.GetRowBytes(kWidth));
    source.SetType64(Image::Size, int64_t(bytes.size()));
    std::memcpy(source.GetPicture(), bytes.data(), bytes.size());
    target.SetType64(Image::PixelFormat, Code(kNodePairs[pair][1]));
    StreamsImageConv2 sse;
    StreamsImageConv table;
    StreamsLib& node = library ? static_cast<StreamsLib&>(sse) : static_cast<StreamsLib&>(table);
    node.Open();
    ConvertApplyThreadRule();
    for (auto _ : state) {
        if (node.Do(&source, &target) != STREAMS_OK) {
            state.SkipWithError("Do failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void RegisterNodes() {
    for (int p = 0; p < kNodePairCount; ++p) {
        for (int which : {0, 1}) {
            benchmark::RegisterBenchmark("node", BM_Node)->Args({p, which})->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
}

void PrintNodes(const MedianTimes& times) {
    std::printf("\nThe two nodes' Do, 1920 x 1080, team of %d (for information)\n", ConvertGetThreadCount());
    std::printf("%-11s %12s %12s\n", "conversion", "library ms", "table ms");
    for (int p = 0; p < kNodePairCount; ++p) {
        const std::string a = "node/" + std::to_string(p);
        std::printf("%-11s %12.3f %12.3f\n", (std::string(kNodePairs[p][0]) + "->" + kNodePairs[p][1]).c_str(),
                    times.Time(a + "/0/real_time"), times.Time(a + "/1/real_time"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --simd=portable|avx2 runs ours on a lower instruction set than the
    // processor's best, to compare the sets in one build.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--simd=", 0) != 0) continue;
        const std::string want = arg.substr(7);
        ConvertSetSimd(want == "portable" ? kConvertSimdNone : want == "avx2" ? kConvertSimdAvx2 : kConvertSimdAvx512);
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    const int cores = omp_get_num_procs();
    const int teams[2] = {1, cores};
    for (int c = 0; c < kCaseCount; ++c) {
        for (int t : teams) {
            benchmark::RegisterBenchmark("ours", BM_Ours)->Args({c, t})->UseRealTime()->Unit(benchmark::kMillisecond);
            for (int accurate : {0, 1}) {
                benchmark::RegisterBenchmark("ffmpeg", BM_Peer)
                    ->Args({c, t, accurate})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
            if (t == cores) break;
        }
    }
    RegisterSseRows(cores);
    RegisterNodes();
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 5, false, &reporter)) return 1;

    const char* wait = std::getenv("OMP_WAIT_POLICY");
    std::printf(
        "\n1920 x 1080, BT.709; ours with the %s kernels; OpenMP wait policy: %s; teams of 1 and %d "
        "(FFmpeg with as many threads)\n",
        ConvertSimdName(ConvertGetSimd()), wait ? wait : "default", cores);
    std::printf("%-11s %5s %10s %14s %14s %8s\n", "conversion", "team", "ours ms", "ffmpeg fast", "ffmpeg exact",
                "ratio");
    bool allFaster = true;
    for (int c = 0; c < kCaseCount; ++c) {
        for (int t : teams) {
            const std::string a = "/" + std::to_string(c) + "/" + std::to_string(t);
            const double ours = reporter.Time("ours" + a + "/real_time");
            const double fast = reporter.Time("ffmpeg" + a + "/0/real_time");
            const double exact = reporter.Time("ffmpeg" + a + "/1/real_time");
            const double peer = fast > 0 && exact > 0 ? std::min(fast, exact) : std::max(fast, exact);
            if (ours <= 0 || peer <= 0) continue;
            std::printf("%-11s %5d %10.3f %14.3f %14.3f %8.2f\n", kCaseNames[c], t, ours, fast, exact, peer / ours);
            allFaster = allFaster && ours <= peer;
            if (t == cores) break;
        }
    }
    std::printf("ratio = the faster FFmpeg run's time / ours (above 1: ours is faster). Goal met: %s\n",
                allFaster ? "yes" : "no");
    PrintSseRows(reporter, cores);
    PrintInterleaved();
    PrintNodes(reporter);
    return 0;
}
