// 10-bit DPX sequences on tmpfs through the clip, as playback reads them
// (the clip's open and its count of the sequence included) and as a
// capture writes them (one file and one unbuffered I/O node per frame),
// beside FFmpeg's image2 demuxer and muxer moving the same file bytes as
// packets (av_read_frame, av_write_frame) and a plain open-read/write-close
// loop. Sizes: 300 frames of 1080p, 100 of UHD, and 5,000 small frames for
// the cost per file. Aim: within 1.25 x FFmpeg's time, UHD faster than real
// time at 30 frames a second.
#include "formats/registerfilenodes.h"
#include "streams/clip/streamsclip.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"

#include "bench/formats/v210capture.h"
#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t kR10k = StreamsFourccCode("r10k");
// About 29.97 frames a second. WriteFfmpeg states the same rate the other way up, as a time base
// of 1001/30000 of a second.
const QOVTimeBase kRate(30000, 1001);
// The clip's settings, FramePath and both FFmpeg patterns must agree on this width, or the readers
// and RemoveSequence would look for names that no writer made.
constexpr int kDigits = 6;
// What each file is taken to hold besides its picture. ReadFfmpeg counts only packets of exactly
// picture plus header, so a different header length in the clip's files would make it fail.
constexpr int64_t kHeaderBytes = 4096;

// The per-size caches find their slot by subtracting kSizes from the address of the Size they are
// given, so pass an element of that array, not a copy.
struct Size {
    const char* name;
    int width;
    int height;
    int frames;
};
// Picture, g_readBases and FileImage each hold three slots, one per row here; a further row needs
// all three enlarged.
const Size kSizes[] = {{"1080p", 1920, 1080, 300}, {"UHD", 3840, 2160, 100}, {"small", 64, 36, 5000}};

// Four bytes a pixel and no padding between rows: 1920 x 4 x 1080 = 8,294,400 bytes for 1080p, or
// 8,298,496 with the header. The cast comes first so that the whole product is worked out in 64
// bits.
int64_t ImageBytes(const Size& s) { return int64_t(s.width) * 4 * s.height; }
int64_t FileBytes(const Size& s) { return ImageBytes(s) + kHeaderBytes; }

// The process id keeps runs at the same time off each other's files, and who keeps the sides apart
// within one run.
std::string Base(const Size& s, const char* who) {
    return v210capture::Folder() + "/merrow-bench-dpx-" + s.name + "-" + who + "-" + std::to_string(getpid());
}
// Base "x" and frame 7 give "x000007.dpx".
std::string FramePath(const std::string& base, int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", kDigits, n);
    return base + number + ".dpx";
}

// FFmpeg's image2 muxer numbers from 1, the clip from 0.
void RemoveSequence(const std::string& base, int frames) {
    // Going one past the last index covers both numberings: with 300 frames, 0 to 299 and 1 to
    // 300. One name is then absent in either case, which is harmless because unlink's result is
    // ignored.
    for (int n = 0; n <= frames; ++n) unlink(FramePath(base, n).c_str());
    unlink((base + ".wav").c_str());
}

// The picture every frame carries.
StreamsDataVideoImage& Picture(const Size& s) {
    // Kept for the whole run, so the pattern is filled in only once per size. The reference is not
    // const because WriteThroughClip stamps each frame number on the shared record.
    static StreamsDataVideoImage images[3];
    StreamsDataVideoImage& image = images[&s - kSizes];
    if (image.GetPictureSize() == 0) {
        image.SetType64(StreamsDataVideoImage::Width, s.width);
        image.SetType64(StreamsDataVideoImage::Height, s.height);
        image.SetType64(StreamsDataVideoImage::PixelFormat, kR10k);
        image.SetType64(StreamsDataVideoImage::RowBytes, int64_t(s.width) * 4);
        image.SetType64(StreamsDataVideoImage::Size, ImageBytes(s));
        uint8_t* p = image.GetPicture();
        // The multiple of 7 repeats every 256 bytes, and the shifted term moves it on by one every
        // 4,096. Byte 1 is 7, while byte 4,096 is 0 + 1 = 1.
        for (int64_t i = 0; i < ImageBytes(s); ++i) p[i] = uint8_t(i * 7 + (i >> 12));
    }
    return image;
}

// A non-null writing selects the write path and supplies the size, format and rate, which no
// existing file could provide. Null opens for reading. The result is that of the final Open.
int OpenClip(StreamsClip& clip, const std::string& path, const Size* writing) {
    if (writing) {
        StreamsDataClip settings;
        settings.SetType64(StreamsDataClip::WriteVideo, 1);
        settings.SetType64(StreamsDataClip::FrameDigits, kDigits);
        clip.Set(&settings);
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, writing->width);
        media.SetType64(StreamsDataMedia::Height, writing->height);
        media.SetType64(StreamsDataMedia::VideoFormat, kR10k);
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kRate);
        clip.Set(&media);
    }
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(writing ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
    clip.Set(&request);
    return clip.Open();
}

bool WriteThroughClip(const Size& s, const std::string& base) {
    StreamsClip clip;
    // The clip is handed the name without a number; its frames are afterwards looked for under
    // FramePath's names, starting at 0.
    if (OpenClip(clip, base + ".dpx", &s) != STREAMS_OK) return false;
    StreamsDataVideoImage& image = Picture(s);
    bool ok = true;
    for (int n = 0; ok && n < s.frames; ++n) {
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ok = clip.Write(&image) == STREAMS_OK;
    }
    // Close stands on the left of the && so that it runs even after a failed frame, and its own
    // failure also fails the capture.
    return clip.Close() == STREAMS_OK && ok;
}

// An empty entry means that the size was not asked for, so RemoveReadSequences has nothing to
// delete for it.
std::string g_readBases[3];

// The sequence every reader reads, written once by the clip.
const std::string& ReadBase(const Size& s) {
    std::string& base = g_readBases[&s - kSizes];
    if (base.empty()) {
        // The name is stored before writing, so a failed attempt is not repeated and whatever
        // files it left are still removed at the end.
        base = Base(s, "read");
        if (!WriteThroughClip(s, base)) std::fprintf(stderr, "could not write %s\n", base.c_str());
    }
    return base;
}

void RemoveReadSequences() {
    for (const Size& s : kSizes) {
        if (!g_readBases[&s - kSizes].empty()) RemoveSequence(g_readBases[&s - kSizes], s.frames);
    }
}

bool ReadThroughClip(const Size& s, const std::string& base) {
    StreamsClip clip;
    // Reading names a real file, frame 0, unlike writing with its unnumbered name.
    if (OpenClip(clip, FramePath(base, 0), nullptr) != STREAMS_OK) return false;
    StreamsDataVideoImage image;
    bool ok = true;
    for (int n = 0; ok && n < s.frames; ++n) {
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ok = clip.Read(&image) == STREAMS_OK;
    }
    return clip.Close() == STREAMS_OK && ok;
}

// The bytes of one frame file as the clip writes it, for the peers.
const std::vector<uint8_t>& FileImage(const Size& s) {
    // Loaded once per size from the clip's own first frame, so the peers write the same bytes as
    // the clip. The first call may have to write the whole read sequence through ReadBase.
    static std::vector<uint8_t> files[3];
    std::vector<uint8_t>& bytes = files[&s - kSizes];
    if (bytes.empty()) {
        const std::string& base = ReadBase(s);
        bytes.resize(size_t(FileBytes(s)));
        const int fd = open(FramePath(base, 0).c_str(), O_RDONLY | O_CLOEXEC);
        // The whole file is expected from one read call; a short count is reported just like an
        // error.
        if (fd < 0 || read(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
            std::fprintf(stderr, "could not read the first frame of %s\n", base.c_str());
        }
        if (fd >= 0) close(fd);
    }
    return bytes;
}

bool WritePlain(const Size& s, const std::string& base) {
    const std::vector<uint8_t>& bytes = FileImage(s);
    for (int n = 0; n < s.frames; ++n) {
        const int fd = open(FramePath(base, n).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        // The write's result is held until after close, so the descriptor is released on failure
        // too.
        if (close(fd) != 0 || !ok) return false;
    }
    return true;
}

bool ReadPlain(const Size& s, const std::string& base) {
    // A picture block as the clip's record holds one.
    StreamsDataVideoImage image;
    // Room for the whole file, header included, so one read fills the block: 9,216 + 4,096 =
    // 13,312 bytes for the small size.
    image.SetType64(StreamsDataVideoImage::Size, FileBytes(s));
    for (int n = 0; n < s.frames; ++n) {
        const int fd = open(FramePath(base, n).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = read(fd, image.GetPicture(), size_t(FileBytes(s))) == ssize_t(FileBytes(s));
        if (close(fd) != 0 || !ok) return false;
    }
    return true;
}

bool WriteFfmpeg(const Size& s, const std::string& base) {
    // With six digits the name ends in "%06d.dpx", and image2 fills in the frame number itself.
    const std::string pattern = base + "%0" + std::to_string(kDigits) + "d.dpx";
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "image2", pattern.c_str()) < 0) return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    bool ok = stream != nullptr;
    if (ok) {
        // The packets already hold finished DPX files, so the stream only describes them and no
        // encoder is opened.
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_DPX;
        stream->codecpar->width = s.width;
        stream->codecpar->height = s.height;
        stream->time_base = AVRational{1001, 30000};
        ok = avformat_write_header(out, nullptr) >= 0;
    }
    const std::vector<uint8_t>& bytes = FileImage(s);
    AVPacket* packet = av_packet_alloc();
    for (int n = 0; ok && n < s.frames; ++n) {
        // The packet points at the same bytes every time, as a capture's
        // ring hands out its buffers.
        packet->data = const_cast<uint8_t*>(bytes.data());
        packet->size = int(bytes.size());
        packet->stream_index = 0;
        packet->pts = packet->dts = n;
        packet->duration = 1;
        ok = av_write_frame(out, packet) >= 0;
    }
    // The packet was never given a buffer reference, so this frees the packet alone and leaves the
    // bytes to FileImage's vector.
    av_packet_free(&packet);
    ok = av_write_trailer(out) >= 0 && ok;
    avformat_free_context(out);
    return ok;
}

bool ReadFfmpeg(const Size& s, const std::string& base) {
    const std::string pattern = base + "%0" + std::to_string(kDigits) + "d.dpx";
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, pattern.c_str(), av_find_input_format("image2"), nullptr) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    int frames = 0;
    while (av_read_frame(in, packet) >= 0) {
        // A packet of any other size is not counted, so a truncated or missing frame leaves the
        // total short and the call returns false.
        frames += packet->size == FileBytes(s) ? 1 : 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    return frames == s.frames;
}

using SequenceCall = bool (*)(const Size&, const std::string&);

// One contender. Both calls take an element of kSizes and a base path, handle the full sequence,
// and return false if any part of it failed.
struct Side {
    const char* who;
    SequenceCall write;
    SequenceCall read;
};
// PrintComparison picks rows by position: 0 the clip, 1 FFmpeg, 2 the plain loop. A new order here
// would put times under the wrong labels.
const Side kSides[] = {{"clip", WriteThroughClip, ReadThroughClip},
                       {"ffmpeg", WriteFfmpeg, ReadFfmpeg},
                       {"plain", WritePlain, ReadPlain}};

// For example "BM_DpxRead_clip_small". Registration, the median look-up and RunOnce all build
// their names here, so they cannot drift apart.
std::string Name(const char* direction, const Side& side, const Size& s) {
    return std::string("BM_Dpx") + direction + "_" + side.who + "_" + s.name;
}

void RegisterAll() {
    // The lambdas run after this function has returned. Their references stay valid because they
    // refer to elements of the static tables, not to locals.
    for (const Size& s : kSizes) {
        for (const Side& side : kSides) {
            benchmark::RegisterBenchmark(Name("Read", side, s).c_str(),
                                         [&s, &side](benchmark::State& state) {
                                             // Fetched before the loop, so writing the sequence on
                                             // first use is not timed.
                                             const std::string& base = ReadBase(s);
                                             for (auto _ : state) {
                                                 if (!side.read(s, base)) state.SkipWithError("read failed");
                                             }
                                             state.SetItemsProcessed(int64_t(state.iterations()) * s.frames);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("Write", side, s).c_str(),
                                         [&s, &side](benchmark::State& state) {
                                             const std::string base = Base(s, side.who);
                                             // Called for its side effect: the bytes are loaded,
                                             // and the clip's shared picture is filled on the way,
                                             // before timing starts.
                                             FileImage(s);
                                             for (auto _ : state) {
                                                 if (!side.write(s, base)) state.SkipWithError("write failed");
                                                 // Deleting is not timed, yet it has to happen in
                                                 // each pass so that the next one creates its files
                                                 // anew instead of truncating old ones.
                                                 state.PauseTiming();
                                                 RemoveSequence(base, s.frames);
                                                 state.ResumeTiming();
                                             }
                                             state.SetItemsProcessed(int64_t(state.iterations()) * s.frames);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

void PrintComparison(const MedianTimes& times, const char* direction, const Size& s) {
    // UseRealTime makes the library add "/real_time" to the row's name, so the look-up needs it as
    // well.
    const double clip = times.Time(Name(direction, kSides[0], s) + "/real_time");
    const double ffmpeg = times.Time(Name(direction, kSides[1], s) + "/real_time");
    const double plain = times.Time(Name(direction, kSides[2], s) + "/real_time");
    if (clip <= 0 || ffmpeg <= 0 || plain <= 0) return;
    // Times are milliseconds for a whole sequence: 300 frames in 1,500 ms are 200 fps, or 6.7
    // times 30 fps.
    const double fps = s.frames / (clip / 1000.0);
    std::printf("%s %d frames of %s (%lld bytes a file) on %s: clip %.1f ms (%.0f fps, %.1f x 30 fps), FFmpeg image2 "
                "%.1f ms (%.0f fps), plain loop %.1f ms (%.0f fps); clip / FFmpeg %.3f (aim: at most 1.25), "
                "clip / plain %.3f\n",
                direction, s.frames, s.name, static_cast<long long>(FileBytes(s)), v210capture::Folder().c_str(),
                clip, fps, fps / 30.0, ffmpeg, s.frames / (ffmpeg / 1000.0), plain, s.frames / (plain / 1000.0),
                clip / ffmpeg, clip / plain);
}

// One pass of each named row with no timer around it, for an instruction
// count under callgrind (which cannot run the benchmark library's cycle
// clock): valgrind --tool=callgrind --toggle-collect='*ThroughClip*'
// --toggle-collect='*Ffmpeg*' bench_formats_dpxseq --once=BM_DpxRead_clip_small
// --once=BM_DpxRead_ffmpeg_small
bool RunOnce(const std::vector<std::string>& rows) {
    bool ok = true;
    for (const std::string& row : rows) {
        bool found = false;
        for (const Size& s : kSizes) {
            for (const Side& side : kSides) {
                for (const char* direction : {"Read", "Write"}) {
                    // Rows are found by building each possible name and comparing it, so only an
                    // exact name matches.
                    if (Name(direction, side, s) != row) continue;
                    found = true;
                    const bool reading = direction[0] == 'R';
                    const std::string base = reading ? ReadBase(s) : Base(s, side.who);
                    // Loaded ahead of the call, so a peer's pass does not include fetching the
                    // bytes.
                    FileImage(s);
                    if (!(reading ? side.read : side.write)(s, base)) {
                        std::fprintf(stderr, "%s failed\n", row.c_str());
                        ok = false;
                    }
                    if (!reading) RemoveSequence(base, s.frames);
                }
            }
        }
        if (!found) {
            std::fprintf(stderr, "no row %s\n", row.c_str());
            ok = false;
        }
    }
    RemoveReadSequences();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Nodes and registry are set up before either mode opens its first clip.
    if (RegisterFileNodes() != STREAMS_OK) return 1;
    BuildMediaRegistry();
    av_log_set_level(AV_LOG_ERROR);
    std::vector<std::string> once;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--once=", 7) == 0) once.push_back(argv[i] + 7);
    }
    // This mode never enters the benchmark library, so any other arguments are ignored.
    if (!once.empty()) return RunOnce(once) ? 0 : 1;
    RegisterAll();
    MedianTimes reporter;
    // tmpfs and the page cache are shared with everything else on the
    // machine: alternate the sides and compare medians.
    const bool ran = RunBenchmarks(argc, argv, 5, true, &reporter);
    // Comes before the check of ran, so the files are removed after a failed run too.
    RemoveReadSequences();
    if (!ran) return 1;
    for (const char* direction : {"Read", "Write"}) {
        for (const Size& s : kSizes) PrintComparison(reporter, direction, s);
    }
    return 0;
}
