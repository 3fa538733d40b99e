// Reading 1080p25 H.264 and ProRes 422 files through the FFmpeg reader node,
// every frame in order to "BGRA", beside plain libavformat and libavcodec
// decoding with the same libswscale conversion (bicubic, BT.709, studio
// range) in this binary, both with FFmpeg's automatic thread count. Aim:
// the node takes at most 1.10 times the plain time; the frame rates are
// printed with the multiple of real time they give.
#include "formats/streamsfileff.h"
#include "streams/records/datafile.h"
#include "streams/records/datavideoimage.h"

#include "bench/formats/v210capture.h"
#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two seconds of picture. MakeClip asks ffmpeg for this many frames and DecodePlain accepts no
// other count, so both sides are timed over the same work.
constexpr int kFrames = 50;
constexpr double kRate = 25.0;

struct Clip {
    const char* name;
    const char* extension;
    std::vector<std::string> codec;
};
// Up to two B-frames in a row mean that pictures may leave the decoder in a different order from
// their packets, with some held back until the flush in DecodePlain.
const Clip kH264{"h264", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "20M", "-bf", "2"}};
const Clip kProRes{"prores", "mov", {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"}};

std::string PathOf(const Clip& c) {
    return v210capture::Folder() + "/merrow-bench-ffreader-" + std::to_string(getpid()) + "-" + c.name + "." +
           c.extension;
}

bool MakeClip(const Clip& c) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(kFrames)};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.insert(args.end(), {"-colorspace", "bt709", PathOf(c)});
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::vector<char*> argv;
        // execvp wants writable pointers ended by a null. They point into args, so args must stay
        // untouched until the call.
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp("ffmpeg", argv.data());
        // Reached only if execvp failed. _exit leaves the stdio buffers and exit handlers
        // inherited from the parent alone, and the nonzero status makes MakeClip return false.
        _exit(127);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ReadThroughNode(const Clip& c) {
    StreamsFileFF node;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(PathOf(c).c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    node.Set(&request);
    if (node.Open() != STREAMS_OK) return false;
    StreamsDataVideoImage frame;
    bool ok = true;
    // Frames are asked for by number in rising order, and the first failure ends the loop; the
    // node is closed either way.
    for (int n = 0; n < kFrames && ok; ++n) {
        frame.SetType64(StreamsDataVideoImage::Frame, n);
        ok = node.Read(&frame) == STREAMS_OK;
        benchmark::DoNotOptimize(frame.GetPicture());
    }
    node.Close();
    return ok;
}

// libavformat, libavcodec and libswscale as a program would use them.
bool DecodePlain(const Clip& c) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, PathOf(c).c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const AVCodec* decoder = nullptr;
    const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0) : -1;
    // A failure above gives stream -1 and so a null codec, which turns ok false below. Nothing
    // returns early from here on: each path reaches the release calls at the end, and those accept
    // null.
    AVCodecContext* codec = stream >= 0 ? avcodec_alloc_context3(decoder) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    // Aligned as FFmpeg aligns its own pictures, so the converter writes
    // with its vector code, as it does into the node's aligned frames.
    uint8_t* picture = nullptr;
    int decoded = 0;
    // The order matters: testing codec first keeps streams[stream] from being indexed with -1.
    ok = codec && frame && packet && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0;
    if (ok) {
        AVDictionary* options = nullptr;
        // libavcodec uses a single thread unless told otherwise, which would make the comparison
        // uneven.
        av_dict_set(&options, "threads", "auto", 0);
        ok = avcodec_open2(codec, decoder, &options) >= 0;
        av_dict_free(&options);
    }
    // Takes every picture that is ready, since one packet may yield none or several. Any nonzero
    // result ends the loop, be it a need for more input or the end of the stream.
    auto take = [&]() {
        while (avcodec_receive_frame(codec, frame) == 0) {
            // Made at the first picture, when its size and pixel format are known, and reused for
            // the rest along with the output buffer.
            if (!sws) {
                sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
                const int* matrix = sws_getCoefficients(SWS_CS_ITU709);
                // Source range 0 is studio range and destination range 1 is full range. Brightness
                // 0, with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
                // leaves the picture otherwise unaltered.
                sws_setColorspaceDetails(sws, matrix, 0, matrix, 1, 0, 1 << 16, 1 << 16);
                picture = static_cast<uint8_t*>(av_malloc(size_t(frame->width) * frame->height * 4));
            }
            if (!picture) return;
            uint8_t* planes[4] = {picture, nullptr, nullptr, nullptr};
            const int strides[4] = {frame->width * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            benchmark::DoNotOptimize(picture);
            ++decoded;
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        // Emptying the decoder after each packet leaves it room for the next, so a send need not
        // be retried.
        take();
    }
    if (ok) {
        // A null packet starts the flush. Without it, pictures held back for reordering or by
        // decoding threads would never come out, and the count would fall short of 50.
        avcodec_send_packet(codec, nullptr);
        take();
    }
    sws_freeContext(sws);
    av_free(picture);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok && decoded == kFrames;
}

// The clips can be template arguments by reference because they are namespace-scope objects with
// static storage.
template <const Clip& C, bool (*Read)(const Clip&)>
void RunRead(benchmark::State& state) {
    for (auto _ : state) {
        if (!Read(C)) state.SkipWithError("reading the clip failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The function's name becomes the benchmark's name, and main repeats it as a string for the
// look-up, so rename both together.
#define FF_BENCH(name, clip, reader) \
    void name(benchmark::State& state) { RunRead<clip, reader>(state); } \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime();

FF_BENCH(BM_NodeH264, kH264, ReadThroughNode)
FF_BENCH(BM_PlainH264, kH264, DecodePlain)
FF_BENCH(BM_NodeProRes, kProRes, ReadThroughNode)
FF_BENCH(BM_PlainProRes, kProRes, DecodePlain)

void PrintComparison(const MedianTimes& times, const char* what, const char* ours, const char* peer) {
    const double node = times.Time(std::string(ours) + "/real_time");
    const double plain = times.Time(std::string(peer) + "/real_time");
    if (node <= 0 || plain <= 0) return;
    // Times are milliseconds for the whole clip: 50 frames in 250 ms are 200 fps, 8 times real
    // time.
    const double nodeFps = kFrames * 1000.0 / node;
    const double plainFps = kFrames * 1000.0 / plain;
    std::printf("%s, %d frames of 1080p25 to BGRA: node %.1f fps (%.2f x real time), plain libavcodec %.1f fps "
                "(%.2f x real time), time ratio node/plain %.3f (aim: at most 1.10)\n",
                what, kFrames, nodeFps, nodeFps / kRate, plainFps, plainFps / kRate, node / plain);
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    bool made = true;
    // Both clips are attempted even if the first fails, so each failure gets its own message.
    for (const Clip* c : {&kH264, &kProRes}) {
        if (!MakeClip(*c)) {
            std::fprintf(stderr, "ffmpeg could not make the %s clip\n", c->name);
            made = false;
        }
    }
    MedianTimes reporter;
    const bool ran = made && RunBenchmarks(argc, argv, 7, true, &reporter);
    // Runs whether or not the benchmarks did; unlinking a clip that was never made does no harm.
    for (const Clip* c : {&kH264, &kProRes}) unlink(PathOf(*c).c_str());
    if (!ran) return 1;
    PrintComparison(reporter, "H.264", "BM_NodeH264", "BM_PlainH264");
    PrintComparison(reporter, "ProRes 422 10-bit", "BM_NodeProRes", "BM_PlainProRes");
    return 0;
}
