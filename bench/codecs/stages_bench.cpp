// What the codec libraries add to libavcodec, stage by stage, built
// straight from their sources so that each stage can be timed alone:
// - encode: our "2vuy" repack into the encoder's planes alone (cache
//   resident, then as a frame meets it, after the encoder has been through
//   the caches), the encode just after our repack, and the encode alone;
// - decode: the decode of that frame and our repack of its picture into
//   "2vuy" after it; the copy of a compressed frame into a padded packet,
//   at each frame size the nodes decode.
// Prints the 5th and 50th percentile in microseconds; the node's cost over
// plain libavcodec is roughly the repack in a frame plus the difference of
// the two encodes (its planes still sit in the calling core's cache when
// the encoder's threads read them).
#include "codeclibs/common/avpicture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
    std::vector<double> us;
    template <class Step>
    void Add(const Step& step) {
        const auto start = Clock::now();
        step();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    double At(int percent) {
        std::sort(us.begin(), us.end());
        return us.empty() ? 0 : us[us.size() * size_t(percent) / 100];
    }
};

struct Shape {
    const char* name;
    AVCodecID codec;
    int width, height;
    AVPixelFormat format;
    int threads;
};

constexpr Shape kShapes[] = {
    {"DV25 525i 4:1:1", AV_CODEC_ID_DVVIDEO, 720, 480, AV_PIX_FMT_YUV411P, 0},
    {"DV25 625i 4:2:0", AV_CODEC_ID_DVVIDEO, 720, 576, AV_PIX_FMT_YUV420P, 0},
    {"DV50 525i", AV_CODEC_ID_DVVIDEO, 720, 480, AV_PIX_FMT_YUV422P, 0},
    {"DVCPRO HD 1080i60", AV_CODEC_ID_DVVIDEO, 1280, 1080, AV_PIX_FMT_YUV422P, 0},
    {"DNxHD 1080i", AV_CODEC_ID_DNXHD, 1920, 1080, AV_PIX_FMT_YUV422P, 8},
};

// Compressed frame sizes of the decoders: DV25, DV50, DVCPRO HD 1080,
// DNxHD 145 1080i, a ProRes 422 HQ frame of 1080.
constexpr size_t kFrameSizes[] = {120000, 144000, 240000, 288000, 576000, 606208, 1200000};

void Encodes(int frames) {
    std::printf("%-20s %7s %14s %14s %14s %14s %14s %14s\n", "encode, decode", "threads", "repack res.",
                "repack frame", "enc. after", "enc. alone", "decode", "repack after");
    for (const Shape& s : kShapes) {
        AVCodecContext* encoder = codeclib::OpenCodec(s.codec, true, s.threads, [&s](AVCodecContext* c) {
            c->width = s.width;
            c->height = s.height;
            c->pix_fmt = s.format;
            c->time_base = {1001, 30000};
            if (s.codec == AV_CODEC_ID_DNXHD) {
                c->bit_rate = 145000000;
                c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
            }
        });
        codeclib::Pictures pictures;
        AVFrame* planar = encoder ? pictures.Planar(s.width, s.height, s.format) : nullptr;
        if (!planar) {
            std::printf("%-20s refused\n", s.name);
            avcodec_free_context(&encoder);
            continue;
        }
        const int pitch = s.width * 2;
        std::vector<uint8_t> rows(size_t(pitch) * size_t(s.height));
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i % 2 ? 16 + (i * 5 + i / size_t(pitch)) % 219 : 96 + i % 64);
        std::vector<uint8_t> target(4 << 20);
        AVCodecContext* decoder = codeclib::OpenCodec(s.codec, false, s.threads, [](AVCodecContext*) {});
        Times resident, repack, after, alone, decode, unpack;
        for (int n = 0; n < frames; ++n) resident.Add([&] { pictures.FromUyvy(rows.data(), pitch, planar, encoder); });
        for (int n = 0; n < frames; ++n) {
            repack.Add([&] { pictures.FromUyvy(rows.data(), pitch, planar, encoder); });
            after.Add([&] { codeclib::EncodeInto(encoder, pictures, planar, target.data(), target.size()); });
            size_t size = 0;
            alone.Add([&] { size = codeclib::EncodeInto(encoder, pictures, planar, target.data(), target.size()); });
            const AVFrame* frame = nullptr;
            if (!decoder || size == 0 || size > target.size()) continue;
            decode.Add([&] { frame = codeclib::DecodeOne(decoder, pictures, target.data(), size); });
            // As the libraries do it: DV on the caller, the others on the decoder's threads.
            AVCodecContext* pool = s.codec == AV_CODEC_ID_DVVIDEO ? nullptr : decoder;
            if (frame) unpack.Add([&] { pictures.ToUyvy(frame, rows.data(), pitch, pool); });
        }
        std::printf("%-20s %7d %6.0f /%6.0f %6.0f /%6.0f %6.0f /%6.0f %6.0f /%6.0f %6.0f /%6.0f %6.0f /%6.0f\n", s.name,
                    encoder->thread_count, resident.At(5), resident.At(50), repack.At(5), repack.At(50), after.At(5),
                    after.At(50), alone.At(5), alone.At(50), decode.At(5), decode.At(50), unpack.At(5), unpack.At(50));
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
    }
}

void PacketCopies(int frames) {
    std::printf("\n%-20s %14s\n", "packet of bytes", "copy");
    for (const size_t size : kFrameSizes) {
        std::vector<uint8_t> bytes(size, 0x5A);
        codeclib::Pictures pictures;
        Times copy;
        for (int n = 0; n < frames; ++n) copy.Add([&] { pictures.PacketOf(bytes.data(), bytes.size()); });
        std::printf("%-20zu %6.1f /%6.1f\n", size, copy.At(5), copy.At(50));
    }
}

}  // namespace

int main() {
    std::printf("Microseconds a frame, 5th / 50th percentile\n");
    Encodes(300);
    PacketCopies(300);
    return 0;
}
