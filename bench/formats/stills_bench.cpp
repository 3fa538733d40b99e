// Reading a 1080p image sequence of each still format through the clip
// (one file per frame, opened, read and decoded in order, as playback
// does), beside FFmpeg decoding the same files to the same pixel format in
// this binary: libavformat's image2 demuxer and libavcodec's targa, bmp and
// tiff decoders, one thread each. Targa files are 32-bit "BGRA", BMP files
// 24-bit "24BG" and TIFF files "RGBA", all as our writers make them. Aim:
// not slower than FFmpeg; the frame rates are printed with the multiple of
// 30 frames per second they give.
#include "formats/registerfilenodes.h"
#include "streams/clip/streamsclip.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "system/byteorder.h"

#include "bench/formats/v210capture.h"
#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The picture written by WriteSequence and the size given to the clip in OpenClip both come from
// these constants.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Each format gets files 0 to 15. The same count is the pass mark for both readers and the basis
// of the printed frame rates.
constexpr int kFrames = 16;

// What one still format needs on both sides. fourcc and ffmpeg must name the same pixel layout,
// because each reader checks its result against its own one and the times are comparable only if
// both deliver the same bytes.
struct Format {
    const char* extension;
    const char* fourcc;
    int bytesPerPixel;
    AVPixelFormat ffmpeg;
    // The node measured, where another registers the extension first
    // (ImageMagick's "tif" precedes ours).
    const char* node;
};
// These are objects at namespace scope because RunRead takes them by reference as template
// arguments, which a local variable could not be.
const Format kTga{"tga", "BGRA", 4, AV_PIX_FMT_BGRA, nullptr};
const Format kBmp{"bmp", "24BG", 3, AV_PIX_FMT_BGR24, nullptr};
const Format kTiff{"tif", "RGBA", 4, AV_PIX_FMT_RGBA, "StreamsFileLibTiff"};

// Needs at least four characters. The first one lands in the top byte, so "BGRA" becomes
// 0x42475241.
uint32_t Code(const char* text) { return LoadBe32(text); }

// The process id keeps two runs at the same time from writing to each other's files.
std::string Prefix(const Format& f) {
    return v210capture::Folder() + "/merrow-bench-stills-" + std::to_string(getpid()) + "-" + f.extension + "_";
}

// The four digits must agree with FrameDigits in OpenClip and with the pattern in
// DecodeWithFfmpeg. Frame 7 of the Targa sequence ends in "-tga_0007.tga".
std::string FramePath(const Format& f, int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d.", n);
    return Prefix(f) + number + f.extension;
}

// Hands the clip its settings, then the media description when writing, then the file request, and
// opens it last. The result is that of Open() alone, and the caller closes the clip.
int OpenClip(StreamsClip& clip, const std::string& path, bool write, const Format& f) {
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::FrameDigits, 4);
    settings.SetType64(StreamsDataClip::WriteVideo, 1);
    // Ties the extension to the named node, both at index 0. Formats with a null node leave the
    // choice to the clip.
    if (f.node) {
        settings.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath(f.node), 0);
        settings.SetTypePathN(StreamsDataClip::Extensions, StreamsPath(f.extension), 0);
    }
    clip.Set(&settings);
    // A new sequence has no file that could tell the picture's size and format, so the writer
    // states them before the clip opens.
    if (write) {
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, kWidth);
        media.SetType64(StreamsDataMedia::Height, kHeight);
        media.SetType64(StreamsDataMedia::VideoFormat, Code(f.fourcc));
        clip.Set(&media);
    }
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
    clip.Set(&request);
    return clip.Open();
}

// The sequence, written once through the clip: a picture that changes
// from frame to frame.
bool WriteSequence(const Format& f) {
    StreamsClip clip;
    // The path carries no frame number, as in "-tga_.tga". The files are expected under the names
    // FramePath gives, where both readers and the clean-up in main look for them.
    if (OpenClip(clip, Prefix(f) + "." + f.extension, true, f) != STREAMS_OK) return false;
    StreamsDataVideoImage image;
    // Rows are packed without padding: 1920 pixels take 7680 bytes at four bytes each and 5760 at
    // three.
    const int64_t rowBytes = int64_t(kWidth) * f.bytesPerPixel;
    image.SetType64(StreamsDataVideoImage::Width, kWidth);
    image.SetType64(StreamsDataVideoImage::Height, kHeight);
    image.SetType64(StreamsDataVideoImage::PixelFormat, Code(f.fourcc));
    image.SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image.SetType64(StreamsDataVideoImage::Size, rowBytes * kHeight);
    bool ok = true;
    for (int n = 0; ok && n < kFrames; ++n) {
        uint8_t* p = image.GetPicture();
        for (int64_t y = 0; y < kHeight; ++y) {
            // The sum wraps at 256 by the cast. Byte 70 of row 30 in frame 2 is 10 + 10 + 10 = 30,
            // and the same byte is 5 higher in the next frame.
            for (int64_t x = 0; x < rowBytes; ++x) p[y * rowBytes + x] = uint8_t(x / 7 + y / 3 + n * 5);
        }
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ok = clip.Write(&image) == STREAMS_OK;
    }
    // Close() stands first so that it runs after a failed write too, and its own failure counts.
    return clip.Close() == STREAMS_OK && ok;
}

bool ReadThroughClip(const Format& f) {
    StreamsClip clip;
    if (OpenClip(clip, FramePath(f, 0), false, f) != STREAMS_OK) return false;
    // One record serves all frames, so its buffer can be used again from frame to frame.
    StreamsDataVideoImage image;
    bool ok = true;
    for (int n = 0; ok && n < kFrames; ++n) {
        image.SetType64(StreamsDataVideoImage::Frame, n);
        // A picture delivered in another pixel format fails the run, since its time would not
        // compare with FFmpeg's.
        ok = clip.Read(&image) == STREAMS_OK && image.GetType64(StreamsDataVideoImage::PixelFormat) == Code(f.fourcc);
    }
    return clip.Close() == STREAMS_OK && ok;
}

bool DecodeWithFfmpeg(const Format& f) {
    const std::string pattern = Prefix(f) + "%04d." + f.extension;
    AVFormatContext* format = nullptr;
    // The demuxer is named outright so that the path is taken as a numbered pattern and not as one
    // file.
    if (avformat_open_input(&format, pattern.c_str(), av_find_input_format("image2"), nullptr) < 0) return false;
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    // The chain stops at the first null or error. The frees at the end accept null pointers, so
    // they serve this case as well.
    bool ok = context && packet && frame && avcodec_parameters_to_context(context, parameters) >= 0 &&
              avcodec_open2(context, codec, nullptr) >= 0;
    // Takes every frame the decoder has ready. The loop also ends on a decoding error, which then
    // shows as a missing frame in the final count.
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            ok = ok && frame->format == f.ffmpeg;
            ++decoded;
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        ok = avcodec_send_packet(context, packet) >= 0;
        // The decoder keeps its own reference to the data it needs, so the packet can be released
        // and filled again.
        av_packet_unref(packet);
        drain();
    }
    if (ok) {
        // A null packet starts the flush, which brings out frames the decoder still holds.
        avcodec_send_packet(context, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return ok && decoded == kFrames;
}

template <const Format& F, bool (*Read)(const Format&)>
void RunRead(benchmark::State& state) {
    for (auto _ : state) {
        if (!Read(F)) state.SkipWithError("reading the sequence failed");
    }
    // Items are frames, so the reported items per second are frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The function's name is also the row's name, which PrintComparison and RunOnce look up as text.
// UseRealTime adds the "/real_time" suffix to it and counts wall time, including work on other
// threads.
#define STILL_BENCH(name, format, reader) \
    void name(benchmark::State& state) { RunRead<format, reader>(state); } \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime();

STILL_BENCH(BM_ClipTga, kTga, ReadThroughClip)
STILL_BENCH(BM_FfmpegTga, kTga, DecodeWithFfmpeg)
STILL_BENCH(BM_ClipBmp, kBmp, ReadThroughClip)
STILL_BENCH(BM_FfmpegBmp, kBmp, DecodeWithFfmpeg)
STILL_BENCH(BM_ClipTiff, kTiff, ReadThroughClip)
STILL_BENCH(BM_FfmpegTiff, kTiff, DecodeWithFfmpeg)

void PrintComparison(const MedianTimes& times, const char* what, const char* ours, const char* peer) {
    const double node = times.Time(std::string(ours) + "/real_time");
    const double ffmpeg = times.Time(std::string(peer) + "/real_time");
    // Without a positive time for both rows there is nothing to compare, and the divisions below
    // need them.
    if (node <= 0 || ffmpeg <= 0) return;
    // Times are in milliseconds for the whole sequence: 80 ms for 16 frames gives 200 fps, or 6.7
    // x 30.
    const double nodeFps = kFrames * 1000.0 / node;
    const double ffmpegFps = kFrames * 1000.0 / ffmpeg;
    std::printf("%s, %d frames of 1080p: clip %.1f fps (%.1f x 30 fps), FFmpeg %.1f fps (%.1f x 30 fps), "
                "time ratio clip/FFmpeg %.3f (aim: at most 1)\n",
                what, kFrames, nodeFps, nodeFps / 30, ffmpegFps, ffmpegFps / 30, node / ffmpeg);
}

// One untimed pass of each named reader, for an instruction count under
// callgrind (which cannot run the benchmark library's cycle clock):
// valgrind --tool=callgrind --toggle-collect='*ReadThroughClip*'
// --toggle-collect='*DecodeWithFfmpeg*' bench_formats_stills --once=BM_ClipTiff
// --once=BM_FfmpegTiff
bool RunOnce(const std::string& row) {
    struct Row {
        const char* name;
        const Format* format;
        bool (*read)(const Format&);
    };
    // The names repeat those given to STILL_BENCH and must change with them.
    const Row rows[] = {{"BM_ClipTga", &kTga, ReadThroughClip},   {"BM_FfmpegTga", &kTga, DecodeWithFfmpeg},
                        {"BM_ClipBmp", &kBmp, ReadThroughClip},   {"BM_FfmpegBmp", &kBmp, DecodeWithFfmpeg},
                        {"BM_ClipTiff", &kTiff, ReadThroughClip}, {"BM_FfmpegTiff", &kTiff, DecodeWithFfmpeg}};
    for (const Row& r : rows) {
        if (row == r.name) return r.read(*r.format);
    }
    std::fprintf(stderr, "no row %s\n", row.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (RegisterFileNodes() != STREAMS_OK) return 1;
    BuildMediaRegistry();
    av_log_set_level(AV_LOG_ERROR);
    std::vector<std::string> once;
    for (int i = 1; i < argc; ++i) {
        // 7 is the length of "--once=", so what follows is the row's name. The option may be given
        // several times.
        if (std::strncmp(argv[i], "--once=", 7) == 0) once.push_back(argv[i] + 7);
    }
    bool written = true;
    // Goes on after a failure so that every format that cannot be written is named.
    for (const Format* f : {&kTga, &kBmp, &kTiff}) {
        if (!WriteSequence(*f)) {
            std::fprintf(stderr, "could not write the %s sequence\n", f->extension);
            written = false;
        }
    }
    bool ran = written;
    MedianTimes reporter;
    if (!once.empty()) {
        for (const std::string& row : once) ran = ran && RunOnce(row);
    } else {
        ran = ran && RunBenchmarks(argc, argv, 7, true, &reporter);
    }
    // Runs before the exits below, so the files go even after a failure. Names that were never
    // written just make unlink fail, which is ignored.
    for (const Format* f : {&kTga, &kBmp, &kTiff}) {
        for (int n = 0; n < kFrames; ++n) unlink(FramePath(*f, n).c_str());
    }
    if (!ran) return 1;
    // Single passes leave the reporter empty, so there is no comparison to print.
    if (!once.empty()) return 0;
    PrintComparison(reporter, "Targa 32-bit", "BM_ClipTga", "BM_FfmpegTga");
    PrintComparison(reporter, "BMP 24-bit", "BM_ClipBmp", "BM_FfmpegBmp");
    PrintComparison(reporter, "TIFF RGBA", "BM_ClipTiff", "BM_FfmpegTiff");
    return 0;
}
