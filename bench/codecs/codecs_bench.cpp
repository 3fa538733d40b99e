// The codec nodes against plain libavcodec: each node's per-frame encode
// and decode beside libavcodec's own encoder and decoder with the same
// frames and threads; the real-time factor at 1080i29.97 and 525i29.97 on
// all cores and on two (Motion JPEG through Video for Windows and ProRes 422
// HQ through QuickTime at 1080p29.97); and what the CineForm encoder's 4K
// test costs the first Open.
//
// Two columns each way. "Resident": both sides code one frame again and
// again, which stays in every core's cache. "Fresh": both sides take the
// same sequence of distinct frames in the same order, each written into the
// coder's input by the calling thread just before it is coded (ours its
// "2vuy" picture or compressed frame, plain its planar picture or packet),
// as a capture or a file reader hands them over; only the coding is timed.
// Our repack to and from "2vuy" is ours and counts in both.
//
// The goal is judged in a third table, where the sides take turns frame by
// frame, beside plain libavcodec given the node's own "2vuy" frames (in
// and out through libswscale): the codec libraries take and give "UYVY",
// and libavcodec's encoders and decoders only planar pictures, so a
// program that calls libavcodec with these frames converts them too. The
// tables before it show plain libavcodec fed its own planar pictures, where
// the conversion is all ours. "--paired[=frames]" prints that table alone.
#include "bench/support/benchrun.h"
#include "convert/codecs/streamscodecavi.h"
#include "convert/codecs/streamscodecaviddnx.h"
#include "convert/codecs/streamscodeccineform.h"
#include "convert/codecs/streamscodecmainconcept.h"
#include "convert/codecs/streamscodecqt.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Image = StreamsDataVideoImage;
using Clock = std::chrono::steady_clock;

enum Family { kDnx, kCineform, kDv, kVfw, kQt, kFamilyCount };

struct Case {
    const char* name;
    Family family;
    const char* code;
    int width, height, fieldOrder;
    // libavcodec's side, set up as the codec library sets up its own.
    AVCodecID codec;
    AVPixelFormat pixelFormat;
    AVRational timeBase;
    int encodeThreads, decodeThreads;
    // A decoder only: its frames come from libavcodec's encoder.
    bool decodeOnly = false;
};

const Case kCases[] = {
    {"DNxHD 1080i", kDnx, "AVdn", 1920, 1080, 2, AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P, {1001, 30000}, 8, 4},
    {"CineForm 1080", kCineform, "CFHD", 1920, 1080, 0, AV_CODEC_ID_CFHD, AV_PIX_FMT_YUV422P10, {1001, 30000}, 0, 0},
    {"DVCPRO HD 1080i60", kDv, "dvh6", 1280, 1080, 2, AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, {1001, 30000}, 0, 0},
    {"DV25 525i", kDv, "dvc ", 720, 480, 1, AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P, {1001, 30000}, 0, 0},
    {"DV50 525i", kDv, "dv5n", 720, 480, 1, AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, {1001, 30000}, 0, 0},
    {"CineForm 525", kCineform, "CFHD", 720, 480, 1, AV_CODEC_ID_CFHD, AV_PIX_FMT_YUV422P10, {1001, 30000}, 0, 0},
    // Through the Video for Windows layer, whose decoder writes the node's
    // first target, 24-bit RGB: its decode is not the plain one's equal.
    {"MJPG 1080 (VfW)", kVfw, "MJPG", 1920, 1080, 0, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, {1001, 30000}, 0, 0},
    {"ProRes HQ 1080 (QT)", kQt, "apch", 1920, 1080, 0, AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10, {1001, 30000}, 0,
     0, true},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);

uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// A "2vuy" picture with detail in it: diagonal ramps and a grid, moved by
// the frame number.
void DrawSource(Image& image, const Case& c, int frame = 0) {
    image.SetType64(Image::Width, c.width);
    image.SetType64(Image::Height, c.height);
    image.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
    image.SetType64(Image::RowBytes, int64_t(c.width) * 2);
    image.SetType64(Image::FieldOrder, c.fieldOrder);
    image.SetType64(Image::Size, int64_t(c.width) * 2 * c.height);
    uint8_t* p = image.GetPicture();
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; x += 2) {
            uint8_t* q = p + size_t(y) * size_t(c.width) * 2 + size_t(x) * 2;
            const int u = x + 6 * frame, v = y + 3 * frame;
            const bool grid = (u % 64) < 2 || (v % 64) < 2;
            q[0] = uint8_t(16 + (u + v) % 224);
            q[1] = grid ? 235 : uint8_t(16 + (u * 3 + v) % 219);
            q[2] = uint8_t(16 + (u + 2 * v) % 224);
            q[3] = grid ? 235 : uint8_t(16 + (u * 3 + v + 5) % 219);
        }
    }
}

StreamsCodec* NewNode(Family family) {
    switch (family) {
    case kDnx: return new StreamsCodecAvidDnx;
    case kCineform: return new StreamsCodecCineform;
    case kVfw: return new StreamsCodecAvi;
    case kQt: return new StreamsCodecQt;
    default: return new StreamsCodecMainConcept;
    }
}

bool Compress(const Case& c, StreamsCodec& node, Image& source, Image& compressed);

// Opened nodes, sources and compressed frames of every case.
struct Fixture {
    std::unique_ptr<StreamsCodec> nodes[kFamilyCount];
    Image source[kCaseCount];
    Image compressed[kCaseCount];

    Fixture() {
        for (int f = 0; f < kFamilyCount; ++f) {
            nodes[f].reset(NewNode(Family(f)));
            if (nodes[f]->Open() != STREAMS_OK) std::fprintf(stderr, "codec node %d did not open\n", f);
        }
        for (int i = 0; i < kCaseCount; ++i) {
            DrawSource(source[i], kCases[i]);
            if (!Compress(kCases[i], *nodes[kCases[i].family], source[i], compressed[i])) {
                std::fprintf(stderr, "%s: the encode failed\n", kCases[i].name);
            }
        }
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// A "2vuy" picture in the case's planar format, as libswscale makes it.
AVFrame* PlanarOf(const Case& c, Image& source) {
    AVFrame* planar = av_frame_alloc();
    planar->width = c.width;
    planar->height = c.height;
    planar->format = c.pixelFormat;
    av_frame_get_buffer(planar, 0);
    SwsContext* sws = sws_getContext(c.width, c.height, AV_PIX_FMT_UYVY422, c.width, c.height, c.pixelFormat,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    const uint8_t* from[4] = {source.GetPicture(), nullptr, nullptr, nullptr};
    const int stride[4] = {c.width * 2, 0, 0, 0};
    sws_scale(sws, from, stride, 0, c.height, planar->data, planar->linesize);
    sws_freeContext(sws);
    return planar;
}

// Plain libavcodec: the encoder and decoder of a case, the case's picture
// in the encoder's own planar format, and its packet.
struct Plain {
    AVCodecContext* encoder = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* planar = nullptr;
    AVFrame* decoded = nullptr;
    AVPacket* packet = nullptr;

    explicit Plain(const Case& c) {
        const AVCodec* e = avcodec_find_encoder(c.codec);
        encoder = avcodec_alloc_context3(e);
        encoder->width = c.width;
        encoder->height = c.height;
        encoder->pix_fmt = c.pixelFormat;
        encoder->time_base = c.timeBase;
        encoder->thread_count = c.encodeThreads;
        encoder->thread_type = FF_THREAD_SLICE;
        if (c.family == kDnx) {
            encoder->bit_rate = 145000000;
            encoder->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        }
        if (c.family == kCineform) av_opt_set_int(encoder->priv_data, "quality", 8, 0);
        if (c.family == kQt) encoder->profile = FF_PROFILE_PRORES_HQ;
        if (c.family == kVfw) {
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
            encoder->global_quality = FF_QP2LAMBDA * 2;
        }
        avcodec_open2(encoder, e, nullptr);
        const AVCodec* d = avcodec_find_decoder(c.codec);
        decoder = avcodec_alloc_context3(d);
        decoder->thread_count = c.decodeThreads;
        decoder->thread_type = FF_THREAD_SLICE;
        avcodec_open2(decoder, d, nullptr);

        Image source;
        DrawSource(source, c);
        planar = PlanarOf(c, source);
        decoded = av_frame_alloc();
        packet = av_packet_alloc();
        Encode();
    }
    ~Plain() {
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        av_frame_free(&planar);
        av_frame_free(&decoded);
        av_packet_free(&packet);
    }
    bool Encode() {
        av_packet_unref(packet);
        planar->quality = encoder->global_quality;
        return avcodec_send_frame(encoder, planar) >= 0 && avcodec_receive_packet(encoder, packet) >= 0;
    }
    bool Decode() {
        av_frame_unref(decoded);
        return avcodec_send_packet(decoder, packet) >= 0 && avcodec_receive_frame(decoder, decoded) >= 0;
    }
};

// A compressed frame of the case: through the node, or libavcodec's for a
// decoder only.
bool Compress(const Case& c, StreamsCodec& node, Image& source, Image& compressed) {
    compressed.SetType64(Image::PixelFormat, Code(c.code));
    if (!c.decodeOnly) return node.Do(&source, &compressed) == STREAMS_OK;
    Plain plain(c);
    compressed.SetType64(Image::Width, c.width);
    compressed.SetType64(Image::Height, c.height);
    if (plain.packet->size <= 0 || compressed.SetType64(Image::Size, plain.packet->size) != STREAMS_OK) return false;
    std::memcpy(compressed.GetPicture(), plain.packet->data, size_t(plain.packet->size));
    return true;
}

// The fresh columns' sequence of a case: kSequence distinct frames as each
// side takes them (ours "2vuy" and the node's compressed frames, plain its
// planar pictures and its own packets), and both sides' coders.
constexpr int kSequence = 4;
// Frames a side in the paired table. The median of 100 of them moved
// between 0.92 and 1.05 of the other side's from one hundred frames to the
// next of the same run, more than the goal's margin; over 400 it holds.
constexpr int kPairedFrames = 401;

struct Sequence {
    const Case& c;
    std::unique_ptr<StreamsCodec> node;
    Plain plain;
    Image sources[kSequence];
    Image compressed[kSequence];
    AVFrame* planar[kSequence] = {};
    std::vector<uint8_t> packets[kSequence];
    // The coders' inputs, written anew before each frame, and our target.
    Image input, target;
    // Plain libavcodec handed the node's own frames: "2vuy" in, "2vuy" out,
    // converted by libswscale as the ffmpeg tool converts them.
    std::vector<uint8_t> uyvy;
    SwsContext* toPlanar = nullptr;
    SwsContext* toUyvy = nullptr;
    bool ok = true;

    explicit Sequence(const Case& cs)
        : c(cs),
          node(NewNode(cs.family)),
          plain(cs),
          uyvy(size_t(cs.width) * 2 * size_t(cs.height)),
          toPlanar(sws_getContext(cs.width, cs.height, AV_PIX_FMT_UYVY422, cs.width, cs.height, cs.pixelFormat,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr)) {
        ok = node->Open() == STREAMS_OK && toPlanar;
        for (int k = 0; k < kSequence; ++k) {
            DrawSource(sources[k], c, k);
            planar[k] = PlanarOf(c, sources[k]);
            ok = ok && av_frame_copy(plain.planar, planar[k]) >= 0 && plain.Encode();
            packets[k].assign(plain.packet->data, plain.packet->data + plain.packet->size);
            if (c.decodeOnly) {
                compressed[k].SetType64(Image::PixelFormat, Code(c.code));
                compressed[k].SetType64(Image::Width, c.width);
                compressed[k].SetType64(Image::Height, c.height);
                ok = ok && compressed[k].SetType64(Image::Size, int64_t(packets[k].size())) == STREAMS_OK;
                if (ok) std::memcpy(compressed[k].GetPicture(), packets[k].data(), packets[k].size());
            } else {
                ok = ok && Compress(c, *node, sources[k], compressed[k]);
            }
        }
    }
    ~Sequence() {
        for (AVFrame*& f : planar) av_frame_free(&f);
        sws_freeContext(toPlanar);
        sws_freeContext(toUyvy);
    }

    // Frame n of the sequence, its input written first; answers the
    // coding's time in microseconds, or -1 when it failed.
    double OursFrame(int n, bool encode) {
        Image& from = encode ? sources[n % kSequence] : compressed[n % kSequence];
        if (input.Copy(&from, &input) != STREAMS_OK) return -1;
        target.SetType64(Image::PixelFormat, encode ? Code(c.code) : StreamsFourccCode("2vuy"));
        const auto start = Clock::now();
        const bool done = node->Do(&input, &target) == STREAMS_OK;
        return done ? std::chrono::duration<double, std::micro>(Clock::now() - start).count() : -1;
    }
    // Frame n's packet into plain's packet, outside the time.
    bool LoadPacket(int n) {
        const std::vector<uint8_t>& p = packets[n % kSequence];
        av_packet_unref(plain.packet);
        if (av_new_packet(plain.packet, int(p.size())) < 0) return false;
        std::memcpy(plain.packet->data, p.data(), p.size());
        return true;
    }
    double PlainUyvyFrame(int n, bool encode) {
        const int stride[4] = {c.width * 2, 0, 0, 0};
        if (encode) {
            std::memcpy(uyvy.data(), sources[n % kSequence].GetPicture(), uyvy.size());
        } else if (!LoadPacket(n)) {
            return -1;
        }
        const auto start = Clock::now();
        if (encode) {
            const uint8_t* from[4] = {uyvy.data(), nullptr, nullptr, nullptr};
            if (sws_scale(toPlanar, from, stride, 0, c.height, plain.planar->data,
                                       plain.planar->linesize) != c.height ||
                !plain.Encode()) {
                return -1;
            }
        } else {
            if (!plain.Decode()) return -1;
            const AVFrame* d = plain.decoded;
            // The decoder's output format shows only with its first frame;
            // after that the cached scaler comes back as it is.
            toUyvy = sws_getCachedContext(toUyvy, d->width, d->height, AVPixelFormat(d->format), c.width, c.height,
                                          AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
            uint8_t* to[4] = {uyvy.data(), nullptr, nullptr, nullptr};
            if (!toUyvy || sws_scale(toUyvy, d->data, d->linesize, 0, d->height, to, stride) != c.height) return -1;
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    double PlainFrame(int n, bool encode) {
        if (encode ? av_frame_copy(plain.planar, planar[n % kSequence]) < 0 : !LoadPacket(n)) return -1;
        const auto start = Clock::now();
        const bool done = encode ? plain.Encode() : plain.Decode();
        return done ? std::chrono::duration<double, std::micro>(Clock::now() - start).count() : -1;
    }
};

template <bool kOurs, bool kEncode>
void BM_Fresh(benchmark::State& state) {
    Sequence sequence(kCases[state.range(0)]);
    if (!sequence.ok) state.SkipWithError("set-up");
    int n = 0;
    for (auto _ : state) {
        const double us = kOurs ? sequence.OursFrame(n++, kEncode) : sequence.PlainFrame(n++, kEncode);
        if (us < 0) {
            state.SkipWithError("coding");
            break;
        }
        state.SetIterationTime(us / 1e6);
    }
}

void BM_OurEncode(benchmark::State& state) {
    const int i = int(state.range(0));
    Fixture& f = Shared();
    Image target;
    for (auto _ : state) {
        target.SetType64(Image::PixelFormat, Code(kCases[i].code));
        if (f.nodes[kCases[i].family]->Do(&f.source[i], &target) != STREAMS_OK) state.SkipWithError("encode");
    }
}

void BM_OurDecode(benchmark::State& state) {
    const int i = int(state.range(0));
    Fixture& f = Shared();
    Image target;
    for (auto _ : state) {
        target.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
        if (f.nodes[kCases[i].family]->Do(&f.compressed[i], &target) != STREAMS_OK) state.SkipWithError("decode");
    }
}

void BM_PlainEncode(benchmark::State& state) {
    Plain plain(kCases[state.range(0)]);
    for (auto _ : state) {
        if (!plain.Encode()) state.SkipWithError("encode");
    }
}

void BM_PlainDecode(benchmark::State& state) {
    Plain plain(kCases[state.range(0)]);
    for (auto _ : state) {
        if (!plain.Decode()) state.SkipWithError("decode");
    }
}

// The three sides of a case's encode or decode a frame each in turn, on the
// fresh columns' sequence: ours, plain libavcodec with its own planar
// pictures and packets, and plain libavcodec with the node's "2vuy" frames
// converted by libswscale. Taking turns frame by frame puts every side
// under the same load, where separate runs of a second each met loads that
// differed by more than the difference being measured.
struct Paired {
    double ours = 0, plain = 0, plainUyvy = 0;  // medians, microseconds
    bool ok = false;
};

Paired MeasurePaired(const Case& c, bool encode, int frames) {
    Sequence sequence(c);
    Paired result;
    if (!sequence.ok) return result;
    std::vector<double> times[3];
    for (int n = -3; n < frames; ++n) {
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (turn + (n < 0 ? 0 : n)) % 3;
            const int frame = n < 0 ? n + 3 : n;
            const double us = side == 0   ? sequence.OursFrame(frame, encode)
                              : side == 1 ? sequence.PlainFrame(frame, encode)
                                          : sequence.PlainUyvyFrame(frame, encode);
            if (us < 0) return result;
            if (n >= 0) times[side].push_back(us);
        }
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    result.ours = median(times[0]);
    result.plain = median(times[1]);
    result.plainUyvy = median(times[2]);
    result.ok = true;
    return result;
}

// Prints the paired table; answers whether every ratio against plain
// libavcodec with the same frames meets its goal.
bool PrintPaired(int frames) {
    std::printf("\nPer frame, taking turns: the median of %d fresh frames a side, microseconds\n", frames);
    std::printf("%-20s %-6s %10s %10s %10s %9s %9s\n", "case", "", "ours", "plain", "plain+sws", "/plain",
                "/plain+sws");
    bool met = true;
    for (const Case& c : kCases) {
        const double goal = c.family == kVfw || c.family == kQt ? 1.15 : 1.10;
        for (const bool encode : {true, false}) {
            if (encode && c.decodeOnly) continue;
            const Paired p = MeasurePaired(c, encode, frames);
            if (!p.ok) {
                std::printf("%-20s %-6s failed\n", c.name, encode ? "encode" : "decode");
                met = false;
                continue;
            }
            std::printf("%-20s %-6s %10.1f %10.1f %10.1f %9.2f %9.2f\n", c.name, encode ? "encode" : "decode",
                        p.ours, p.plain, p.plainUyvy, p.ours / p.plain, p.ours / p.plainUyvy);
            met = met && p.ours <= p.plainUyvy * goal;
        }
    }
    std::printf("plain = libavcodec fed its own planar pictures and packets; plain+sws = libavcodec with the "
                "node's \"2vuy\" frames, converted by libswscale (bicubic, as the ffmpeg tool does). Goal: ours "
                "at most 1.10 x plain+sws (1.15 for Video for Windows and QuickTime): %s\n",
                met ? "met" : "missed");
    return met;
}

// Frames a second of encode and of decode through fresh nodes, with the
// process on the first `cores` processors.
struct Rates {
    double encode = 0, decode = 0;
};

Rates MeasureRates(const Case& c, int cores) {
    cpu_set_t all, set;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof set, &set);
    Rates rates;
    {
        std::unique_ptr<StreamsCodec> node(NewNode(c.family));
        if (node->Open() == STREAMS_OK) {
            Image source, compressed, decoded;
            DrawSource(source, c);
            Compress(c, *node, source, compressed);
            auto run = [&](bool encode) {
                const int frames = 30;
                const auto start = Clock::now();
                for (int n = 0; n < frames; ++n) {
                    if (encode) {
                        compressed.SetType64(Image::PixelFormat, Code(c.code));
                        node->Do(&source, &compressed);
                    } else {
                        decoded.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
                        node->Do(&compressed, &decoded);
                    }
                }
                return frames / std::chrono::duration<double>(Clock::now() - start).count();
            };
            rates.encode = c.decodeOnly ? 0 : run(true);
            rates.decode = run(false);
        }
    }
    sched_setaffinity(0, sizeof all, &all);
    return rates;
}

// One case's encode or decode, ours or plain, run a given number of frames
// and nothing else, for a profiler or instruction counter to look at: the
// difference between a run of n frames and one of none is n frames' cost.
// "ours" and "plain" code one resident frame again and again; "oursfresh"
// and "plainfresh" the fresh columns' sequence, each input written before
// its frame (outside the time, not outside a profile). Prints the 5th, 10th
// and 50th percentile of the frames' times in microseconds, which a loaded
// machine disturbs less than a mean. Answers false when the argument is not
// "case:ours|plain|oursfresh|plainfresh:encode|decode:frames".
bool Profile(const char* argument, int& exitCode) {
    int index = -1, frames = -1;
    char side[12] = {}, direction[8] = {};
    if (std::sscanf(argument, "%d:%11[a-z]:%7[a-z]:%d", &index, side, direction, &frames) != 4 || index < 0 ||
        index >= kCaseCount || frames < 0) {
        return false;
    }
    const std::string which = side;
    if (which != "ours" && which != "plain" && which != "oursfresh" && which != "plainfresh") return false;
    const Case& c = kCases[index];
    const bool ours = which.compare(0, 4, "ours") == 0, encode = std::strcmp(direction, "encode") == 0;
    exitCode = 0;
    if (encode && c.decodeOnly) return exitCode = 1, true;
    std::vector<double> times;
    auto timed = [&times](auto step) {
        const auto start = Clock::now();
        const bool ok = step();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return ok;
    };
    if (which == "oursfresh" || which == "plainfresh") {
        Sequence sequence(c);
        if (!sequence.ok) return exitCode = 1, true;
        for (int n = 0; n < frames; ++n) {
            const double us = ours ? sequence.OursFrame(n, encode) : sequence.PlainFrame(n, encode);
            if (us < 0) exitCode = 1;
            times.push_back(us);
        }
    } else if (ours) {
        std::unique_ptr<StreamsCodec> node(NewNode(c.family));
        if (node->Open() != STREAMS_OK) return exitCode = 1, true;
        Image source, compressed, decoded;
        DrawSource(source, c);
        if (!Compress(c, *node, source, compressed)) return exitCode = 1, true;
        Image target;
        for (int n = 0; n < frames; ++n) {
            if (!timed([&] {
                    target.SetType64(Image::PixelFormat, encode ? Code(c.code) : StreamsFourccCode("2vuy"));
                    return node->Do(encode ? &source : &compressed, &target) == STREAMS_OK;
                })) {
                exitCode = 1;
            }
        }
    } else {
        Plain plain(c);
        for (int n = 0; n < frames; ++n) {
            if (!timed([&] { return encode ? plain.Encode() : plain.Decode(); })) exitCode = 1;
        }
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        auto at = [&times](size_t percent) { return times[times.size() * percent / 100]; };
        std::printf("%.1f %.1f %.1f\n", at(5), at(10), at(50));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    if (argc == 2 && std::strncmp(argv[1], "--paired", 8) == 0) {
        const int frames = argv[1][8] == '=' ? std::atoi(argv[1] + 9) : kPairedFrames;
        if (frames <= 0) {
            std::fprintf(stderr, "--paired[=frames]\n");
            return 2;
        }
        PrintPaired(frames);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--profile") == 0) {
        int exitCode = 2;
        if (!Profile(argv[2], exitCode)) {
            std::fprintf(stderr, "--profile case:ours|plain|oursfresh|plainfresh:encode|decode:frames\n");
        }
        return exitCode;
    }

    // The CineForm encoder's test at the first Open, before anything else
    // has loaded the libraries.
    double openMs = 0, testMs = 0;
    {
        const auto start = Clock::now();
        StreamsCodecCineform first;
        first.Open();
        openMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        Image source, target;
        source.SetType64(Image::Width, StreamsCodecCineform::kTestWidth);
        source.SetType64(Image::Height, StreamsCodecCineform::kTestHeight);
        source.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
        source.SetType64(Image::RowBytes, int64_t(StreamsCodecCineform::kTestWidth) * 2);
        source.SetType64(Image::Size, int64_t(StreamsCodecCineform::kTestWidth) * 2 * StreamsCodecCineform::kTestHeight);
        std::memset(source.GetPicture(), 0x80, size_t(source.GetPictureSize()));
        target.SetType64(Image::PixelFormat, StreamsFourccCode("CFHD"));
        const auto encodeStart = Clock::now();
        first.Do(&source, &target);
        testMs = std::chrono::duration<double, std::milli>(Clock::now() - encodeStart).count();
    }

    Shared();
    auto resident = [](const char* name, void (*run)(benchmark::State&), int i) {
        benchmark::RegisterBenchmark(name, run)->Arg(i)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    auto fresh = [](const char* name, void (*run)(benchmark::State&), int i) {
        benchmark::RegisterBenchmark(name, run)->Arg(i)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    for (int i = 0; i < kCaseCount; ++i) {
        if (!kCases[i].decodeOnly) {
            resident("ours_encode", BM_OurEncode, i);
            resident("plain_encode", BM_PlainEncode, i);
            fresh("ours_encode_fresh", BM_Fresh<true, true>, i);
            fresh("plain_encode_fresh", BM_Fresh<false, true>, i);
        }
        resident("ours_decode", BM_OurDecode, i);
        resident("plain_decode", BM_PlainDecode, i);
        fresh("ours_decode_fresh", BM_Fresh<true, false>, i);
        fresh("plain_decode_fresh", BM_Fresh<false, false>, i);
    }
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 5, true, &reporter)) return 1;

    for (const bool isFresh : {false, true}) {
        if (isFresh) {
            std::printf("\nPer frame, fresh: a sequence of %d distinct frames, each written before it is coded\n",
                        kSequence);
        } else {
            std::printf("\nPer frame, resident: one frame coded again and again\n");
        }
        std::printf("%-20s %10s %10s %8s %10s %10s %8s\n", "case", "enc ms", "plain ms", "ratio", "dec ms", "plain ms",
                    "ratio");
        for (int i = 0; i < kCaseCount; ++i) {
            const std::string a = "/" + std::to_string(i) + (isFresh ? "/manual_time" : "/real_time");
            const std::string tail = isFresh ? "_fresh" : "";
            const double oe = reporter.Time("ours_encode" + tail + a), pe = reporter.Time("plain_encode" + tail + a);
            const double od = reporter.Time("ours_decode" + tail + a), pd = reporter.Time("plain_decode" + tail + a);
            std::printf("%-20s %10.3f %10.3f %8.2f %10.3f %10.3f %8.2f\n", kCases[i].name, oe, pe,
                        pe > 0 ? oe / pe : 0, od, pd, pd > 0 ? od / pd : 0);
        }
    }
    std::printf("ratio = ours (from and to \"2vuy\") / plain (its own planar format), same threads: the whole "
                "of our conversion counts against us here; the goal is judged in the table that follows\n");

    PrintPaired(kPairedFrames);

    const int cores = int(sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("\nReal-time factor (frames a second / 29.97)\n%-20s %6s %10s %10s\n", "case", "cores", "encode",
                "decode");
    for (const Case& c : kCases) {
        for (int n : {cores, 2}) {
            const Rates r = MeasureRates(c, n);
            std::printf("%-20s %6d %10.2f %10.2f\n", c.name, n, r.encode / 29.97, r.decode / 29.97);
        }
    }
    std::printf("\nCineForm: first Open %.1f ms, of which the 3840 x 2160 test encode about %.1f ms\n", openMs, testMs);
    return 0;
}
